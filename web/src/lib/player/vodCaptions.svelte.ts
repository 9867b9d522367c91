// A VOD's caption lines, loaded through the per-VOD cache and again on every
// `vod` event for it (its transcript may have grown). A failed load keeps
// the lines it had.
import type { Caption } from '$contract/page_types';
import { api } from '$lib/ipc/api';
import { appEvents } from '$lib/ipc/appEvents';
import { cachedForVod } from '$lib/ipc/vodCaches';

/** The well-formed lines, by start. */
export function captionLines(value: unknown): Caption[] {
	if (!Array.isArray(value)) return [];
	return value
		.filter(
			(line): line is Caption =>
				!!line &&
				Number.isFinite(line.start) &&
				Number.isFinite(line.end) &&
				line.end > line.start &&
				typeof line.text === 'string',
		)
		.sort((a, b) => a.start - b.start);
}

export class VodCaptions {
	lines = $state.raw<Caption[]>([]);
	loaded = $state(false);
	#loads = 0;
	#gone = false;
	#stop: Promise<() => void>;

	constructor(private readonly vodId: number) {
		this.#load();
		this.#stop = appEvents.vod((vod) => {
			if (vod?.id === vodId) this.#load();
		});
	}

	#load() {
		const load = ++this.#loads;
		cachedForVod(this.vodId, 'captions', () => api.captions(this.vodId)).then(
			(lines) => {
				if (load !== this.#loads || this.#gone) return;
				this.lines = captionLines(lines);
				this.loaded = true;
			},
			() => console.warn('captions'),
		);
	}

	dispose() {
		this.#gone = true;
		void this.#stop.then((stop) => stop()).catch(() => undefined);
	}
}
