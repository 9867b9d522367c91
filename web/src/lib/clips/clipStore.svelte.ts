// The page's one store of the document whose clip bar is showing (the VOD in
// the VOD view, or an edit) and the clips on that bar, shown and hidden. It
// follows the back end's clip events, makes clips on demand without asking
// twice for the same range, asks before a clip has to be downloaded from a
// site, and shows its failures as an error toast.
//
// Ordering comes from numbers: only the latest list load applies, and a clip
// that an event brought after a request began wins over that request's
// answer.
import type { ClipRecord, Doc } from '$contract/page_types';
import { docKey } from '$lib/ipc/doc';

export type ClipDoc = Doc;
export type Range = { start: number; end: number };

/** What the store needs of the back end, the settings and the toast. */
export interface ClipHost {
	listClips(vodId: number): Promise<ClipRecord[]>;
	editClips(editId: number): Promise<ClipRecord[]>;
	forgetGoneClips(bar: { vodId: number } | { editId: number }): Promise<unknown>;
	addClip(vodId: number, start: number, end: number, shown: boolean): Promise<ClipRecord>;
	addPieceClip(vodId: number, start: number, end: number, shown: boolean): Promise<ClipRecord>;
	addClips(vodId: number, ranges: [number, number][]): Promise<ClipRecord[]>;
	addPieceClips(vodId: number, ranges: [number, number][]): Promise<ClipRecord[]>;
	addEditClip(editId: number, from: number, to: number, shown: boolean): Promise<ClipRecord>;
	addEditClips(editId: number, ranges: [number, number][]): Promise<ClipRecord[]>;
	renameClip(id: number, title: string): Promise<ClipRecord>;
	setClipRange(id: number, start: number, end: number): Promise<ClipRecord>;
	deleteClip(id: number): Promise<unknown>;
	showClip(id: number): Promise<unknown>;
	onClip(handler: (clip: ClipRecord) => void): Promise<unknown>;
	onClipProgress(handler: (id: number, progress: number) => void): Promise<unknown>;
	onClipRemoved(handler: (id: number) => void): Promise<unknown>;
	onFocus(handler: () => void): void;
	/** Whether the user wants to be asked before a clip is downloaded. */
	askBeforeDownloading(): boolean;
	stopAsking(): Promise<unknown>;
	showError(message: string): number;
	dropToast(seq: number): void;
	wait(ms: number): Promise<void>;
}

/** Two times are the same clip end within this many seconds. */
const SAME_END = 0.001;

export const barOwner = (clip: ClipRecord): ClipDoc => clip.bar ?? { kind: 'vod', id: clip.vod_id };
const sameDoc = (a: ClipDoc | null, b: ClipDoc | null) => !!a && !!b && a.kind === b.kind && a.id === b.id;

function failureText(error: unknown): string {
	if (error instanceof Error) return error.message;
	return typeof error === 'string' ? error : String(error);
}

export class ClipStore {
	doc = $state<ClipDoc | null>(null);
	list = $state.raw<ClipRecord[]>([]);
	/** Clip id → how far the clips job has made it (0..1). */
	progress = $state<Record<number, number>>({});
	#error = $state<string | null>(null);
	/** The range of the pill under the pointer; the timeline lights it. */
	hovered = $state<Range | null>(null);
	/** A clip to pick on the bar once it shows. */
	pick = $state<number | null>(null);
	/** A stretch or pill being carried, and how many picked items are. */
	carrying = $state<Range | null>(null);
	carried = $state(0);
	overBar = $state(false);
	/** Answers the open download question. */
	asking = $state<((yes: boolean) => void) | null>(null);
	/** The open VOD plays in a site's player: its clips have to download. */
	fromSite = $state(false);
	#news = $state(0);

	#host: ClipHost;
	#load = 0;
	#lastEvent = new Map<number, number>();
	#making = new Map<string, Promise<ClipRecord | null>>();
	#waiters: ((yes: boolean) => void)[] = [];
	#subscribed = false;
	#toast: number | null = null;

	constructor(host: ClipHost) {
		this.#host = host;
	}

	get vodId(): number | null {
		return this.doc?.kind === 'vod' ? this.doc.id : null;
	}
	get shown(): ClipRecord[] {
		return this.list.filter((clip) => clip.shown);
	}
	get carryingAny(): boolean {
		return this.carrying !== null || this.carried > 0;
	}
	/** How many clip events have come so far. */
	get news(): number {
		return this.#news;
	}

