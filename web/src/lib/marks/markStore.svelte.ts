// The page's one store of the open document's marks (cuts, chapters and
// highlights of a VOD or an edit), with the playhead facts the marks need and
// the user's picks on the timeline: the selected mark, the in/out selection
// and which of its edges keys move. The timeline draws from it; the VOD view,
// the edit view and the transcript call its operations. Every change shows
// at once and is then sent; a refused write shows the back end's sentence and
// the list is read again.
//
// Ordering comes from numbers: only the latest load applies, a load that a
// write overtook is asked again, and an add's answer for a document no
// longer open is dropped. An add is sent once the removals before it have
// been answered.
import type { MarkRecord } from '$contract/page_types';
import type { ActionTest } from '$lib/keys/keyHelpers';
import { isPlainEscape, selectionEdge, stepAmount } from '$lib/keys/keyHelpers';
import type { KeyPress } from '$lib/keys/combo';
import { layerStore, type MarkSources } from '$lib/layers/layerStore.svelte';
import { clearPicks, onDeselect, onPickStart, timelinePick } from '$lib/selection/selection.svelte';
import { frameStart, SAME_TIME, seekPoint, stepFrames, usableFps } from '$lib/time/frames';
import { markHost, type MarkHost } from './markHost';
import { markOrder } from './markRows';

export type MarkDoc = { kind: 'vod' | 'edit'; id: number };
export type Selection = { start: number; end: number };
export type Edge = 'start' | 'end';
export type Pointed = { time: number; on: 'timeline' | 'transcript' };
export type MarkKind = MarkRecord['kind'];

/** The edit piece whose grip made the selection. */
export type SelectionPiece = { id: number };

/** What the mark keys need of the player that shows the document. */
export type KeyedMarks = { fps: number; length: number; pause: () => void; seekTo: (time: number) => void };

const failureText = (error: unknown) => (error instanceof Error ? error.message : String(error));

/** The source group a mark is shown with. */
export function sourceGroup(mark: Pick<MarkRecord, 'source'>): keyof MarkSources {
	return mark.source === 'annotations' ? 'imported' : 'user';
}

/** The marks shown for the sources on: all of them, or the cuts and the
 * marks of the one source shown. */
export function shownMarks(all: readonly MarkRecord[], sources: MarkSources): MarkRecord[] {
	if (sources.user && sources.imported) return [...all];
	return all.filter((mark) => mark.kind === 'cut' || sources[sourceGroup(mark)]);
}

const sameDoc = (a: MarkDoc | null, b: MarkDoc | null) => !!a && !!b && a.kind === b.kind && a.id === b.id;

// ---- writes in flight: undo and redo wait for them ----
const writes = new Set<Promise<unknown>>();

/** Notes a mark write until it settles. */
export function trackWrite<T>(write: Promise<T>): Promise<T> {
	writes.add(write);
	const done = () => writes.delete(write);
	write.then(done, done);
	return write;
}

/** Resolves once every mark write sent so far has settled. */
export async function writesSettled(): Promise<void> {
	while (writes.size) await Promise.allSettled([...writes]);
}

/** Whether a key press lands on a control that the key presses (Enter on a
 * focused button or link, such as a row of the chapters pane, is its own). */
function pressesControl(target: EventTarget | null | undefined): boolean {
	const element = target as Element | null | undefined;
	return typeof element?.closest === 'function' && element.closest('button, a[href], [role="button"]') !== null;
}

export class MarkStore {
	doc = $state<MarkDoc | null>(null);
	all = $state.raw<MarkRecord[]>([]);
	read = $state(false);
	editing = $state<number | null>(null);
	/** A chapter or highlight the last add made, until its editor closes: Escape takes it back. */
	fresh: number | null = null;
	selectedEdge = $state<Edge | null>(null);
	piece = $state.raw<SelectionPiece | null>(null);
	/** The document's frame rate, 30 until its player reports one. */
	fps = 30;
	/** The document's length, playhead and playing state, written by its player. */
	length = $state(0);
	now = $state(0);
	playing = $state(false);
	pointed = $state<Pointed | null>(null);

