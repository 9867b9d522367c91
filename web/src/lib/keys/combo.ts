// Key combos as text: zero or more modifiers, each followed by "+", then one
// key. Modifiers are always written Ctrl, Alt, Shift, Meta in that order; a
// key is one character (lower case; the space bar is " ") or a name such as
// "ArrowLeft" or "F11".
import type { Platform } from '$lib/platform';

export const MODIFIERS = ['Ctrl', 'Alt', 'Shift', 'Meta'] as const;
export type Modifier = (typeof MODIFIERS)[number];

/** Key names of the modifier keys themselves: a press of one alone is no combo. */
const MODIFIER_KEYS = new Set(['Control', 'Shift', 'Alt', 'AltGraph', 'Meta', 'OS']);
const KEY_NAME = /^[A-Z][A-Za-z0-9]+$/;

export type Combo = { modifiers: Set<Modifier>; key: string };

export function parseCombo(text: string): Combo | null {
	const modifiers = new Set<Modifier>();
	let rest = text;
	for (;;) {
		const found = MODIFIERS.find((m) => rest.startsWith(`${m}+`) && rest.length > m.length + 1);
		if (!found) break;
		if (modifiers.has(found)) return null;
		modifiers.add(found);
		rest = rest.slice(found.length + 1);
	}
	if (MODIFIER_KEYS.has(rest) || (MODIFIERS as readonly string[]).includes(rest)) return null;
	const oneCharacter = [...rest].length === 1;
	if (!oneCharacter && !KEY_NAME.test(rest)) return null;
	return { modifiers, key: oneCharacter ? rest.toLowerCase() : rest };
}

function comboText(combo: Combo): string {
	return [...MODIFIERS.filter((m) => combo.modifiers.has(m)), combo.key].join('+');
}

export function canonicalCombo(text: string): string | null {
	const combo = parseCombo(text);
	return combo && comboText(combo);
}

/** What a key press needs to be a combo. */
export type KeyPress = Pick<KeyboardEvent, 'key' | 'ctrlKey' | 'altKey' | 'shiftKey' | 'metaKey'>;

/** The canonical combo of a key press; none for a modifier pressed alone. */
export function comboOfEvent(event: KeyPress): string | null {
	if (!event.key || MODIFIER_KEYS.has(event.key)) return null;
	const held: [boolean, Modifier][] = [
		[event.ctrlKey, 'Ctrl'],
		[event.altKey, 'Alt'],
		[event.shiftKey, 'Shift'],
		[event.metaKey, 'Meta'],
	];
	const key = [...event.key].length === 1 ? event.key.toLowerCase() : event.key;
	const modifiers = new Set(held.filter(([down]) => down).map(([, m]) => m));
	// Built directly rather than parsed: the key "+" with Ctrl is "Ctrl++".
	if ([...key].length !== 1 && !KEY_NAME.test(key)) return null;
	return comboText({ modifiers, key });
}

const MAC_SIGNS: Record<Modifier, string> = { Ctrl: '⌃', Alt: '⌥', Shift: '⇧', Meta: '⌘' };
const KEY_SIGNS: Record<string, string> = {
	' ': 'Space',
	ArrowLeft: '←',
	ArrowRight: '→',
	ArrowUp: '↑',
	ArrowDown: '↓',
	Escape: 'Esc',
};

export function shownModifier(modifier: Modifier, platform: Platform): string {
	if (platform === 'macos') return MAC_SIGNS[modifier];
	if (modifier === 'Meta') return platform === 'windows' ? 'Win' : 'Super';
	return modifier;
}

export function shownKey(key: string): string {
	return KEY_SIGNS[key] ?? ([...key].length === 1 ? key.toUpperCase() : key);
}

/** How a combo is shown on a platform; an invalid one as it stands. */
export function displayCombo(text: string, platform: Platform): string {
	const combo = parseCombo(text);
	if (!combo) return text;
	const parts = [...MODIFIERS.filter((m) => combo.modifiers.has(m)).map((m) => shownModifier(m, platform)), shownKey(combo.key)];
	return parts.join(platform === 'macos' ? '' : '+');
}

export type Token = { kind: 'key'; text: string } | { kind: 'plus' } | { kind: 'or' };

/** The legend's tokens for combos: neighbours with the same modifiers share
 * them ("Shift", "+", "←", "→"), other groups are set apart by "or". */
export function comboTokens(combos: string[], platform: Platform): Token[] {
	const groups: { modifiers: string[]; keys: string[] }[] = [];
	for (const text of combos) {
		const combo = parseCombo(text);
		if (!combo) continue;
		const modifiers = MODIFIERS.filter((m) => combo.modifiers.has(m)).map((m) => shownModifier(m, platform));
		const last = groups[groups.length - 1];
		if (last && last.modifiers.join('\n') === modifiers.join('\n')) last.keys.push(shownKey(combo.key));
		else groups.push({ modifiers, keys: [shownKey(combo.key)] });
	}
	const tokens: Token[] = [];
	groups.forEach((group, i) => {
		if (i > 0) tokens.push({ kind: 'or' });
		for (const modifier of group.modifiers) {
			tokens.push({ kind: 'key', text: modifier });
			if (platform !== 'macos') tokens.push({ kind: 'plus' });
		}
		for (const key of group.keys) tokens.push({ kind: 'key', text: key });
	});
	return tokens;
}

/** Drops a combo when another has the same key and strictly fewer
 * modifiers, all among its own: of "b" and "Ctrl+b" only "b" stays. */
export function dropShadowed(combos: string[]): string[] {
	const parsed = combos.map((text) => ({ text, combo: parseCombo(text) }));
	return parsed
		.filter(({ combo }, i) => {
			if (!combo) return false;
			return !parsed.some(
				(other, j) =>
					j !== i &&
					other.combo !== null &&
					other.combo.key === combo.key &&
					other.combo.modifiers.size < combo.modifiers.size &&
					[...other.combo.modifiers].every((m) => combo.modifiers.has(m)),
			);
		})
		.map(({ text }) => text);
}
