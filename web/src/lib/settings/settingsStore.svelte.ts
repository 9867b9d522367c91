// The page's one copy of the user's settings. Every change is shown at once
// and then written on one chain, so writes reach settings.json one at a time
// in the order they were made, each carrying the whole record as it is at its
// turn.
import type { Settings } from '$contract/page_types';

export type SettingsChange = Partial<Settings> | ((current: Settings) => Partial<Settings>);

/** What the store needs of the back end and the kept choices. */
export interface SettingsHost {
	get(): Promise<Settings>;
	set(settings: Settings): Promise<unknown>;
	reset(): Promise<Settings>;
	keptChoice: { get(key: string): string | null; set(key: string, value: string): void };
}

/** Old kept choices whose meaning moved into the settings: "true" there
 * meant the setting is off. */
const MOVED_CHOICES: [keyof Settings, string][] = [
	['ask_before_downloading', 'wrenquill.clipNoteHidden'],
	['suggest_mov_for_resolve', 'wrenquill.resolveHintSeen'],
];
const MOVED = 'in settings';

export class SettingsStore {
	value = $state<Settings | null>(null);
	error = $state<string | null>(null);
	#host: SettingsHost;
	#loading: Promise<void> | null = null;
	#writes: Promise<unknown> = Promise.resolve();
	#saved = new Set<(settings: Settings) => void>();
	/** The changes shown whose writes have not had their turn yet. */
	#waiting = new Set<{ partial: Partial<Settings> }>();

	constructor(host: SettingsHost) {
		this.#host = host;
	}

	/** The one shared load; a failed load is asked again by the next call. */
	load(): Promise<void> {
		if (!this.#loading) {
			this.#loading = this.#host.get().then(
				(settings) => {
					this.value = settings;
					void this.#moveOldChoices();
				},
				(error) => {
					this.#loading = null;
					this.error = String(error);
				},
			);
		}
		return this.#loading;
	}

	/** Shows the change at once; answers once it has been written or has failed. */
	async update(change: SettingsChange): Promise<void> {
		await this.load();
		if (!this.value) return;
		// A function change runs once, on the record as shown (which holds
		// every change made before it): run again at its turn, a toggle
		// would flip back.
		const waiting = { partial: this.#apply(change) };
		this.#waiting.add(waiting);
		await this.#queue(async () => {
			try {
				if (this.value) await this.#host.set($state.snapshot(this.value) as Settings);
				this.#wrote();
			} finally {
				this.#waiting.delete(waiting);
			}
		});
	}

	reset(): Promise<void> {
		return this.#queue(async () => {
			const answer = await this.#host.reset();
			// Changes made while the reset waited for its turn stay on top of it.
			this.value = Object.assign({ ...answer }, ...[...this.#waiting].map((each) => each.partial));
			this.#wrote();
		});
	}

	/** Settles once every change made so far has been written or has failed. */
	settled(): Promise<void> {
		return this.#writes.then(() => {});
	}

	/** Called with the whole record after every successful save and reset. */
	onSaved(handler: (settings: Settings) => void): () => void {
		this.#saved.add(handler);
		return () => this.#saved.delete(handler);
	}

	#apply(change: SettingsChange): Partial<Settings> {
		const current = this.value as Settings;
		const partial = typeof change === 'function' ? change(current) : change;
		this.value = { ...current, ...partial };
		return partial;
	}

	#wrote() {
		this.error = null;
		const settings = this.value as Settings;
		for (const handler of [...this.#saved]) handler(settings);
	}

	#queue(write: () => Promise<void>): Promise<void> {
		const turn = this.#writes.then(write).catch((error) => {
			this.error = String(error);
		});
		this.#writes = turn;
		return turn;
	}

	async #moveOldChoices() {
		const moved = MOVED_CHOICES.filter(([, choice]) => this.#host.keptChoice.get(choice) === 'true');
		if (!moved.length) return;
		await this.update(Object.fromEntries(moved.map(([key]) => [key, false])) as Partial<Settings>);
		if (this.error) return;
		for (const [, choice] of moved) this.#host.keptChoice.set(choice, MOVED);
	}
}

/** True unless the key's value is exactly false: a missing record or key reads as on. */
export function settingOn(settings: Settings | null | undefined, key: keyof Settings): boolean {
	return settings?.[key] !== false;
}

export type WrenquillingChoice = 'ask' | 'always' | 'never';

export function wrenquillingChoice(settings: Settings | null | undefined): WrenquillingChoice {
	const choice = settings?.use_wrenquilling;
	return choice === 'always' || choice === 'never' ? choice : 'ask';
}
