// The window-wide actions App answers, and whether a key press is one of
// them. These are the default combos; the user's own bindings take over here
// once the key bindings store is wired in.
export type AppAction = 'nav.back' | 'nav.forward' | 'search.focus' | 'view.library' | 'view.pane' | 'app.quit';

type Combo = { key: string; ctrl?: boolean; alt?: boolean; shift?: boolean };

const DEFAULTS: Record<AppAction, Combo> = {
	'nav.back': { key: 'arrowleft', alt: true },
	'nav.forward': { key: 'arrowright', alt: true },
	'search.focus': { key: 'f', ctrl: true },
	'view.library': { key: 'b', ctrl: true, shift: true },
	'view.pane': { key: 'b', ctrl: true, alt: true },
	'app.quit': { key: 'q', ctrl: true },
};

type KeyLike = Pick<KeyboardEvent, 'key' | 'ctrlKey' | 'altKey' | 'shiftKey' | 'metaKey'>;

export function matchesAction(event: KeyLike, action: AppAction): boolean {
	const combo = DEFAULTS[action];
	return (
		event.key.toLowerCase() === combo.key &&
		event.ctrlKey === Boolean(combo.ctrl) &&
		event.altKey === Boolean(combo.alt) &&
		event.shiftKey === Boolean(combo.shift) &&
		!event.metaKey
	);
}

/** The key's label for titles and hints ("Ctrl+Shift+B"). */
export function actionKeyLabel(action: AppAction): string {
	const combo = DEFAULTS[action];
	const key = combo.key.startsWith('arrow') ? combo.key.replace('arrow', '') : combo.key;
	const name = key.length === 1 ? key.toUpperCase() : key[0].toUpperCase() + key.slice(1);
	return [combo.ctrl && 'Ctrl', combo.alt && 'Alt', combo.shift && 'Shift', name].filter(Boolean).join('+');
}

/** The target is a text field, a select or an editable element. */
export function isTyping(target: EventTarget | null): boolean {
	const element = target as HTMLElement | null;
	if (!element || typeof element.closest !== 'function') return false;
	return Boolean(element.closest('input, textarea, select, [contenteditable=""], [contenteditable="true"]'));
}