	#selected = $state<number | null>(null);
	#selection = $state.raw<Selection | null>(null);
	#error = $state<string | null>(null);
	#toast: number | null = null;
	#host: MarkHost | null;
	#loads = 0;
	#writeCount = 0;
	#adding = new Set<string>();
	/** A chapter or highlight shows, and opens in the editor, as soon as its
	 * key is pressed, before the back end has answered its add: until then
	 * it goes by a stand-in id below zero. Its add's answer, the id the back
	 * end gave it (null when the add failed), by stand-in. */
	#madeAs = new Map<number, Promise<number | null>>();
	/** Stand-ins whose add was answered, and the id it gave. */
	#answered = new Map<number, number>();
	#standIns = 0;
	/** Removals and take-backs on their way. An add waits for them: the
	 * back end runs writes side by side, and a mark made after another went
	 * must be recorded after it (undo takes back the newest one; a take-back
	 * withdraws its add's step only while that step is the newest). A list
	 * read meanwhile may still hold the mark going. */
	#removals = new Set<Promise<unknown>>();

	shown = $derived(shownMarks(this.all, layerStore.marks));
	list = $derived(this.all.filter((mark) => mark.kind === 'cut'));
	chapters = $derived(this.shown.filter((mark) => mark.kind === 'chapter'));
	highlights = $derived(this.shown.filter((mark) => mark.kind === 'highlight'));

	constructor(host: MarkHost | null) {
		this.#host = host;
		// A real pick anywhere lets go of the time selection and the selected
		// mark; clearing every pick lets go of the selected mark too.
		onPickStart(() => {
			this.#selection = null;
			this.selectedEdge = null;
			this.piece = null;
			this.#selected = null;
		});
		onDeselect(() => {
			this.#selected = null;
			this.selectedEdge = null;
		});
	}

	get vodId(): number | null {
		return this.doc?.kind === 'vod' ? this.doc.id : null;
	}

	/** The selected mark's id; selecting one lets go of the picks. */
	get selected(): number | null {
		return this.#selected;
	}
	set selected(id: number | null) {
		if (id !== null) clearPicks();
		this.#selected = id;
	}

	/** The in/out selection; a stretch lets go of the picks and the selected mark. */
	get selection(): Selection | null {
		return this.#selection;
	}
	set selection(stretch: Selection | null) {
		this.piece = null;
		if (stretch) {
			clearPicks();
			this.#selected = null;
		}
		this.#selection = stretch;
	}

