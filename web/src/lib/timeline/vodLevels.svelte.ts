// A VOD timeline's own data: the sound levels of its waveform (`peaks`) and
// its transcription requests, which tell where no audio exists yet. Both are
// asked when the VOD is set and again at every `vod` event about it; an
// answer that a later ask overtook is dropped, and a failure leaves the last
// answer in place.
import type { Stretch } from '$contract/page_types';
import { api, appEvents } from '$lib/ipc';
import { newestOnly, STALE } from '$lib/ipc/newestOnly';

export interface LevelsHost {
	peaks(vodId: number): Promise<ArrayBuffer>;
	stretches(vodId: number): Promise<Stretch[]>;
	/** Calls `handler` with the id of every VOD an event changed; answers the unsubscribe. */
	onVod(handler: (vodId: number) => void): Promise<() => void>;
}

const backEnd: LevelsHost = {
	peaks: (vodId) => api.peaks(vodId),
	stretches: (vodId) => api.transcriptStretches(vodId),
	onVod: (handler) => appEvents.vod((vod) => handler(vod.id)),
};

export class VodLevels {
	levels = $state.raw<Uint8Array | null>(null);
	requests = $state.raw<Stretch[]>([]);
	#vodId: number | null = null;
	#host: LevelsHost;
	#stop: (() => void) | null = null;
	#gone = false;
	#askPeaks: () => Promise<ArrayBuffer | typeof STALE>;
	#askStretches: () => Promise<Stretch[] | typeof STALE>;

	constructor(host: LevelsHost = backEnd) {
		this.#host = host;
		this.#askPeaks = newestOnly(() => host.peaks(this.#vodId!));
		this.#askStretches = newestOnly(() => host.stretches(this.#vodId!));
		host.onVod((id) => id === this.#vodId && this.#ask()).then(
			(stop) => (this.#gone ? stop() : (this.#stop = stop)),
			() => undefined,
		);
	}

	/** The VOD whose levels to show; null shows none. */
	set(vodId: number | null) {
		if (vodId === this.#vodId) return;
		this.#vodId = vodId;
		this.levels = null;
		this.requests = [];
		if (vodId !== null) this.#ask();
	}

	dispose() {
		this.#gone = true;
		this.#vodId = null;
		this.#stop?.();
	}

	#ask() {
		const vodId = this.#vodId;
		this.#askPeaks().then(
			(bytes) => {
				if (bytes !== STALE && vodId === this.#vodId) this.levels = bytes.byteLength ? new Uint8Array(bytes) : null;
			},
			(failure) => console.error('waveform', failure),
		);
		this.#askStretches().then(
			(requests) => {
				if (requests !== STALE && vodId === this.#vodId) this.requests = requests;
			},
			(failure) => console.error('waveform', failure),
		);
	}
}
