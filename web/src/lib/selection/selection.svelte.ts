// Picking several things at once: stretches and clips on the timeline and
// the clip bar, VODs and edits in the library. Both picks are one class, an
// ordered set of items with an anchor; they exclude each other and the mark
// store's time selection: starting a real pick in one place lets go of the
// others.
import { currentPlatform, type Platform } from '$lib/platform';
import { SAME_TIME } from '$lib/time/frames';
import { joinAnd } from '$lib/text/text';

export type TimelineItem = { kind: 'segment'; start: number; end: number } | { kind: 'clip'; id: number };
export type LibraryItem = { kind: 'vod'; id: number } | { kind: 'edit'; id: number };

export type ClickMode = 'plain' | 'toggle' | 'range' | 'addRange';

export class Selection<T> {
	items = $state<T[]>([]);
	anchor = $state<T | null>(null);
	#same: (a: T, b: T) => boolean;
	#onPick: () => void;
	#boxBase: T[] = [];
	#followed: () => T | null = () => null;

	constructor(same: (a: T, b: T) => boolean, onPick: () => void) {
		this.#same = same;
		this.#onPick = onPick;
	}

	get size(): number {
		return this.items.length;
	}

	/** Picking: not empty, and not just the item the user has open. */
	get picking(): boolean {
		return this.#isPicking(this.items);
	}

	follow(followed: () => T | null) {
		this.#followed = followed;
	}

