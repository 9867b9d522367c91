// The keys of every action as the user has them, following the settings:
// a rebinding takes effect at once in every view.
import type { Platform } from '$lib/platform';
import type { SettingsStore } from '$lib/settings/settingsStore.svelte';
import {
	canonicalDefaults,
	conflicts,
	differsFromDefaults,
	effectiveBindings,
	withChanges,
	type Overrides,
} from './bindings';
import { comboOfEvent, displayCombo, type KeyPress } from './combo';

export class KeyBindings {
	overrides = $derived.by<Overrides>(() => this.settings.value?.key_bindings ?? {});
	bindings = $derived.by(() => effectiveBindings(this.overrides, this.platform));

	constructor(
		private readonly settings: SettingsStore,
		readonly platform: Platform,
	) {}

	bindingsOf(id: string): string[] {
		return this.bindings.get(id) ?? [];
	}

	/** Whether a key press is one of the action's keys. */
	is(event: KeyPress, id: string): boolean {
		const combo = comboOfEvent(event);
		return combo !== null && this.bindingsOf(id).includes(combo);
	}

	labelOf(id: string): string {
		const first = this.bindingsOf(id)[0];
		return first === undefined ? '' : displayCombo(first, this.platform);
	}

	/** " (K)" to append to a title, or nothing when the action has no key. */
	keyHint(id: string): string {
		const label = this.labelOf(id);
		return label ? ` (${label})` : '';
	}

	conflicts(id: string, combo: string): string[] {
		return conflicts(this.bindings, this.platform, id, combo);
	}

	changed(id: string): boolean {
		return differsFromDefaults(this.bindings, this.platform, id);
	}

	/** Sets whole lists of keys for some actions. */
	set(changes: Overrides): Promise<void> {
		return this.settings.update((current) => ({
			key_bindings: withChanges(current.key_bindings, changes, this.platform),
		}));
	}

	reset(id: string): Promise<void> {
		return this.set({ [id]: canonicalDefaults(id, this.platform) });
	}

	resetAll(): Promise<void> {
		return this.settings.update({ key_bindings: {} });
	}
}