	/** The last failure; a text shows as an error toast that stays until cleared. */
	get error(): string | null {
		return this.#error;
	}
	set error(message: string | null) {
		if (message === this.#error) return;
		this.#error = message;
		if (this.#toast !== null) this.#host?.dropToast(this.#toast);
		this.#toast = message && this.#host ? this.#host.showError(message) : null;
	}

	isOf(doc: MarkDoc | null): boolean {
		return sameDoc(doc, this.doc);
	}

	open(vodId: number) {
		this.openDoc({ kind: 'vod', id: vodId });
	}

	/** Nothing when `doc` is already open; else every field starts afresh and
	 * the marks are read. */
	openDoc(doc: MarkDoc) {
		if (this.isOf(doc)) return;
		this.doc = { ...doc };
		this.all = [];
		this.read = false;
		this.length = 0;
		this.now = 0;
		this.playing = false;
		this.fps = 30;
		this.pointed = null;
		this.#selected = null;
		this.editing = null;
		this.fresh = null;
		this.#answered.clear();
		this.#madeAs.clear();
		this.#selection = null;
		this.selectedEdge = null;
		this.piece = null;
		timelinePick.clear();
		this.#load();
	}

	/** Reads the marks again when `doc` is the open document (after undo,
	 * redo, an import, a restore). */
	reload(doc: MarkDoc) {
		if (this.isOf(doc)) this.#load();
	}

	/** Shows or hides the user's own or the imported marks; a hidden mark
	 * can't stay selected or open. */
	setSources(sources: Partial<MarkSources>) {
		layerStore.showMarks(sources);
		const shown = new Set(this.shown.map((mark) => mark.id));
		if (this.#selected !== null && !shown.has(this.#selected)) this.#selected = null;
		if (this.editing !== null && !shown.has(this.editing)) this.editing = null;
	}

	// ---- queries ----

	/** The cut within half a frame of the start of t's frame. */
	at(t: number, fps: number): MarkRecord | null {
		const rate = usableFps(fps);
		const a = frameStart(t, rate);
		return this.list.find((mark) => Math.abs(mark.start - a) <= 0.5 / rate) ?? null;
	}

	/** The last shown chapter starting at or before t. */
	chapterAt(t: number): MarkRecord | null {
		let found: MarkRecord | null = null;
		for (const chapter of this.chapters) if (chapter.start <= t + SAME_TIME) found = chapter;
		return found;
	}

	byId(id: number | null): MarkRecord | null {
		return id === null ? null : (this.all.find((mark) => mark.id === id) ?? null);
	}

	/** Whether two ids name one mark: a stand-in and the id its add gave. */
	sameMark(a: number | null, b: number | null): boolean {
		return a !== null && b !== null && (a === b || this.#answered.get(a) === b || this.#answered.get(b) === a);
	}

	// ---- writes ----

	/** Removes the cut at t, or makes one at the start of t's frame. A second
	 * press while the first add is under way makes nothing. */
	async toggle(t: number, fps: number, select = true): Promise<void> {
		const doc = this.doc;
		if (!doc) return;
		const cut = this.at(t, fps);
		if (cut) {
			this.remove(cut.id);
			return;
		}
		const a = frameStart(t, usableFps(fps));
		const mark = await this.#addOnce(doc, 'cut', a);
		if (!mark || !this.isOf(doc)) return;
		this.#insert(mark);
		if (select) this.selected = mark.id;
		this.error = null;
	}

	/** Opens the chapter or highlight at the start of t's frame in the
	 * editor, making it when there is none. */
	async add(kind: 'chapter' | 'highlight', t: number, fps: number): Promise<void> {
		const doc = this.doc;
		if (!doc) return;
		const rate = usableFps(fps);
		const a = frameStart(t, rate);
		const found = this.all.find((m) => m.kind === kind && Math.abs(m.start - a) <= 0.5 / rate) ?? null;
		if (found) {
			// One just made and not yet answered stays the one Escape takes back.
			this.#edit(found, found.id < 0 && this.fresh === found.id);
			return;
		}
		// Shown and open at once: what is typed right after the key is its
		// title, however long the back end takes to answer.
		const standIn: MarkRecord = {
			id: --this.#standIns,
			vod_id: doc.id,
			kind,
			start: a,
			end: null,
			text: null,
			category: null,
			note: null,
			cast: [],
			icon: null,
			source: 'user',
		};
		let settle: (id: number | null) => void = () => {};
		this.#madeAs.set(standIn.id, new Promise((resolve) => (settle = resolve)));
		this.#insert(standIn);
		this.#edit(standIn, true);
		// No doubled press to guard against here: a press at the stand-in's
		// time opens it. One taken back meanwhile is gone, and a press there
		// makes a new mark, even before the back end has heard of the old one.
		const mark = await this.#addMark(doc, kind, a);
		// Writes asked of the stand-in meanwhile go to the made mark, even
		// when another document is open by now.
		if (mark) this.#answered.set(standIn.id, mark.id);
		settle(mark?.id ?? null);
		if (!this.isOf(doc)) return;
		const now = this.byId(standIn.id);
		if (!mark) {
			if (now) this.#drop(standIn.id);
			if (this.fresh === standIn.id) this.fresh = null;
			return;
		}
		// Left as the user made it meanwhile (moved, titled), unless removed.
		if (now) {
			this.all = this.all
				.filter((m) => m.id !== mark.id)
				.map((m) => (m.id === standIn.id ? { ...mark, start: now.start, end: now.end, text: now.text } : m))
				.sort(markOrder);
		}
		if (this.#selected === standIn.id) this.#selected = now ? mark.id : null;
		if (this.editing === standIn.id) this.editing = now ? mark.id : null;
		if (this.fresh === standIn.id) this.fresh = now ? mark.id : null;
	}

	/** Opens a chapter or highlight in the editor, selected, with its source shown. */
	#edit(mark: MarkRecord, fresh: boolean) {
		const group = sourceGroup(mark);
		if (!layerStore.marks[group]) layerStore.showMarks({ [group]: true });
		this.clearSelection();
		this.selected = mark.id;
		this.editing = mark.id;
		this.fresh = fresh ? mark.id : null;
	}

	/** The text trimmed; an empty one clears it. */
	setText(id: number, text: string | null) {
		const tidy = text?.trim() || null;
		this.#change(id, (mark) => ({ ...mark, text: tidy, source: 'user' }));
		this.#send(id, (made) => this.#host!.setMarkText(made, tidy));
	}

	/** Moves a mark; one over a range takes its end along. */
	move(id: number, t: number) {
		this.#change(id, (mark) => ({
			...mark,
			start: t,
			end: mark.end === null ? null : mark.end + (t - mark.start),
			source: 'user',
		}));
		this.all = [...this.all].sort(markOrder);
		this.#send(id, (made) => this.#host!.moveMark(made, t));
	}

	remove(id: number) {
		this.#drop(id);
		this.#removing(this.#send(id, (made) => this.#host!.deleteMark(made)));
	}

	/** Takes back a mark just made (Escape in its editor). */
	cancel(id: number) {
		this.#drop(id);
		this.#removing(this.#send(id, (made) => this.#host!.cancelMark(made)));
	}

	// ---- the in/out selection ----

	clearSelection() {
		this.selection = null;
		this.selectedEdge = null;
	}

	/** In ("i") or out ("o") at t, from the selection's other end or the
	 * neighbouring cut; answers whether a selection was made. */
	inOut(key: 'i' | 'o', t: number, points: number[], length: number): boolean {
		if (!(length > 0)) return false;
		const stretch = selectionEdge(key, t, this.selection, points, length);
		if (!stretch) return false;
		this.selection = stretch;
		this.selectedEdge = null;
		this.#selected = null;
		return true;
	}

	/** Moves one edge; past the other one it becomes that edge. */
	setEdge(edge: Edge, t: number) {
		const current = this.selection;
		if (!current) return;
		const other = edge === 'start' ? current.end : current.start;
		const side: Edge = edge === 'start' ? (t > other ? 'end' : 'start') : t < other ? 'start' : 'end';
		this.selection = side === 'start' ? { start: t, end: other } : { start: other, end: t };
		this.selectedEdge = side;
	}

	/** A click on a piece's grip in an edit: its range becomes the selection. */
	edgeHandled(piece: SelectionPiece, range: Selection, side: Edge) {
		this.selection = { start: range.start, end: range.end };
		this.#selected = null;
		this.selectedEdge = side;
		this.piece = piece;
	}

	/** A cut at t unless one is there, without selecting it. */
	async ensure(t: number): Promise<void> {
		if (!this.at(t, this.fps)) await this.toggle(t, this.fps, false);
	}

	/** Cuts both ends of the selection and lets go of it. An end at or past
	 * the document's ends (when the length is given) or at a join needs no
	 * cut. Answers the stretch, its cut ends on their frames; null without a
	 * selection or when another document opened meanwhile. */
	async cutSelection(length?: number, points: number[] = []): Promise<Selection | null> {
		const stretch = this.selection;
		const doc = this.doc;
		if (!stretch || !doc) return null;
		this.clearSelection();
		const fps = usableFps(this.fps);
		const needsCut = (x: number) =>
			!(length !== undefined && (x <= 0 || x >= length)) && !points.some((p) => Math.abs(p - x) <= 0.5 / fps);
		const result = { ...stretch };
		for (const edge of ['start', 'end'] as const) {
			if (!needsCut(stretch[edge])) continue;
			await this.ensure(stretch[edge]);
			if (!this.isOf(doc)) return null;
			result[edge] = frameStart(stretch[edge], fps);
		}
		return result;
	}

	/** Moves the selected edge, or else the selected mark, by whole frames;
	 * answers the new time, or null with nothing to move. An edge never
	 * comes within half a frame of the other one. */
	nudgeSelected(steps: number, fps: number, length: number): number | null {
		const rate = usableFps(fps);
		const stretch = this.selection;
		if (stretch && this.selectedEdge) {
			const edge = this.selectedEdge;
			const other = edge === 'start' ? stretch.end : stretch.start;
			const moved = stepFrames(stretch[edge], steps, rate, length);
			const next = Math.abs(moved - other) < 0.5 / rate ? stretch[edge] : moved;
			this.setEdge(edge, next);
			return next;
		}
		const mark = this.byId(this.#selected);
		if (!mark) return null;
		const next = stepFrames(mark.start, steps, rate, length);
		this.move(mark.id, next);
		return next;
	}

	/** The keys of a selected mark or selection edge; answers whether the key was taken. */
	markKeys(event: KeyPress & { repeat?: boolean; target?: EventTarget | null }, player: KeyedMarks, keys: ActionTest): boolean {
		const selected = this.byId(this.#selected);
		if (keys.is(event, 'mark.rename') && selected && selected.kind !== 'cut' && !pressesControl(event.target)) {
			this.editing = selected.id;
			return true;
		}
		if (isPlainEscape(event) && this.selection) {
			this.clearSelection();
			return true;
		}
		if (selected || (this.selection && this.selectedEdge)) {
			const step = stepAmount(keys, event, usableFps(player.fps));
			if (step !== null) {
				player.pause();
				const time = this.nudgeSelected(step, player.fps, player.length);
				if (time !== null) player.seekTo(seekPoint(time, usableFps(player.fps), player.length));
				return true;
			}
		}
		if (selected && (keys.is(event, 'mark.remove') || isPlainEscape(event))) {
			if (isPlainEscape(event)) this.#selected = null;
			else if (!event.repeat) this.remove(selected.id);
			return true;
		}
		return false;
	}

	// ---- inside ----

	#load() {
		const doc = this.doc;
		const host = this.#host;
		if (!doc || !host) return;
		const number = ++this.#loads;
		const writesBefore = this.#writeCount;
		const removing = this.#removals.size > 0;
		const asked = doc.kind === 'vod' ? host.listMarks(doc.id) : host.editMarks(doc.id);
		asked.then(
			(marks) => {
				if (number !== this.#loads) return;
				// A write sent meanwhile, or a removal on its way, may be missing
				// from this answer: ask again once the writes have settled.
				if (this.#writeCount !== writesBefore || removing) {
					void writesSettled().then(() => number === this.#loads && this.#load());
					return;
				}
				// A mark whose add is still on its way is not in the answer yet.
				const waiting = this.all.filter((mark) => mark.id < 0 && !this.#answered.has(mark.id));
				this.all = [...marks, ...waiting].sort(markOrder);
				this.read = true;
				const ids = new Set(this.all.map((mark) => mark.id));
				if (this.#selected !== null && !ids.has(this.#selected)) this.#selected = null;
				if (this.editing !== null && !ids.has(this.editing)) this.editing = null;
				if (this.fresh !== null && !ids.has(this.fresh)) this.fresh = null;
			},
			(failure) => {
				if (number !== this.#loads) return;
				this.error = failureText(failure);
				this.read = true;
			},
		);
	}

	/** The add command for a mark of this kind at a, unless the same add is
	 * already under way; null when it is or when it fails. */
	async #addOnce(doc: MarkDoc, kind: MarkKind, a: number): Promise<MarkRecord | null> {
		const key = `${doc.kind}:${doc.id}:${kind}:${a}`;
		if (this.#adding.has(key)) return null;
		this.#adding.add(key);
		try {
			return await this.#addMark(doc, kind, a);
		} finally {
			this.#adding.delete(key);
		}
	}

	/** The add command for a mark of this kind at a, sent once the removals
	 * sent before it have settled; null when it fails. */
	async #addMark(doc: MarkDoc, kind: MarkKind, a: number): Promise<MarkRecord | null> {
		const host = this.#host;
		if (!host) return null;
		this.#writeCount++;
		const removals = [...this.#removals];
		const write = (async () => {
			if (removals.length) await Promise.allSettled(removals);
			return doc.kind === 'vod' ? host.addMark(doc.id, a, kind, null) : host.addEditMark(doc.id, a, kind, null);
		})();
		try {
			return await trackWrite(write);
		} catch (failure) {
			if (this.isOf(doc)) this.error = failureText(failure);
			return null;
		}
	}

	#removing(sent: Promise<unknown> | null) {
		if (!sent) return;
		this.#removals.add(sent);
		const done = () => this.#removals.delete(sent);
		sent.then(done, done);
	}

	#insert(mark: MarkRecord) {
		if (this.all.some((m) => m.id === mark.id)) return;
		this.all = [...this.all, mark].sort(markOrder);
	}

	#change(id: number, change: (mark: MarkRecord) => MarkRecord) {
		this.all = this.all.map((mark) => (mark.id === id ? change(mark) : mark));
	}

	#drop(id: number) {
		this.all = this.all.filter((mark) => mark.id !== id);
		if (this.#selected === id) this.#selected = null;
		if (this.editing === id) this.editing = null;
	}

	/** Sends a write of mark `id`; a refusal shows its sentence and the list
	 * is read again. A stand-in's write waits for its add's answer and goes
	 * to the mark made (nowhere when the add failed). */
	#send(id: number, write: (id: number) => Promise<unknown>): Promise<unknown> | null {
		const host = this.#host;
		const doc = this.doc;
		if (!host || !doc) return null;
		this.#writeCount++;
		this.error = null;
		const made = this.#madeAs.get(id);
		const sent = made ? made.then((real) => (real === null ? undefined : write(real))) : write(id);
		trackWrite(sent).catch((failure) => {
			if (!this.isOf(doc)) return;
			this.error = failureText(failure);
			this.#load();
		});
		return sent;
	}
}

export const markStore = new MarkStore(markHost);
