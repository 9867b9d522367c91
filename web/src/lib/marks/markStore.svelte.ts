// The open document's playhead facts and the user's picks on it: the in/out
// selection and the time the pointer points at. The transcript sets the
// selection and the pointed time; the player writes the playhead. The marks
// themselves (cuts, chapters, highlights) join this store when their
// commands do. Which sources of marks show is kept with the timeline layers.
import { layerStore, type MarkSources } from '$lib/layers/layerStore.svelte';

export type MarkDoc = { kind: 'vod' | 'edit'; id: number };
export type Selection = { start: number; end: number };
export type Pointed = { time: number; on: 'timeline' | 'transcript' };

export class MarkStore {
	doc = $state<MarkDoc | null>(null);
	/** The document's length, playhead, playing state and frame rate, written by its player. */
	length = $state(0);
	now = $state(0);
	playing = $state(false);
	fps = $state(30);
	selection = $state<Selection | null>(null);
	pointed = $state<Pointed | null>(null);

	get vodId(): number | null {
		return this.doc?.kind === 'vod' ? this.doc.id : null;
	}

	isOf(doc: MarkDoc | null): boolean {
		return !!doc && !!this.doc && doc.kind === this.doc.kind && doc.id === this.doc.id;
	}

	open(vodId: number) {
		this.openDoc({ kind: 'vod', id: vodId });
	}

	/** Nothing when `doc` is already open; else every field starts afresh. */
	openDoc(doc: MarkDoc) {
		if (this.isOf(doc)) return;
		this.doc = { ...doc };
		this.length = 0;
		this.now = 0;
		this.playing = false;
		this.fps = 30;
		this.selection = null;
		this.pointed = null;
	}

	clearSelection() {
		this.selection = null;
	}

	/** Shows or hides the user's own or the imported marks. */
	setSources(sources: Partial<MarkSources>) {
		layerStore.showMarks(sources);
	}
}

export const markStore = new MarkStore();
