// The rows of the chapters and highlights pane, made from the marks store's
// chapters and highlights: chapters with their ends, highlights grouped
// under the chapter they fall in, the flat list with collapsed chapters left
// out, the chapter and highlights at a time, and the list's keyboard moves.
// Pure functions; the pane and the timeline share them.
import type { MarkRecord } from '$contract/page_types';
import { SAME_TIME } from '$lib/time/frames';
import { clockText } from '$lib/text/text';

type Ordered = Pick<MarkRecord, 'id' | 'start' | 'end'>;

export type ChapterRow = {
	kind: 'chapter';
	id: number;
	start: number;
	end: number | null;
	title: string;
	icon: string | null;
};

export type HighlightRow = {
	kind: 'highlight';
	id: number;
	start: number;
	end: number | null;
	title: string;
	category: string | null;
	why: string | null;
	cast: string[];
};

export type MarkRow = ChapterRow | HighlightRow;

/** The highlights of one chapter; the leading group (no chapter) holds
 * those before the first chapter. */
export type HighlightGroup = { chapter: ChapterRow | null; highlights: HighlightRow[] };

export const UNTITLED_CHAPTER = 'Untitled chapter';

/** By start, then by end (the start when there is none), then by id. */
export function markOrder(a: Ordered, b: Ordered): number {
	return a.start - b.start || (a.end ?? a.start) - (b.end ?? b.start) || a.id - b.id;
}

const trimmed = (text: string | null | undefined) => (text ?? '').trim();

/** Each chapter ends where the next begins; the last at the length, or
 * nowhere when the length is unknown. */
export function chapterRows(marks: readonly MarkRecord[], length: number | null): ChapterRow[] {
	const chapters = marks.filter((mark) => mark.kind === 'chapter').sort(markOrder);
	return chapters.map((mark, i) => ({
		kind: 'chapter',
		id: mark.id,
		start: mark.start,
		end: chapters[i + 1]?.start ?? (length && length > 0 ? length : null),
		title: trimmed(mark.text) || UNTITLED_CHAPTER,
		icon: mark.icon,
	}));
}

export function highlightRows(marks: readonly MarkRecord[]): HighlightRow[] {
	return marks
		.filter((mark) => mark.kind === 'highlight')
		.sort(markOrder)
		.map((mark) => ({
			kind: 'highlight',
			id: mark.id,
			start: mark.start,
			end: mark.end,
			title: trimmed(mark.text) || 'Highlight',
			category: mark.category,
			why: trimmed(mark.note) || null,
			cast: mark.cast ?? [],
		}));
}

/** The index of the last chapter starting at or before t, or -1; the
 * chapters in order of their starts, as chapterRows gives them. */
export function chapterIndexAt(chapters: readonly { start: number }[], t: number): number {
	let [low, high] = [0, chapters.length];
	while (low < high) {
		const middle = (low + high) >> 1;
		if (chapters[middle].start <= t + SAME_TIME) low = middle + 1;
		else high = middle;
	}
	return low - 1;
}

export function groupHighlights(chapters: ChapterRow[], highlights: HighlightRow[]): HighlightGroup[] {
	const groups: HighlightGroup[] = chapters.map((chapter) => ({ chapter, highlights: [] }));
	const leading: HighlightRow[] = [];
	for (const highlight of highlights) {
		const at = chapterIndexAt(chapters, highlight.start);
		(at < 0 ? leading : groups[at].highlights).push(highlight);
	}
	return leading.length ? [{ chapter: null, highlights: leading }, ...groups] : groups;
}

export function groupKey(group: HighlightGroup): number {
	return group.chapter?.id ?? -1;
}

/** The rows in reading order, the highlights of collapsed groups left out. */
export function flattenGroups(groups: HighlightGroup[], collapsed: ReadonlySet<number>): MarkRow[] {
	const rows: MarkRow[] = [];
	for (const group of groups) {
		if (group.chapter) rows.push(group.chapter);
		if (!collapsed.has(groupKey(group))) rows.push(...group.highlights);
	}
	return rows;
}

/** A highlight has more to show when it has a reason, people or a category. */
export function hasDetails(row: MarkRow): boolean {
	return row.kind === 'highlight' && (row.why !== null || row.cast.length > 0 || row.category !== null);
}

/** The highlights with an end that hold t. */
export function highlightsAt(highlights: readonly HighlightRow[], t: number): number[] {
	return highlights.filter((h) => h.end !== null && h.start <= t + SAME_TIME && t < h.end).map((h) => h.id);
}

/** "12 s" under a minute (never under 1 s), else the clock; empty without a
 * real end. */
export function lengthText(start: number, end: number | null): string {
	if (end === null || !(end > start)) return '';
	const seconds = Math.round(end - start);
	return seconds < 60 ? `${Math.max(1, seconds)} s` : clockText(seconds);
}

/** The row the arrow, Home and End keys move to; none for other keys. */
export function listKeyIndex(index: number, count: number, key: string): number | null {
	if (count === 0) return null;
	switch (key) {
		case 'ArrowUp':
			return Math.max(0, index - 1);
		case 'ArrowDown':
			return Math.min(count - 1, index + 1);
		case 'Home':
			return 0;
		case 'End':
			return count - 1;
		default:
			return null;
	}
}

export type TreeKeyAction = { toggle: MarkRow } | { focus: number } | null;

/** Right opens a closed row with children, Left closes an open one or goes
 * from a highlight up to its chapter. */
export function treeKeyAction(
	rows: readonly MarkRow[],
	index: number,
	key: string,
	isOpen: (row: MarkRow) => boolean,
	hasChildren: (row: MarkRow) => boolean,
): TreeKeyAction {
	const row = rows[index];
	if (!row) return null;
	if (key === 'ArrowRight') return hasChildren(row) && !isOpen(row) ? { toggle: row } : null;
	if (key !== 'ArrowLeft') return null;
	if (hasChildren(row) && isOpen(row)) return { toggle: row };
	if (row.kind === 'chapter') return null;
	for (let i = index - 1; i >= 0; i--) if (rows[i].kind === 'chapter') return { focus: i };
	return null;
}
