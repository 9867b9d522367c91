// The desktop shell's own functions that the page uses (they are not
// application commands): showing the window, restarting the program, opening
// an https link in the system browser and the warning message box. Every view
// reaches them through here only.
import { invoke } from '$lib/ipc/transport';

export type MessageButtons = { ok: string; cancel: string } | { yes: string; no: string; cancel: string };

export const shell = {
	showWindow: () => invoke<null>('plugin:window|show'),
	/** Starts the program again; does not answer when it works. */
	restart: () => invoke<null>('plugin:process|restart'),
	/** Only https links are allowed by the shell. */
	openUrl: (url: string) => invoke<null>('plugin:opener|open_url', { url }),
	/** A warning message box with labelled buttons; answers the chosen label. */
	warning: (message: string, buttons: MessageButtons) =>
		invoke<string>('plugin:dialog|message', { message, kind: 'warning', buttons }),
};
