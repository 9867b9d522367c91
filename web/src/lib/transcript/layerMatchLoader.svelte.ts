// Asks which of a VOD's chat messages the shown timeline layers match. Only
// the latest ask counts; while the chat is still being fetched the asks are
// spaced 5 s apart, since each new slice of chat would ask again at once.
import type { Layer } from '$contract/page_types';
import { api } from '$lib/ipc';
import { layerMatches, matchTerms, type LayerMatch } from './decorations';

const PENDING_GAP = 5000;

export type MatchRead = (vodId: number, terms: string[][]) => Promise<[number, number][][]>;

const backEnd: MatchRead = (vodId, terms) => api.chatMatches(vodId, terms);

export class LayerMatchLoader {
	matches = $state.raw<LayerMatch[]>([]);

	readonly #vodId: number;
	readonly #read: MatchRead;
	#calls = 0;
	#lastAsk = -Infinity;
	#timer: ReturnType<typeof setTimeout> | null = null;

	constructor(vodId: number, read: MatchRead = backEnd) {
		this.#vodId = vodId;
		this.#read = read;
	}

	/** Asks for `layers` (none when the chat can't be searched or is empty);
	 * `pending`: the chat is still being fetched. */
	ask(layers: Pick<Layer, 'id' | 'color' | 'terms'>[], searchable: boolean, pending: boolean) {
		this.#cancel();
		const call = ++this.#calls;
		if (!searchable || layers.length === 0) {
			this.matches = [];
			return;
		}
		const asked = layers.map((layer) => ({ id: layer.id, color: layer.color, terms: layer.terms.map((t) => ({ ...t })) }));
		const run = () => {
			this.#timer = null;
			this.#lastAsk = performance.now();
			this.#read(this.#vodId, matchTerms(asked)).then(
				(answer) => call === this.#calls && (this.matches = layerMatches(asked, answer)),
				() => call === this.#calls && (this.matches = []),
			);
		};
		const wait = pending ? this.#lastAsk + PENDING_GAP - performance.now() : 0;
		if (wait > 0) this.#timer = setTimeout(run, wait);
		else run();
	}

	#cancel() {
		if (this.#timer) clearTimeout(this.#timer);
		this.#timer = null;
	}

	dispose() {
		this.#cancel();
		this.#calls++;
	}
}
