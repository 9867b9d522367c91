// The user's timeline layers (named, coloured sets of chat words and emotes),
// the chat event kinds drawn beside them and which marks show, as the back
// end keeps them in its layers file. Edits show at once; writes are
// debounced, and nothing is written before the first load succeeded, so a
// failed load can never replace the file with empty lists.
import type { Layer, Timeline, VodRecord } from '$contract/page_types';
import { api } from '$lib/ipc';
import type { ChatEventKind } from '$lib/transcript/chatEvents';

export type MarkSources = { user: boolean; imported: boolean };
type LayerVod = Pick<VodRecord, 'platform' | 'channel'>;

export const LAYER_PALETTE = ['#f59e0b', '#ec4899', '#ef4444', '#14b8a6', '#0ea5e9', '#84cc16', '#a855f7'];
/** Layers drawn at once for one VOD; event kinds don't count. */
export const MAX_SHOWN = 3;
const SAVE_DELAY = 400;

export interface TimelineHost {
	get(): Promise<Timeline>;
	set(timeline: Timeline): Promise<unknown>;
	newId(): string;
}

const backEnd: TimelineHost = {
	get: () => api.getTimeline(),
	set: (timeline) => api.setTimeline(timeline),
	newId: () => crypto.randomUUID(),
};

/** The first palette colour no layer uses, else the one at the count's place. */
export function nextLayerColor(layers: Pick<Layer, 'color'>[]): string {
	const used = new Set(layers.map((layer) => layer.color.toLowerCase()));
	return LAYER_PALETTE.find((color) => !used.has(color)) ?? LAYER_PALETTE[layers.length % LAYER_PALETTE.length];
}

/** A layer without a channel applies everywhere; else only to that channel's VODs. */
export function appliesTo(layer: Pick<Layer, 'channel'>, vod: LayerVod): boolean {
	return !layer.channel || (layer.channel.platform === vod.platform && layer.channel.channel === vod.channel);
}

/** A term as typed into the add field: trimmed, one trailing comma off, trimmed again. */
export function cleanTerm(typed: string): string {
	const trimmed = typed.trim();
	return (trimmed.endsWith(',') ? trimmed.slice(0, -1) : trimmed).trim();
}

export class LayerStore {
	list = $state<Layer[]>([]);
	/** The event kinds shown, stored as the file has them. */
	events = $state<Timeline['events']>([]);
	marks = $state<MarkSources>({ user: true, imported: true });
	loaded = $state(false);
	error = $state<string | null>(null);

	#host: TimelineHost;
	#loading: Promise<void> | null = null;
	#timer: ReturnType<typeof setTimeout> | null = null;

	constructor(host: TimelineHost = backEnd) {
		this.#host = host;
	}

	/** One request shared by every caller; a failure is asked again next time. */
	load(): Promise<void> {
		if (!this.#loading) {
			this.#loading = this.#host.get().then(
				(timeline) => {
					this.list = timeline.layers ?? [];
					this.events = timeline.events ?? [];
					// A key the file lacks stays on.
					this.marks = { user: true, imported: true, ...(timeline.marks as Partial<MarkSources> | undefined) };
					this.loaded = true;
					this.error = null;
				},
				(failure) => {
					this.#loading = null;
					this.error = String(failure);
				},
			);
		}
		return this.#loading;
	}

	/** Writes the whole record 400 ms after the last change. */
	save() {
		if (!this.loaded) return;
		if (this.#timer) clearTimeout(this.#timer);
		this.#timer = setTimeout(() => {
			this.#timer = null;
			const timeline: Timeline = $state.snapshot({ layers: this.list, events: this.events, marks: this.marks });
			this.#host.set(timeline).then(
				() => (this.error = null),
				(failure) => (this.error = String(failure)),
			);
		}, SAVE_DELAY);
	}

	forVod(vod: LayerVod): Layer[] {
		return this.list.filter((layer) => appliesTo(layer, vod));
	}

	shownFor(vod: LayerVod): Layer[] {
		return this.forVod(vod)
			.filter((layer) => layer.visible)
			.slice(0, MAX_SHOWN);
	}

	canShowMore(vod: LayerVod): boolean {
		return this.shownFor(vod).length < MAX_SHOWN;
	}

	toggleEvent(kind: ChatEventKind) {
		this.events = this.events.includes(kind) ? this.events.filter((k) => k !== kind) : [...this.events, kind];
		this.save();
	}

	showMarks(sources: Partial<MarkSources>) {
		this.marks = { ...this.marks, ...sources };
		this.save();
	}

	add(vod: LayerVod): Layer {
		const layer: Layer = {
			id: this.#host.newId(),
			name: 'New layer',
			color: nextLayerColor(this.list),
			terms: [],
			visible: this.canShowMore(vod),
			channel: null,
		};
		this.list.push(layer);
		this.save();
		return this.list.at(-1)!;
	}

	remove(id: string) {
		this.list = this.list.filter((layer) => layer.id !== id);
		this.save();
	}

	/** Appends a term the layer doesn't have yet (compared without case);
	 * answers whether it was added. */
	addTerm(layer: Layer, typed: string, emotes: ReadonlyMap<string, string>): boolean {
		const text = cleanTerm(typed);
		const lower = text.toLowerCase();
		if (!text || layer.terms.some((term) => term.text.toLowerCase() === lower)) return false;
		layer.terms.push({ text, emote: emotes.get(lower) ?? null });
		this.save();
		return true;
	}

	dropTerm(layer: Layer, index: number) {
		if (index < 0 || index >= layer.terms.length) return;
		layer.terms.splice(index, 1);
		this.save();
	}
}

export const layerStore = new LayerStore();