	/** The last failure; a text shows as an error toast until dismissed or a success. */
	get error(): string | null {
		return this.#error;
	}
	set error(message: string | null) {
		this.#error = message;
		if (this.#toast !== null) this.#host.dropToast(this.#toast);
		this.#toast = message ? this.#host.showError(message) : null;
	}

	open(vodId: number, fromSite: boolean) {
		if (this.#opening({ kind: 'vod', id: vodId })) this.fromSite = fromSite;
	}

	openEdit(editId: number) {
		if (this.#opening({ kind: 'edit', id: editId })) this.fromSite = false;
	}

	/** Reads the list again when `doc` is the open document. */
	reload(doc: ClipDoc) {
		if (sameDoc(doc, this.doc)) void this.#loadList();
	}

	/** Takes clips a command answered, begun when `news` was `since`. */
	answered(clips: ClipRecord[], since: number) {
		for (const clip of clips) if (!this.#newer(clip.id, since)) this.#upsert(clip);
	}

	find(start: number, end: number, plain = false): ClipRecord | null {
		return (
			this.list.find(
				(clip) =>
					Math.abs(clip.start - start) < SAME_END && Math.abs(clip.end - end) < SAME_END && (!plain || clip.plain),
			) ?? null
		);
	}

	/** Whether making clips of the ranges would ask the download question. */
	asksFor(ranges: Range[], plain = false): boolean {
		if (this.doc?.kind !== 'vod' || !this.fromSite || !this.#host.askBeforeDownloading()) return false;
		return ranges.some((range) => !this.find(range.start, range.end, plain));
	}

	/** The clip of the range on the open document (or on the bar `doc`, that
	 * of a clip opened as an edit), made when needed. */
	make(start: number, end: number, shown = true, piece = false, doc: ClipDoc | null = this.doc): Promise<ClipRecord | null> {
		if (!doc) return Promise.resolve(null);
		const key = `${docKey(doc)} ${start} ${end} ${piece}`;
		const running = this.#making.get(key);
		if (running) return running;
		const made = this.#make(doc, start, end, shown, piece).finally(() => this.#making.delete(key));
		this.#making.set(key, made);
		return made;
	}

	async makeAll(ranges: Range[], piece = false): Promise<void> {
		const doc = this.doc;
		if (!doc) return;
		const since = this.#news;
		if (doc.kind === 'edit') {
			try {
				this.answered(await this.#host.addEditClips(doc.id, ranges.map((r) => [r.start, r.end])), since);
				this.error = null;
			} catch (error) {
				this.error = failureText(error);
			}
			return;
		}
		if (this.asking) return;
		const existing = ranges.filter((r) => this.find(r.start, r.end, piece));
		const fresh = ranges.filter((r) => !this.find(r.start, r.end, piece));
		for (const range of existing) await this.make(range.start, range.end, true, piece);
		if (!fresh.length) return;
		if (!(await this.#mayDownload())) return;
		try {
			const pairs = fresh.map((r): [number, number] => [r.start, r.end]);
			const clips = piece ? await this.#host.addPieceClips(doc.id, pairs) : await this.#host.addClips(doc.id, pairs);
			this.answered(clips, since);
			this.error = null;
		} catch (error) {
			this.error = failureText(error);
		}
	}

	/** Waits until the clip is made; the ready clip, or none when it failed,
	 * went or `keepWaiting` says to stop. A clip of another bar than the open
	 * one (`bar`) is read from that bar's list. */
	async ready(clipId: number, keepWaiting: () => boolean, bar?: ClipDoc): Promise<ClipRecord | null> {
		for (;;) {
			let clip = this.list.find((each) => each.id === clipId);
			if (!clip && bar && !sameDoc(bar, this.doc)) {
				const list = bar.kind === 'vod' ? this.#host.listClips(bar.id) : this.#host.editClips(bar.id);
				clip = (await list.catch(() => [])).find((each) => each.id === clipId);
			}
			if (!clip) return null;
			if (clip.status === 'error') {
				this.error = `Couldn't make the clip: ${clip.error ?? 'unknown error'}`;
				return null;
			}
			if (clip.status === 'ready') return clip;
			if (!keepWaiting()) return null;
			await this.#host.wait(100);
		}
	}

	/** Answers the download question; "Don't ask again" turns it off for good. */
	async answer(yes: boolean, dontAskAgain = false) {
		if (yes && dontAskAgain) await this.#host.stopAsking();
		const open = this.asking;
		this.asking = null;
		open?.(yes);
		const waiters = this.#waiters;
		this.#waiters = [];
		for (const waiter of waiters) waiter(yes);
	}

	nextAnswer(): Promise<boolean> {
		return new Promise((resolve) => this.#waiters.push(resolve));
	}

	/** Makes a clip whose cut failed again: the same clip, queued anew. */
	retry(clip: ClipRecord): Promise<ClipRecord | null> {
		return this.make(clip.start, clip.end, true, clip.plain);
	}

	rename(id: number, title: string) {
		return this.#changed(() => this.#host.renameClip(id, title));
	}
	move(id: number, start: number, end: number) {
		return this.#changed(() => this.#host.setClipRange(id, start, end));
	}
	remove(id: number) {
		this.hovered = null;
		return this.#changed(() => this.#host.deleteClip(id));
	}
	show(id: number) {
		return this.#changed(() => this.#host.showClip(id));
	}

	// ---- inside ----

	#opening(doc: ClipDoc): boolean {
		if (sameDoc(doc, this.doc)) return false;
		if (this.asking) void this.answer(false);
		this.hovered = null;
		this.doc = doc;
		this.list = [];
		this.error = null;
		this.#subscribe();
		void this.#openLoad(doc);
		return true;
	}

	#subscribe() {
		if (this.#subscribed) return;
		this.#subscribed = true;
		this.#host.onFocus(() => {
			if (this.doc) void this.#forgetGone(this.doc);
		});
		void this.#host
			.onClip((clip) => {
				if (clip.status !== 'cutting') this.#dropProgress(clip.id);
				this.#lastEvent.set(clip.id, ++this.#news);
				this.#upsert(clip);
			})
			.catch(() => console.warn('clip events'));
		void this.#host
			.onClipProgress((id, progress) => (this.progress = { ...this.progress, [id]: progress }))
			.catch(() => console.warn('clip events'));
		void this.#host
			.onClipRemoved((id) => {
				this.#lastEvent.set(id, ++this.#news);
				this.#dropProgress(id);
				this.list = this.list.filter((clip) => clip.id !== id);
			})
			.catch(() => console.warn('clip events'));
	}

	#forgetGone(doc: ClipDoc): Promise<unknown> {
		const bar = doc.kind === 'vod' ? { vodId: doc.id } : { editId: doc.id };
		return this.#host.forgetGoneClips(bar).catch((error) => console.warn('forget gone clips', error));
	}

	/** Clips whose files went are forgotten first, then the list is read. */
	async #openLoad(doc: ClipDoc) {
		const load = ++this.#load;
		await this.#forgetGone(doc);
		await this.#loadList(load);
	}

	async #loadList(load = ++this.#load) {
		const doc = this.doc;
		if (!doc || load !== this.#load) return;
		const since = this.#news;
		try {
			const answer = doc.kind === 'vod' ? await this.#host.listClips(doc.id) : await this.#host.editClips(doc.id);
			if (load !== this.#load) return;
			this.list = this.#merge(answer, since);
		} catch (error) {
			if (load === this.#load) this.error = failureText(error);
		}
	}

	#newer(id: number, since: number): boolean {
		return (this.#lastEvent.get(id) ?? 0) > since;
	}

	#merge(answer: ClipRecord[], since: number): ClipRecord[] {
		const now = new Map(this.list.map((clip) => [clip.id, clip]));
		const merged: ClipRecord[] = [];
		for (const clip of answer) {
			if (!this.#newer(clip.id, since)) merged.push(clip);
			else if (now.has(clip.id)) merged.push(now.get(clip.id) as ClipRecord);
		}
		const answeredIds = new Set(answer.map((clip) => clip.id));
		for (const clip of this.list) if (!answeredIds.has(clip.id) && this.#newer(clip.id, since)) merged.push(clip);
		return merged;
	}

	#upsert(clip: ClipRecord) {
		if (!sameDoc(barOwner(clip), this.doc)) return;
		const at = this.list.findIndex((each) => each.id === clip.id);
		this.list = at < 0 ? [...this.list, clip] : this.list.map((each, i) => (i === at ? clip : each));
	}

	#dropProgress(id: number) {
		if (!(id in this.progress)) return;
		const { [id]: _, ...rest } = this.progress;
		this.progress = rest;
	}

	/** True once the user may download (asking when the question is on). */
	async #mayDownload(): Promise<boolean> {
		if (!this.fromSite || !this.#host.askBeforeDownloading()) return true;
		return new Promise((resolve) => (this.asking = resolve));
	}

	async #make(doc: ClipDoc, start: number, end: number, shown: boolean, piece: boolean): Promise<ClipRecord | null> {
		const since = this.#news;
		try {
			let clip: ClipRecord;
			if (doc.kind === 'edit') {
				clip = await this.#host.addEditClip(doc.id, start, end, shown);
			} else {
				const existing = this.find(start, end, piece);
				if (!existing) {
					if (this.asking) return null;
					if (!(await this.#mayDownload())) return null;
				}
				const from = existing?.start ?? start;
				const to = existing?.end ?? end;
				clip = piece
					? await this.#host.addPieceClip(doc.id, from, to, shown)
					: await this.#host.addClip(doc.id, from, to, shown);
			}
			this.answered([clip], since);
			this.error = null;
			return clip;
		} catch (error) {
			this.error = failureText(error);
			return null;
		}
	}

	async #changed(run: () => Promise<unknown>): Promise<void> {
		const since = this.#news;
		try {
			const answer = await run();
			if (answer && typeof answer === 'object' && 'id' in answer) this.answered([answer as ClipRecord], since);
			this.error = null;
		} catch (error) {
			this.error = failureText(error);
		}
	}
}