	/** The open item changed. Closing the open row keeps a real pick. */
	opened(previous: T | null, next: T | null) {
		if (previous !== null && next !== null && this.#same(previous, next)) return;
		// Judged against the row being closed: by now the followed item may
		// already be none.
		const justClosed = previous !== null && this.items.length === 1 && this.#same(this.items[0], previous);
		if (next === null && this.picking && !justClosed) return;
		if (next === null) this.#store([], null);
		else this.#store([next], next);
	}

	click(item: T, mode: ClickMode, ordered: T[]) {
		if (mode === 'plain') return this.#store([item], item);
		if (mode === 'toggle') {
			const next = this.has(item) ? this.items.filter((i) => !this.#same(i, item)) : [...this.items, item];
			return this.#store(next, item);
		}
		const range = this.#range(item, this.anchor ?? item, ordered);
		if (!range) return;
		const anchor = this.anchor ?? item;
		if (mode === 'range') this.#store(range, anchor);
		else this.#store([...this.items, ...range.filter((i) => !this.has(i))], anchor);
	}

	/** Moves from `item` by `delta` places in the shown order; with `extend`
	 * the pick runs from the anchor to the new place. */
	step(item: T, delta: number, extend: boolean, ordered: T[]): T | null {
		const at = this.#indexIn(item, ordered);
		const target = at < 0 ? undefined : ordered[at + delta];
		if (target === undefined) return null;
		if (!extend) {
			this.#store([target], target);
		} else {
			const anchor = this.anchor ?? item;
			this.#store(this.#range(target, anchor, ordered) ?? [target], anchor);
		}
		return target;
	}

	has(item: T): boolean {
		return this.items.some((i) => this.#same(i, item));
	}

	/** The 1-based place in picking order, when two or more are picked. */
	number(item: T): number | null {
		if (this.items.length < 2) return null;
		const at = this.items.findIndex((i) => this.#same(i, item));
		return at < 0 ? null : at + 1;
	}

	set(list: T[]) {
		this.#store([...list], list.at(-1) ?? null);
	}

	add(list: T[]) {
		const fresh = list.filter((item, i) => !this.has(item) && list.findIndex((o) => this.#same(o, item)) === i);
		if (fresh.length) this.#store([...this.items, ...fresh], this.anchor);
	}

	beginBox() {
		this.#boxBase = [...this.items];
	}

	boxed(hits: T[], adding: boolean) {
		const base = adding ? this.#boxBase : [];
		const next = [...base, ...hits.filter((hit) => !base.some((b) => this.#same(b, hit)))];
		this.#store(next, next.at(-1) ?? null);
	}

	only(item: T) {
		if (this.items.length === 1 && this.#same(this.items[0], item)) this.clear();
		else this.#store([item], item);
	}

	/** Drops items that are gone; runs no cross-pick. */
	keep(predicate: (item: T) => boolean) {
		this.items = this.items.filter(predicate);
		if (this.anchor !== null && !predicate(this.anchor)) this.anchor = null;
	}

	/** Back to the open item alone, or empty; runs no cross-pick. */
	clear() {
		const followed = this.#followed();
		this.items = followed === null ? [] : [followed];
		this.anchor = followed;
	}

	#isPicking(items: T[]): boolean {
		if (!items.length) return false;
		const followed = this.#followed();
		return !(items.length === 1 && followed !== null && this.#same(items[0], followed));
	}

	#store(items: T[], anchor: T | null) {
		if (this.#isPicking(items)) this.#onPick();
		this.items = items;
		this.anchor = anchor;
	}

	#indexIn(item: T, ordered: T[]): number {
		return ordered.findIndex((o) => this.#same(o, item));
	}

	/** The shown slice from the anchor to the item, both included; the item
	 * alone when the anchor isn't shown; none when the item isn't. */
	#range(item: T, anchor: T, ordered: T[]): T[] | null {
		const to = this.#indexIn(item, ordered);
		if (to < 0) return null;
		const from = this.#indexIn(anchor, ordered);
		if (from < 0) return [item];
		return ordered.slice(Math.min(from, to), Math.max(from, to) + 1);
	}
}

export function sameTimelineItem(a: TimelineItem, b: TimelineItem): boolean {
	if (a.kind === 'clip' || b.kind === 'clip') return a.kind === b.kind && (a as { id: number }).id === (b as { id: number }).id;
	return Math.abs(a.start - b.start) < SAME_TIME && Math.abs(a.end - b.end) < SAME_TIME;
}

export function sameLibraryItem(a: LibraryItem, b: LibraryItem): boolean {
	return a.kind === b.kind && a.id === b.id;
}

const pickStartListeners = new Set<() => void>();
const deselectListeners = new Set<() => void>();

export const timelinePick: Selection<TimelineItem> = new Selection(sameTimelineItem, () => {
	libraryPick.clear();
	for (const listener of [...pickStartListeners]) listener();
});

export const libraryPick: Selection<LibraryItem> = new Selection(sameLibraryItem, () => {
	timelinePick.clear();
	for (const listener of [...pickStartListeners]) listener();
});

/** Runs when a real pick starts anywhere (the mark store drops its own selection). */
export function onPickStart(listener: () => void): () => void {
	pickStartListeners.add(listener);
	return () => pickStartListeners.delete(listener);
}

export function onDeselect(listener: () => void): () => void {
	deselectListeners.add(listener);
	return () => deselectListeners.delete(listener);
}

export function deselectAll() {
	clearPicks();
	for (const listener of [...deselectListeners]) listener();
}

/** Clears both picks without telling anyone. */
export function clearPicks() {
	timelinePick.clear();
	libraryPick.clear();
}

type Held = Pick<MouseEvent, 'ctrlKey' | 'metaKey' | 'shiftKey'>;

function commandHeld(event: Held, platform: Platform): boolean {
	return platform === 'macos' ? event.metaKey : event.ctrlKey;
}

export function clickMode(event: Held, platform: Platform = currentPlatform()): ClickMode {
	const command = commandHeld(event, platform);
	if (command && event.shiftKey) return 'addRange';
	if (event.shiftKey) return 'range';
	return command ? 'toggle' : 'plain';
}

/** Command or Shift held: the timeline's test. */
export function extending(event: Held, platform: Platform = currentPlatform()): boolean {
	return commandHeld(event, platform) || event.shiftKey;
}

/** "2 VODs and 1 edit": counts of 0 are left out. */
export function countPhrase(pairs: [number, string, string][]): string {
	return joinAnd(pairs.filter(([count]) => count !== 0).map(([count, one, many]) => `${count} ${count === 1 ? one : many}`));
}

export type Box = { left: number; top: number; right: number; bottom: number };

/** Touching edges do not overlap. */
export function rectsOverlap(a: Box, b: Box): boolean {
	return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}
