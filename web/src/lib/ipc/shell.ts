// The shell's own functions the page may call: the window, links, the
// clipboard, dialogs and restarting. They travel like commands, under their
// own names, and the shell's permission list decides what the page may call.
import { setWindowThemeSetter } from '../themeStore.svelte';
import { invoke } from './transport';

export type DialogFilter = { name: string; extensions: string[] };
export type MessageButtons = { ok: string; cancel: string } | { yes: string; no: string; cancel: string };

// The page shows its window once per load and never hides it: a later ask
// (the application's, after the start showed it early) shares the first
// answer, a failure too. A show that fails (a run without a window answers
// so) isn't asked again, as the shell shows its window by itself once the
// page hasn't for a while.
let windowShown: Promise<null> | null = null;

export const shell = {
	/** The program's version, e.g. "0.7.3". */
	appVersion: () => invoke<string>('plugin:app|version'),
	/** Shows the main window, which starts hidden until the page has painted. */
	showWindow: () =>
		(windowShown ??= invoke<null>('plugin:window|show')),
	setTheme: (theme: 'light' | 'dark' | null) => invoke<null>('plugin:window|set_theme', { theme }),
	setFullscreen: (value: boolean) => invoke<null>('plugin:window|set_fullscreen', { value }),
	/** Opens an https link in the system's browser; anything else is refused. */
	openUrl: (url: string) => invoke<null>('plugin:opener|open_url', { url }),
	writeText: (text: string) => invoke<null>('plugin:clipboard-manager|write_text', { text }),
	/** The chosen paths, or null when the user cancelled. */
	openDialog: (options: {
		title?: string;
		filters?: DialogFilter[];
		defaultPath?: string;
		multiple?: boolean;
		directory?: boolean;
	}) => invoke<string[] | null>('plugin:dialog|open', options),
	/** True when OK was chosen. */
	message: (
		message: string,
		options: { title?: string; kind?: 'info' | 'warning' | 'error'; buttons?: 'ok' | 'ok-cancel' } = {},
	) => invoke<boolean>('plugin:dialog|message', { message, ...options }),
	/** A warning box with labelled buttons, the affirmative label first;
	 * answers the chosen label, or null when the box was closed. */
	warning: (message: string, buttons: MessageButtons) =>
		invoke<string | null>('plugin:dialog|message', {
			message,
			kind: 'warning',
			...('yes' in buttons
				? { yesLabel: buttons.yes, noLabel: buttons.no, cancelLabel: buttons.cancel }
				: { okLabel: buttons.ok, cancelLabel: buttons.cancel }),
		}),
	/** Starts the program again; the page goes with the old process. */
	restart: () => invoke<null>('plugin:process|restart'),
};

/** The page's `alert` and `confirm` as the shell's message boxes; `confirm`
 * answers a promise of true when OK was chosen. */
export function installShellDialogs(target: { alert?: unknown; confirm?: unknown }): void {
	target.alert = (message?: unknown) => void shell.message(String(message ?? '')).catch(() => undefined);
	target.confirm = (message?: unknown) =>
		shell.message(String(message ?? ''), { buttons: 'ok-cancel' }).catch(() => false);
}

/** Connects the theme store's window-theme request to the shell. */
export function installShellTheme(): void {
	setWindowThemeSetter((theme) => shell.setTheme(theme));
}
