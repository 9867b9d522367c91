// Speaker heads over runs of lines by one speaker, who they name, how tall
// headings are, and the headings pinned at the top of the scrolled transcript.

import { castColor, castIndex, castLabel, isTts, type CastMember } from '$lib/annotations/cast';

export type HeadRow = { line: { start: number; end: number; speaker?: string } | null; divided: boolean };
export type SpeakerHead = { name: string; start: number; unknown?: true };

const RUN_GAP = 20;

export const anySpeaker = (lines: { speaker?: string }[]) => lines.some((l) => (l.speaker ?? '').trim() !== '');

/** One entry per row: a head where a run of one speaker begins, else null. */
export function speakerHeads(
	rows: HeadRow[],
	nameOf: (speaker: string) => string,
	showUnknown: boolean,
): (SpeakerHead | null)[] {
	let previous: { key: string; end: number } | null = null;
	return rows.map((row) => {
		const speaker = row.line?.speaker?.trim() ?? '';
		if (!row.line || (!speaker && !showUnknown)) {
			previous = null;
			return null;
		}
		const name = speaker ? nameOf(speaker).trim() : 'Unknown';
		const key = speaker ? name.toLowerCase() || ' ' : '';
		const { start } = row.line;
		const end = Math.max(start, row.line.end ?? start);
		const repeats =
			previous !== null && !row.divided && previous.key === key && start - previous.end <= RUN_GAP;
		previous = { key, end };
		if (repeats) return null;
		return speaker ? { name, start } : { name, start, unknown: true };
	});
}

/** The person a head names: the cast member matching its name (none for an
 * unknown speaker), the name shown, the member's colour, and whether the
 * name opens the member's card (never a text-to-speech voice's). */
export function headPerson(
	cast: readonly CastMember[],
	head: SpeakerHead,
): { member: CastMember | null; name: string; color: string | null; card: boolean } {
	if (head.unknown) return { member: null, name: head.name, color: null, card: false };
	const at = castIndex(cast, head.name);
	const member = at >= 0 ? cast[at] : null;
	return { member, name: castLabel(member, head.name), color: castColor(cast, head.name), card: !!member && !isTts(member) };
}

/** Heights of the rows' chapter dividers and speaker heads as measured,
 * with the averages of those measured standing in for rows not built yet. */
export class HeadingSizes {
	#dividers = new Map<string, { count: number; height: number }>();
	#heads = new Map<string, number>();
	#dividerSum = { count: 0, height: 0 };
	#headSum = { count: 0, height: 0 };

	/** Per divider, and per head. */
	get divider(): number {
		return this.#dividerSum.count ? this.#dividerSum.height / this.#dividerSum.count : 44;
	}
	get head(): number {
		return this.#headSum.count ? this.#headSum.height / this.#headSum.count : 30;
	}
	/** The height of a row's `count` dividers. */
	dividersOf(key: string, count: number): number {
		const seen = this.#dividers.get(key);
		return seen && seen.count === count ? seen.height : count * this.divider;
	}
	headOf(key: string): number {
		return this.#heads.get(key) ?? this.head;
	}
	/** Notes a built row's measures (null where it has none); whether anything changed. */
	note(key: string, dividers: { count: number; height: number } | null, head: number | null): boolean {
		let changed = false;
		const oldDividers = this.#dividers.get(key);
		if (dividers && dividers.count > 0) {
			if (!oldDividers || oldDividers.count !== dividers.count || Math.abs(oldDividers.height - dividers.height) >= 0.5) {
				if (oldDividers) this.#add(this.#dividerSum, oldDividers, -1);
				this.#dividers.set(key, dividers);
				this.#add(this.#dividerSum, dividers, 1);
				changed = true;
			}
		}
		const oldHead = this.#heads.get(key);
		if (head !== null && (oldHead === undefined || Math.abs(oldHead - head) >= 0.5)) {
			if (oldHead !== undefined) this.#add(this.#headSum, { count: 1, height: oldHead }, -1);
			this.#heads.set(key, head);
			this.#add(this.#headSum, { count: 1, height: head }, 1);
			changed = true;
		}
		return changed;
	}
	clear() {
		this.#dividers.clear();
		this.#heads.clear();
		this.#dividerSum = { count: 0, height: 0 };
		this.#headSum = { count: 0, height: 0 };
	}
	#add(sum: { count: number; height: number }, entry: { count: number; height: number }, sign: 1 | -1) {
		sum.count += sign * entry.count;
		sum.height += sign * entry.height;
	}
}

export type ChapterRow = { row: number; height: number };
export type SpeakerSpan = { row: number; end: number; height: number };

/** What is pinned at list position y: the chapter row shown (or -1) moved up
 * by `chapterOffset`, the speaker span shown (or -1) moved down by
 * `speakerOffset`, and the band's height. `top(r)` is row r's position. */
export function pinnedAt(
	y: number,
	top: (row: number) => number,
	chapters: ChapterRow[],
	spans: SpeakerSpan[],
): { chapter: number; span: number; chapterOffset: number; speakerOffset: number; height: number } {
	let a = -1;
	for (let i = 0; i < chapters.length; i++) if (top(chapters[i].row) < y) a = i;
	const c = a >= 0 ? chapters[a].height : 0;
	const next = chapters[a + 1];
	const l = next ? top(next.row) : Infinity;
	const u = y + c;
	const aRow = a >= 0 ? chapters[a].row : -1;
	const spanTop = (s: SpeakerSpan) => top(s.row) + (s.row === aRow ? c : 0);
	let f = -1;
	for (let i = 0; i < spans.length; i++) {
		if (spanTop(spans[i]) < u && (!next || spans[i].row < next.row)) f = i;
	}
	if (f >= 0 && !(spanTop(spans[f]) < u)) f--;
	if (f >= 0) {
		const s = spans[f];
		const end = top(s.end);
		if (s.row < aRow || (end <= u && end < l)) f = -1;
	}
	if (a < 0 && f < 0) return { chapter: -1, span: -1, chapterOffset: 0, speakerOffset: 0, height: 0 };
	const p = f >= 0 ? spans[f].height : 0;
	const m = Math.min(0, l - y - c - p);
	const h = f >= 0 ? Math.min(c + m, top(spans[f].end) - y - p) : 0;
	const height = Math.max(0, a >= 0 ? c + m : 0, f >= 0 ? h + p : 0);
	return { chapter: a >= 0 ? chapters[a].row : -1, span: f >= 0 ? spans[f].row : -1, chapterOffset: m, speakerOffset: h, height };
}

/** How much of the pinned band would cover row r were it scrolled to: none
 * when the row opens a chapter itself; else the last chapter's dividers at
 * or before it, plus the head of a speaker run the row lies strictly inside. */
export function pinnedHeightAt(r: number, chapters: ChapterRow[], spans: SpeakerSpan[]): number {
	if (chapters.some((chapter) => chapter.row === r)) return 0;
	let chapter = 0;
	for (const c of chapters) if (c.row <= r) chapter = c.height;
	const span = spans.find((s) => s.row < r && r < s.end);
	return chapter + (span?.height ?? 0);
}
