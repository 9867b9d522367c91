// Key presses and the default key bindings, for tests of code that reads keys.
import type { Platform } from '$lib/platform';
import { effectiveBindings } from '../bindings';
import { comboOfEvent, type KeyPress } from '../combo';

export function press(key: string, held: Partial<KeyPress & { repeat: boolean }> = {}): KeyPress & { repeat: boolean } {
	return { key, ctrlKey: false, altKey: false, shiftKey: false, metaKey: false, repeat: false, ...held };
}

/** Tells actions by the platform's default keys. */
export function defaultKeys(platform: Platform = 'linux') {
	const bindings = effectiveBindings({}, platform);
	return { is: (event: KeyPress, id: string) => (bindings.get(id) ?? []).includes(comboOfEvent(event) ?? '') };
}
