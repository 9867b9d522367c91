// The page's one store of edits: the library's list of them, the edit open in
// the edit view with its pieces, the footage downloads edits wait for, render
// progress and a little shared view state. Every change of an edit goes
// through it: it calls the back end and takes the edit and pieces answered.
//
// Answers and events interleave freely. Each event about an edit is counted
// (`news`), and an answer asked for before the latest event about its edit
// may still update the open edit's pieces but never its record; only the
// latest load of the open edit applies. Changes join the marks' set of
// writes in flight, which undo and redo wait for.
import type { ClipRecord, Doc, EditPiece, EditRecord, EditView, Put } from '$contract/page_types';
import { trackWrite as trackChange, writesSettled as changesSettled } from '$lib/marks/markStore.svelte';
import { keptLength } from '$lib/time/frames';
import { holesLine } from './editLayout';

export type FootageFetch = { vod_id: number; from: number; to: number; progress: number; usable?: number | null };
export type RangeToAdd = { vodId: number; start: number; end: number; title?: string };
/** What `createWith` fills a new edit with. */
export type EditFilling = Put[] | (RangeToAdd & { highlight?: boolean }) | { clip: number };

/** What the store needs of the back end, the events and the toasts. */
export interface EditHost {
	listEdits(): Promise<EditRecord[]>;
	getEdit(id: number): Promise<EditView>;
	createEdit(): Promise<EditRecord>;
	deleteEdit(id: number): Promise<unknown>;
	renameEdit(id: number, title: string): Promise<EditView>;
	addToEdit(editId: number, clipId: number, index?: number): Promise<EditView>;
	addRangeToEdit(editId: number, range: RangeToAdd, index?: number): Promise<EditView>;
	putInEdit(editId: number, items: Put[], bar: boolean, index?: number): Promise<EditView>;
	movePiece(id: number, index: number): Promise<EditView>;
	trimPiece(id: number, start: number, end: number): Promise<EditView>;
	removePiece(id: number): Promise<EditView>;
	splitPiece(id: number, at: number): Promise<EditView>;
	removeStretch(id: number, from: number, to: number): Promise<EditView>;
	removeFromEdit(id: number, pieces: number[], stretches: [number, number][], clips: number[], cut: boolean): Promise<EditView>;
	renderEditNow(id: number): Promise<unknown>;
	stopRender(id: number): Promise<unknown>;
	/** Subscribes to the events about edits and footage. */
	listen(handlers: EditEvents): void;
	/** Shows an error toast that stays; answers its number. */
	showError(message: string): number;
	/** Shows an ordinary toast, which goes by itself. */
	showNote?(message: string): void;
	dropToast(seq: number): void;
	/** Told when an edit leaves for good (the navigation history forgets it). */
	forget?(doc: Doc): void;
	/** Told when an edit's bar got items (the open document's clip lists reload). */
	barChanged?(editId: number): void;
	/** Clears the marks store's in/out selection when it holds an edit (that
	 * edit, when one is named): a selection of a closed edit, or of time
	 * just taken out, names nothing any more. */
	clearMarkSelection?(editId: number | null): void;
}

export interface EditEvents {
	edit(record: EditRecord): void;
	editProgress(id: number, progress: number): void;
	editRemoved(id: number): void;
	/** A bar clip's record: a clip open in the edit view hears of its making only so. */
	clip(record: ClipRecord): void;
	clipProgress(id: number, progress: number): void;
	clipRemoved(id: number): void;
	footageProgress(payload: FootageFetch): void;
	footage(payload: { vod_id: number; error: string | null }): void;
	vodRemoved(id: number): void;
}

const failureText = (error: unknown) => (error instanceof Error ? error.message : String(error));

/** Seconds of a download's footage already usable: its own figure, else an
 * estimate from its progress kept a second behind; null when none runs. */
export function usableOf(fetch: FootageFetch | undefined): number | null {
	if (!fetch) return null;
	if (fetch.usable !== undefined && fetch.usable !== null) return fetch.usable;
	return fetch.from + fetch.progress * (fetch.to - fetch.from) - 1;
}

