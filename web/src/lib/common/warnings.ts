// Questions before destructive actions, asked with the shell's warning box.
// A box that can't be shown counts as the cautious answer.
import { shell } from '$lib/ipc/shell';

type Ask = typeof shell.warning;

/** True only when the user chose `ok`. */
export async function confirmWarning(text: string, ok: string, cancel = 'Cancel', ask: Ask = shell.warning): Promise<boolean> {
	try {
		return (await ask(text, { ok, cancel })) === ok;
	} catch (error) {
		console.error("couldn't ask", error);
		return false;
	}
}

/** The yes or the no label, or null for cancel (or no box). */
export async function askWarning(
	text: string,
	yes: string,
	no: string,
	cancel: string,
	ask: Ask = shell.warning,
): Promise<string | null> {
	try {
		const chosen = await ask(text, { yes, no, cancel });
		return chosen === yes || chosen === no ? chosen : null;
	} catch (error) {
		console.error("couldn't ask", error);
		return null;
	}
}
