// The page's one store of imported annotations: each VOD's cast, activity,
// points of view and contexts, asked once per VOD and again after each
// import, and the base address of the cast's pictures.
import { SvelteMap } from 'svelte/reactivity';
import type { Settings, VodAnnotations } from '$contract/page_types';
import { api } from '$lib/ipc/api';
import { appEvents } from '$lib/ipc/appEvents';
import { forgetForVod } from '$lib/ipc';
import { MARKS_KEY } from '$lib/marks/markHost';
import { markStore } from '$lib/marks/markStore.svelte';
import { settingsStore } from '$lib/settings/settings.svelte';

/** Where the cast's pictures come from when the back end names no other host. */
export const PRODUCT_IMAGES = 'https://images.wrenquill.app';

export interface AnnotationsHost {
	vodAnnotations(vodId: number): Promise<VodAnnotations | null>;
	avatarBase(): Promise<string | null>;
	/** The settings, once loaded (null before). */
	settings(): Settings | null;
	loadSettings(): Promise<void>;
	/** Calls `handler` with the VOD id of every import. */
	onImported(handler: (vodId: number) => void): void;
	/** The marks of that VOD changed. */
	reloadMarks(vodId: number): void;
}

export class AnnotationsStore {
	readonly #entries = new SvelteMap<number, VodAnnotations | null>();
	readonly #imports = new SvelteMap<number, number>();
	#asked = new Set<number>();
	#fetches = new Map<number, number>();
	#base = $state<string | null>(null);
	#baseAsked = false;
	#listening = false;
	#host: AnnotationsHost;

	constructor(host: AnnotationsHost) {
		this.#host = host;
	}

	/** Asks for the VOD's annotations unless they were asked for already. */
	load(vodId: number | null | undefined) {
		this.#listen();
		if (vodId === null || vodId === undefined || this.#asked.has(vodId)) return;
		this.#asked.add(vodId);
		this.#fetch(vodId);
	}

	of(vodId: number | null | undefined): VodAnnotations | null {
		return vodId === null || vodId === undefined ? null : (this.#entries.get(vodId) ?? null);
	}

	imports(vodId: number): number {
		return this.#imports.get(vodId) ?? 0;
	}

	/** The pictures' base, or null while the settings are unknown, pictures
	 * are turned off or the base is not known yet. */
	avatarBase(): string | null {
		if (!this.#baseAsked) {
			this.#baseAsked = true;
			void this.#host.loadSettings().catch(() => undefined);
			this.#host.avatarBase().then(
				(base) => (this.#base = base || PRODUCT_IMAGES),
				() => (this.#base = PRODUCT_IMAGES),
			);
		}
		const settings = this.#host.settings();
		if (!settings || settings.load_cast_pictures === false) return null;
		return this.#base;
	}

	/** An import of that VOD's annotations happened. */
	imported(vodId: number) {
		this.#imports.set(vodId, this.imports(vodId) + 1);
		this.#asked.add(vodId);
		this.#fetch(vodId);
		this.#host.reloadMarks(vodId);
	}

	#listen() {
		if (this.#listening) return;
		this.#listening = true;
		this.#host.onImported((vodId) => this.imported(vodId));
	}

	#fetch(vodId: number) {
		// Only the latest fetch of a VOD applies: an answer from before an
		// import must not overwrite the one after it.
		const number = (this.#fetches.get(vodId) ?? 0) + 1;
		this.#fetches.set(vodId, number);
		if (!this.#entries.has(vodId)) this.#entries.set(vodId, null);
		const settle = (answer: VodAnnotations | null) => {
			if (this.#fetches.get(vodId) === number) this.#entries.set(vodId, answer);
		};
		this.#host.vodAnnotations(vodId).then(
			(answer) => settle(answer ?? null),
			() => settle(null),
		);
	}
}

export const annotationsStore = new AnnotationsStore({
	vodAnnotations: (vodId) => api.vodAnnotations(vodId),
	avatarBase: () => api.avatarBase(),
	settings: () => settingsStore.value,
	loadSettings: () => settingsStore.load(),
	onImported: (handler) => void appEvents.annotationsImported(handler).catch(() => undefined),
	reloadMarks: (vodId) => {
		// The kept answer is the one from before the import, whichever
		// listener of the event runs first.
		forgetForVod(vodId, (key) => key === MARKS_KEY);
		markStore.reload({ kind: 'vod', id: vodId });
	},
});