export class EditStore {
	list = $state.raw<EditRecord[]>([]);
	openId = $state<number | null>(null);
	pieces = $state.raw<EditPiece[]>([]);
	/** The open clip's record when a clip is opened as an edit (never listed). */
	held = $state.raw<EditRecord | null>(null);
	footageHere = $state(false);
	footage = $state<Record<number, number>>({});
	fetching = $state<Record<number, FootageFetch>>({});
	progress = $state<Record<number, number>>({});
	hovered = $state<number | null>(null);
	lit = $state<{ vodId: number; editId: number } | null>(null);
	dropTarget = $state<number | 'new' | null>(null);
	inserting = $state<number | null>(null);
	wanted = $state<{ time: number; play?: boolean } | null>(null);
	news = $state(0);

	#error = $state<string | null>(null);
	#errorToast: number | null = null;
	#heard = new Map<number, number>();
	#rendering = new Set<number>();
	#loads = 0;
	#started = false;
	#firstList: Promise<void> = Promise.resolve();
	#host: EditHost;

	constructor(host: EditHost) {
		this.#host = host;
	}

	get error(): string | null {
		return this.#error;
	}
	set error(text: string | null) {
		this.#error = text;
		if (this.#errorToast !== null) this.#host.dropToast(this.#errorToast);
		this.#errorToast = text === null ? null : this.#host.showError(text);
	}

	get open(): EditRecord | null {
		if (this.openId === null) return null;
		return this.list.find((edit) => edit.id === this.openId) ?? (this.held?.id === this.openId ? this.held : null);
	}

	get length(): number {
		return this.pieces.reduce((sum, piece) => sum + keptLength(piece), 0);
	}

	/** The listed edits that play a piece of the VOD. */
	forVod(vodId: number): EditRecord[] {
		return this.list.filter((edit) => edit.vod_ids.includes(vodId));
	}

	usable(vodId: number): number | null {
		return usableOf(this.fetching[vodId]);
	}

	playAt(time: number) {
		this.wanted = { time };
	}

	// ---- loading ----

	/** Subscribes to the edits' events and reads their list, once; answers
	 * when that first list is in (or failed). */
	start(): Promise<void> {
		if (this.#started) return this.#firstList;
		this.#started = true;
		this.#host.listen({
			edit: (record) => {
				if (record.status !== 'cutting') this.#dropProgress(record.id);
				this.#count(record.id);
				this.#upsert(record);
			},
			editProgress: (id, progress) => (this.progress = { ...this.progress, [id]: progress }),
			editRemoved: (id) => {
				this.#count(id);
				this.#host.forget?.({ kind: 'edit', id });
				this.#drop(id);
			},
			// A clip of a VOD's bar open here is made by the clips job, which
			// tells only the bar: its record is read again as a document (also
			// when the first read of it is still on its way, and may be older).
			clip: (record) => {
				if (!this.#openClip(record.id)) return;
				if (record.status !== 'cutting') this.#dropProgress(record.id);
				this.#count(record.id);
				void this.#loadOpen(record.id);
			},
			clipProgress: (id, progress) => {
				if (this.#openClip(id)) this.progress = { ...this.progress, [id]: progress };
			},
			clipRemoved: (id) => {
				if (id !== this.openId || this.list.some((edit) => edit.id === id)) return;
				this.#count(id);
				this.#host.forget?.({ kind: 'edit', id });
				this.#drop(id);
			},
			footageProgress: (payload) => (this.fetching = { ...this.fetching, [payload.vod_id]: payload }),
			footage: ({ vod_id, error }) => {
				const { [vod_id]: _, ...rest } = this.fetching;
				this.fetching = rest;
				this.footage = { ...this.footage, [vod_id]: (this.footage[vod_id] ?? 0) + 1 };
				if (error && this.pieces.some((piece) => piece.vod_id === vod_id))
					this.error = `Couldn't download the footage: ${error}`;
			},
			vodRemoved: () => void this.reread(),
		});
		this.#firstList = this.#loadList();
		return this.#firstList;
	}

	async reread(): Promise<void> {
		await Promise.all([this.#loadList(), this.openId === null ? null : this.#loadOpen(this.openId)]);
	}

	openEdit(id: number | null) {
		this.#host.clearMarkSelection?.(null);
		this.hovered = null;
		this.lit = null;
		this.wanted = null;
		this.error = null;
		this.pieces = [];
		this.openId = id;
		if (id !== null) void this.#loadOpen(id);
	}

	async reload(id: number): Promise<void> {
		if (id === this.openId) return this.#loadOpen(id);
		if (!this.list.some((edit) => edit.id === id)) return;
		const asked = this.news;
		try {
			this.#apply(await this.#host.getEdit(id), asked);
		} catch (failure) {
			this.error = failureText(failure);
		}
	}

	/** Applies an edit-with-pieces answer had elsewhere (a paste), asked for at `asked`. */
	took(answer: EditView, asked: number) {
		this.#apply(answer, asked);
	}

	// ---- making and removing ----

	async create(): Promise<EditRecord | null> {
		const asked = this.news;
		try {
			const made = await this.#host.createEdit();
			if (this.#fresh(made.id, asked)) this.#upsert(made);
			// A list asked for before it keeps it.
			this.#count(made.id);
			this.error = null;
			return made;
		} catch (failure) {
			this.error = failureText(failure);
			return null;
		}
	}

	/** A new edit filled with the items, a range (a highlight when said) or a clip. */
	async createWith(filling: EditFilling): Promise<EditRecord | null> {
		const made = await this.create();
		if (!made) return null;
		let done: boolean;
		if (Array.isArray(filling)) done = await this.put(made.id, filling, false);
		else if ('clip' in filling) done = await this.add(made.id, filling.clip);
		else if (filling.highlight) {
			const { vodId, start, end } = filling;
			done = await this.put(made.id, [{ kind: 'highlight', vodId, start, end, title: filling.title || 'Highlight' }], false);
		} else done = await this.addRange(made.id, filling);
		return done ? (this.list.find((edit) => edit.id === made.id) ?? made) : null;
	}

	async remove(id: number): Promise<boolean> {
		try {
			await trackChange(this.#host.deleteEdit(id));
			this.#drop(id);
			this.error = null;
			return true;
		} catch (failure) {
			this.error = failureText(failure);
			return false;
		}
	}

	// ---- changing commands ----

	add(editId: number, clipId: number, index?: number) {
		return this.#change(() => this.#host.addToEdit(editId, clipId, index));
	}
	addRange(editId: number, range: RangeToAdd, index?: number) {
		return this.#change(() => this.#host.addRangeToEdit(editId, range, index));
	}
	async put(editId: number, items: Put[], bar: boolean, index?: number): Promise<boolean> {
		if (!items.length) return false;
		const done = await this.#change(() => this.#host.putInEdit(editId, items, bar, index));
		if (done && bar) this.#host.barChanged?.(editId);
		return done;
	}
	rename(id: number, title: string) {
		return this.#change(() => this.#host.renameEdit(id, title));
	}
	move(pieceId: number, index: number) {
		return this.#change(() => this.#host.movePiece(pieceId, index));
	}
	trim(pieceId: number, start: number, end: number) {
		return this.#change(() => this.#host.trimPiece(pieceId, start, end));
	}
	removePiece(pieceId: number) {
		return this.#change(() => this.#host.removePiece(pieceId));
	}
	/** Splits the piece at a time of its VOD. */
	split(pieceId: number, at: number) {
		return this.#change(() => this.#host.splitPiece(pieceId, at));
	}
	/** Takes the stretch [from, to) of the open edit's time out. */
	async removeStretch(from: number, to: number): Promise<boolean> {
		const id = this.openId;
		if (id === null) return false;
		this.#host.clearMarkSelection?.(id);
		return this.#change(() => this.#host.removeStretch(id, from, to));
	}
	async removeFrom(pieces: number[], stretches: [number, number][], clips: number[], cut = false): Promise<boolean> {
		const id = this.openId;
		if (id === null) return false;
		return this.#change(() => this.#host.removeFromEdit(id, pieces, stretches, clips, cut));
	}

	/** Asks for the edit's render. A second ask while the first is on its
	 * way (a double-click, the key typed twice) is the same one: the edit
	 * shows that it renders once the first is answered. The open edit is
	 * read again, so that a piece whose file went since it was opened shows
	 * as gone, and the render says which pieces play as black and silence. */
	async render(id: number): Promise<boolean> {
		if (this.#rendering.has(id)) return false;
		this.#rendering.add(id);
		this.error = null;
		this.progress = { ...this.progress, [id]: 0 };
		try {
			await this.#host.renderEditNow(id);
			if (id === this.openId) {
				await this.#loadOpen(id);
				const holes = id === this.openId ? holesLine(this.pieces) : null;
				if (holes) this.#host.showNote?.(holes);
			}
			return true;
		} catch (failure) {
			this.error = failureText(failure);
			return false;
		} finally {
			this.#rendering.delete(id);
		}
	}

	async stop(id: number): Promise<void> {
		try {
			await this.#host.stopRender(id);
		} catch (failure) {
			this.error = failureText(failure);
		}
	}

	// ---- inside ----

	async #change(command: () => Promise<EditView>): Promise<boolean> {
		const asked = this.news;
		try {
			const answer = await trackChange(command());
			this.#apply(answer, asked);
			this.error = null;
			return true;
		} catch (failure) {
			this.error = failureText(failure);
			return false;
		}
	}

	/** Whether the id is the open document and that is a clip, not a listed edit. */
	#openClip(id: number): boolean {
		return id === this.openId && !this.list.some((edit) => edit.id === id);
	}

	#count(id: number) {
		this.news += 1;
		this.#heard.set(id, this.news);
	}

	#fresh(id: number, asked: number): boolean {
		return (this.#heard.get(id) ?? 0) <= asked;
	}

	#apply(answer: EditView, asked: number) {
		if (this.#fresh(answer.edit.id, asked)) this.#upsert(answer.edit);
		if (answer.edit.id === this.openId) this.pieces = answer.pieces;
	}

	#upsert(record: EditRecord) {
		if (record.snippet_of) {
			if (record.id === this.openId) this.held = record;
			return;
		}
		const at = this.list.findIndex((edit) => edit.id === record.id);
		this.list = at < 0 ? [...this.list, record] : this.list.with(at, record);
	}

	#drop(id: number) {
		this.list = this.list.filter((edit) => edit.id !== id);
		if (this.held?.id === id) this.held = null;
		if (this.openId === id) {
			this.openId = null;
			this.pieces = [];
		}
	}

	#dropProgress(id: number) {
		if (!(id in this.progress)) return;
		const { [id]: _, ...rest } = this.progress;
		this.progress = rest;
	}

	async #loadList(): Promise<void> {
		const asked = this.news;
		try {
			const answered = await this.#host.listEdits();
			const current = new Map(this.list.map((edit) => [edit.id, edit]));
			const merged = answered.map((edit) =>
				this.#fresh(edit.id, asked) || !current.has(edit.id) ? edit : (current.get(edit.id) as EditRecord),
			);
			const named = new Set(answered.map((edit) => edit.id));
			// Edits made while the list was asked for are not in its answer.
			for (const edit of this.list) if (!named.has(edit.id) && !this.#fresh(edit.id, asked)) merged.push(edit);
			this.list = merged;
		} catch (failure) {
			this.error = failureText(failure);
		}
	}

	async #loadOpen(id: number): Promise<void> {
		const load = ++this.#loads;
		const asked = this.news;
		try {
			const answer = await this.#host.getEdit(id);
			if (load !== this.#loads) return;
			if (answer.edit.snippet_of && answer.edit.id === this.openId) this.held = answer.edit;
			this.#apply(answer, asked);
		} catch (failure) {
			if (load === this.#loads) this.error = failureText(failure);
		}
	}
}
