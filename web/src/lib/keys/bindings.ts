// The keys each action has: the user's overrides (the `key_bindings`
// setting, only actions whose keys differ from the defaults) over the
// platform's defaults, and the clashes a new key would make.
import type { Platform } from '$lib/platform';
import { ACTION_BY_ID, ACTIONS, defaultsOf, type Scope } from './actions';
import { canonicalCombo } from './combo';

export type Overrides = Record<string, string[]>;
export type Bindings = Map<string, string[]>;

/** Canonical, valid and without repeats (the first kept). */
export function canonicalList(combos: readonly string[]): string[] {
	const out: string[] = [];
	for (const text of combos) {
		const combo = typeof text === 'string' ? canonicalCombo(text) : null;
		if (combo !== null && !out.includes(combo)) out.push(combo);
	}
	return out;
}

export function canonicalDefaults(id: string, platform: Platform): string[] {
	const action = ACTION_BY_ID.get(id);
	return action ? canonicalList(defaultsOf(action, platform)) : [];
}

/** Every action's keys. An override of an empty list unbinds the action. */
export function effectiveBindings(overrides: Overrides | null | undefined, platform: Platform): Bindings {
	const bindings: Bindings = new Map();
	for (const action of ACTIONS) {
		const own = overrides && Object.hasOwn(overrides, action.id) && Array.isArray(overrides[action.id]);
		bindings.set(action.id, canonicalList(own ? overrides[action.id] : defaultsOf(action, platform)));
	}
	return bindings;
}

/** Any two of the four scopes can be live at once: the app's keys work
 * everywhere, and an edit and a selected mark both sit on a player. */
function scopesOverlap(a: Scope, b: Scope): boolean {
	if (a === b || a === 'app' || b === 'app') return true;
	const pair = [a, b].sort().join(' ');
	return pair === 'edit player' || pair === 'mark player' || pair === 'edit mark';
}

/** The other actions, in table order, that the combo would clash with if
 * given to `id`. Clashes built into the defaults (Delete removes in several
 * places) are not clashes. */
export function conflicts(bindings: Bindings, platform: Platform, id: string, text: string): string[] {
	const combo = canonicalCombo(text);
	const action = ACTION_BY_ID.get(id);
	if (combo === null || !action) return [];
	const ownDefault = canonicalDefaults(id, platform).includes(combo);
	return ACTIONS.filter(
		(other) =>
			other.id !== id &&
			scopesOverlap(action.scope, other.scope) &&
			(bindings.get(other.id) ?? []).includes(combo) &&
			!(ownDefault && canonicalDefaults(other.id, platform).includes(combo)),
	).map((other) => other.id);
}

function sameList(a: string[], b: string[]): boolean {
	return a.length === b.length && a.every((combo, i) => combo === b[i]);
}

/** The overrides after setting some actions' lists: a list equal to the
 * defaults drops its entry; any other list, even empty, is kept. */
export function withChanges(overrides: Overrides | null | undefined, changes: Overrides, platform: Platform): Overrides {
	const next: Overrides = { ...(overrides ?? {}) };
	for (const [id, list] of Object.entries(changes)) {
		if (sameList(canonicalList(list), canonicalDefaults(id, platform))) delete next[id];
		else next[id] = [...list];
	}
	return next;
}

export function differsFromDefaults(bindings: Bindings, platform: Platform, id: string): boolean {
	return !sameList(bindings.get(id) ?? [], canonicalDefaults(id, platform));
}
