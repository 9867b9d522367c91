// The chat beside a VOD's or an edit's transcript: the messages of each row's time,
// loaded a few rows at a time near the view (8 per row at first, 200 more
// with each "more"), and the overview (count, histogram, events) that feeds
// the header, the minimap and the row estimates. Older answers are dropped
// by a generation counter; rows in flight are not asked twice.
import type { ChatOverview, ChatWindow } from '$contract/page_types';
import { api, cachedForVod, cachedManyForVod } from '$lib/ipc';

export const FIRST_CAP = 8;
const MORE = 200;
export const OVERVIEW_BINS = 1000;
const REFRESH_GAP = 1500;
const FULL_OVERVIEW_GAP = 15_000;
/** Rows beyond the built ones whose chat is read ahead. */
const AHEAD = 10;

type Range = { key: string; from: number; to: number };
export type ChatReads = {
	windows: (id: number, ranges: [number, number][], cap: number) => Promise<ChatWindow[]>;
	overview: (id: number, duration: number, bins: number, events: boolean) => Promise<ChatOverview>;
};
/** The chat reads through the per-VOD caches (dropped when new messages
 * are saved), so a VOD warmed before it opens, or opened again, reads
 * nothing twice. */
export const cachedChatReads: ChatReads = {
	windows: (vodId, ranges, cap) =>
		cachedManyForVod(
			vodId,
			ranges.map(([from, to]) => `chat window ${from} ${to} ${cap}`),
			(positions) => api.chatWindows(vodId, positions.map((at) => ranges[at]), cap),
		),
	overview: (vodId, duration, bins, events) =>
		cachedForVod(vodId, `chat overview ${duration} ${bins} ${events}`, () => api.chatOverview(vodId, duration, bins, events)),
};
const backEnd = cachedChatReads;
/** An edit's chat in edit time, read afresh: a new revision of the edit
 * reads it again anyway. */
export const editChatReads: ChatReads = {
	windows: (id, ranges, cap) => api.editChatWindows(id, ranges, cap),
	overview: (id, duration, bins, events) => api.editChatOverview(id, duration, bins, events),
};

export class ChatColumn {
	windows = $state.raw(new Map<string, ChatWindow>());
	inFlight = $state.raw(new Set<string>());
	overview = $state.raw<ChatOverview | null>(null);
	overviewRead = $state(false);
	/** The first windows came (or failed): the rows may show. */
	settled = $state(false);
	error = $state<string | null>(null);
	progress = $state<number | null>(null);

	/** The VOD's id, or the edit's with the edit's reads. */
	readonly #id: number;
	readonly #reads: ChatReads;
	#caps = new Map<string, number>();
	#stale = new Set<string>();
	#generation = 0;
	#overviewCalls = 0;
	#fullCall = 0;
	#lastFull = 0;
	#lastRefresh = 0;
	#refreshTimer: ReturnType<typeof setTimeout> | null = null;

	constructor(id: number, reads: ChatReads = backEnd) {
		this.#id = id;
		this.#reads = reads;
	}

	capOf(key: string): number {
		return this.#caps.get(key) ?? FIRST_CAP;
	}

	/** A new generation for the same VOD (its chat state changed): loaded
	 * windows stay shown but are read again when near the view. */
	restart() {
		this.#generation++;
		for (const key of this.windows.keys()) this.#stale.add(key);
		this.inFlight = new Set();
		this.error = null;
	}

	/** Asks for the windows of the rows from `first` to `last` (and some
	 * around them) that have none yet or a stale one. `place` wraps the
	 * change so that the view keeps its place. */
	load(rows: Range[], first: number, last: number, place: (change: () => void) => void) {
		const wanted = rows
			.slice(Math.max(0, first - AHEAD), Math.min(rows.length, last + AHEAD + 1))
			.filter((row) => !this.inFlight.has(row.key) && (!this.windows.has(row.key) || this.#stale.has(row.key)));
		if (wanted.length === 0) {
			this.settled = true;
			return;
		}
		const byCap = new Map<number, Range[]>();
		for (const row of wanted) byCap.set(this.capOf(row.key), [...(byCap.get(this.capOf(row.key)) ?? []), row]);
		this.inFlight = new Set([...this.inFlight, ...wanted.map((row) => row.key)]);
		const generation = this.#generation;
		for (const [cap, group] of byCap) {
			const ranges = group.map((row) => [row.from, row.to] as [number, number]);
			this.#reads.windows(this.#id, ranges, cap).then(
				(answer) => {
					if (generation !== this.#generation) return;
					place(() => {
						const windows = new Map(this.windows);
						group.forEach((row, i) => {
							if (answer[i]) windows.set(row.key, answer[i]);
							this.#stale.delete(row.key);
						});
						this.windows = windows;
						this.#land(group);
					});
				},
				(failure) => {
					if (generation !== this.#generation) return;
					this.#land(group);
					this.error = String(failure);
				},
			);
		}
	}

	#land(group: Range[]) {
		const inFlight = new Set(this.inFlight);
		for (const row of group) inFlight.delete(row.key);
		this.inFlight = inFlight;
		this.settled = true;
	}

	/** "More": the row's cap grows and it is read again. */
	more(key: string) {
		this.#caps.set(key, this.capOf(key) + MORE);
		this.#stale.add(key);
	}

	/** A full read (with events) overtakes every earlier read; a partial one
	 * only the earlier partial ones, keeping the events already known. */
	loadOverview(duration: number, full: boolean) {
		const call = ++this.#overviewCalls;
		if (full) {
			this.#fullCall = call;
			this.#lastFull = performance.now();
		}
		const generation = this.#generation;
		this.#reads.overview(this.#id, duration, OVERVIEW_BINS, full).then(
			(answer) => {
				if (generation !== this.#generation || call < this.#fullCall) return;
				if (!full && call < this.#overviewCalls) return;
				this.overview = full ? answer : { ...answer, events: this.overview?.events ?? answer.events };
				this.overviewRead = true;
			},
			(failure) => {
				if (generation !== this.#generation || call < this.#fullCall) return;
				this.overviewRead = true;
				this.error = String(failure);
			},
		);
	}

	/** New messages were saved: at most one refresh per 1.5 s, the events
	 * read again at most every 15 s. `reload` asks for the rows near the view. */
	saved(duration: number, reload: () => void) {
		if (this.#refreshTimer) return;
		const wait = Math.max(0, this.#lastRefresh + REFRESH_GAP - performance.now());
		this.#refreshTimer = setTimeout(() => {
			this.#refreshTimer = null;
			this.#lastRefresh = performance.now();
			for (const key of this.windows.keys()) this.#stale.add(key);
			this.loadOverview(duration, performance.now() - this.#lastFull >= FULL_OVERVIEW_GAP);
			reload();
		}, wait);
	}

	dispose() {
		if (this.#refreshTimer) clearTimeout(this.#refreshTimer);
		this.#refreshTimer = null;
		this.#generation++;
	}
}
