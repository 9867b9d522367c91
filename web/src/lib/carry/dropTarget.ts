// Where a carry would land and what that place takes of it. Pure: the
// carry's runtime asks the page what lies under the pointer (`HitProbe`) and
// these rules decide.
import type { Doc, Put } from '$contract/page_types';

/** A place in the open edit's timeline: the piece index a put goes to and
 * the edit time the insertion line stands at. */
export type Insertion = { index: number; time: number };

/** What lies under the pointer, read from the page. */
export type HitProbe = {
	/** Inside an edit's row: that edit's id. */
	editDrop: number | null;
	/** Inside the library's "new edit" row. */
	newEdit: boolean;
	/** Inside the registered edit timeline while an edit is open: its insertion point there. */
	timeline: Insertion | null;
	/** Inside the clip bar. */
	bar: boolean;
};

/** Never all three empty: no target is `null`. */
export type DropTarget = { edit: number | 'new' | null; timeline: Insertion | null; bar: boolean };

/** The first of: an edit row, the "new edit" row, the edit timeline, the clip bar. */
export function targetOf(probe: HitProbe): DropTarget | null {
	if (probe.editDrop !== null) return { edit: probe.editDrop, timeline: null, bar: false };
	if (probe.newEdit) return { edit: 'new', timeline: null, bar: false };
	if (probe.timeline) return { edit: null, timeline: probe.timeline, bar: false };
	if (probe.bar) return { edit: null, timeline: null, bar: true };
	return null;
}

/** The edit a target puts into: the row's edit, the open edit for its
 * timeline, none for a new edit or the bar. */
export function targetEdit(target: DropTarget, open: Doc | null): number | null {
	if (typeof target.edit === 'number') return target.edit;
	if (target.timeline && open?.kind === 'edit') return open.id;
	return null;
}

/** The carried items the target takes. An edit never takes itself, and a
 * timeline never takes a stretch of an edit's own timeline; a VOD's bar
 * takes no items (it makes clips of the stretches instead). */
export function itemsTaken(target: DropTarget, items: readonly Put[], open: Doc | null): Put[] {
	if (target.edit !== null || target.timeline) {
		const into = targetEdit(target, open);
		return items.filter(
			(item) => !(item.kind === 'clip' && item.id === into) && !(target.timeline && item.kind === 'span'),
		);
	}
	if (target.bar && open?.kind === 'edit') return [...items];
	return [];
}

/** Whether the carry may land on the target: a VOD's bar wants stretches,
 * any other place at least one item it takes. */
export function accepts(
	target: DropTarget | null,
	carry: { items: readonly Put[]; stretches: readonly unknown[] },
	open: Doc | null,
): boolean {
	if (!target) return false;
	if (target.bar && open?.kind !== 'edit') return open?.kind === 'vod' && carry.stretches.length > 0;
	return itemsTaken(target, carry.items, open).length > 0;
}

/** The pointer is at the window's edge: the carry goes out as a system drag. */
export function atWindowEdge(x: number, y: number, width: number, height: number): boolean {
	return x <= 0 || y <= 0 || x >= width - 1 || y >= height - 1;
}

/** Offsets of the cards behind the front one: real ones (`k` from 1) for the
 * second and third items, then up to seven blank ones (`k` from 3), spread
 * over 18 px. */
export function stackOffsets(count: number): { offset: number; blank: boolean }[] {
	const real = Math.min(2, Math.max(0, count - 1));
	const blank = Math.min(7, Math.max(0, count - 3));
	const behind = real + blank;
	if (!behind) return [];
	const step = 18 / behind;
	const cards: { offset: number; blank: boolean }[] = [];
	for (let k = 1; k <= real; k++) cards.push({ offset: k * step, blank: false });
	for (let k = 3; k < 3 + blank; k++) cards.push({ offset: k * step, blank: true });
	return cards;
}

/** Where a stretch lies on the shown timeline, from its scrubber's place and window. */
export function stretchRect(
	start: number,
	end: number,
	scrubber: { left: number; top: number; width: number; height: number; viewStart: number; span: number } | null,
): { left: number; top: number; width: number; height: number } | null {
	if (!scrubber || !(scrubber.span > 0)) return null;
	const from = Math.max(start, scrubber.viewStart);
	const to = Math.min(end, scrubber.viewStart + scrubber.span);
	if (to <= from) return null;
	const x = (t: number) => scrubber.left + ((t - scrubber.viewStart) / scrubber.span) * scrubber.width;
	return { left: x(from), top: scrubber.top, width: x(to) - x(from), height: scrubber.height };
}

/** The insertion point at a time over the timeline's units: the first unit
 * whose middle lies after the time, else the end. */
export function insertionAt(
	time: number,
	units: readonly { start: number; end: number; firstPiece: number }[],
	pieceCount: number,
	length: number,
): Insertion {
	const unit = units.find((each) => (each.start + each.end) / 2 > time);
	return unit ? { index: unit.firstPiece, time: unit.start } : { index: pieceCount, time: length };
}
