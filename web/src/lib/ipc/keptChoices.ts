// The user's small kept choices (pane layout, volume, speed and the like):
// held in memory and mirrored to the back end one change at a time, in order.
import { api } from './api';

const PREFIX = 'wrenquill.';
const values = new Map<string, string>();
const unsent: string[] = []; // keys, oldest change first; each key at most once
let sending = false;

async function sendAll() {
	if (sending) return;
	sending = true;
	try {
		while (unsent.length) {
			const key = unsent.shift() as string;
			try {
				await api.keepChoice(key, values.get(key) ?? '');
			} catch {
				// A failed keep is dropped; the value stays in memory.
			}
		}
	} finally {
		sending = false;
	}
}

export const keptChoices = {
	/** Once, before the page first renders. */
	async load(): Promise<void> {
		let answer: Record<string, unknown> = {};
		try {
			answer = (await api.keptChoices()) ?? {};
		} catch {
			answer = {};
		}
		for (const [key, value] of Object.entries(answer)) if (typeof value === 'string') values.set(key, value);
		if (values.size) return;
		// Nothing kept yet: carry over what the page kept in local storage.
		try {
			for (let i = 0; i < localStorage.length; i++) {
				const key = localStorage.key(i);
				if (!key?.startsWith(PREFIX)) continue;
				const value = localStorage.getItem(key);
				if (value !== null) keptChoices.set(key, value);
			}
		} catch {
			// No local storage: nothing to carry over.
		}
	},

	get(key: string): string | null {
		return values.get(key) ?? null;
	},

	set(key: string, value: string) {
		if (values.get(key) === value) return;
		values.set(key, value);
		const at = unsent.indexOf(key);
		if (at >= 0) unsent.splice(at, 1);
		unsent.push(key);
		void sendAll();
	},
};
