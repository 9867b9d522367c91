// Which parts of a VOD are transcribed, which untranscribed parts somebody
// already asked for, and the rows (windows of time) the transcript shows.
import type { Stretch, TranscriptLine } from '$contract/page_types';

/** Spans closer than this are one. */
const TOLERANCE = 0.5;
export const FAR = 1e12;

type Span = { start: number; end: number };
export type PlannedSpan = { start: number; end: number | null; request: Stretch | null };
export type TranscriptWindow = {
	key: string;
	line: TranscriptLine | null;
	gap: PlannedSpan | null;
	from: number;
	to: number;
};

type StretchLike = Pick<Stretch, 'start' | 'end' | 'status' | 'reached'>;

/** The covered spans of the stretches, merged. */
export function coverage(stretches: StretchLike[]): Span[] {
	const spans: Span[] = [];
	for (const s of stretches) {
		const end = s.status === 'done' ? (s.end ?? Infinity) : s.reached;
		if (end != null && end > s.start) spans.push({ start: s.start, end });
	}
	spans.sort((a, b) => a.start - b.start);
	const merged: Span[] = [];
	for (const span of spans) {
		const last = merged.at(-1);
		if (last && span.start <= last.end + TOLERANCE) last.end = Math.max(last.end, span.end);
		else merged.push({ ...span });
	}
	return merged;
}

/** The untranscribed parts, split by whether an unfinished stretch covers them. */
export function transcribePlan<S extends StretchLike>(stretches: S[], duration: number | null): PlannedSpan[] {
	const limit = duration != null && duration > 0 ? duration : Infinity;
	const gaps: Span[] = [];
	let cursor = 0;
	for (const span of coverage(stretches)) {
		if (span.start > cursor + TOLERANCE) gaps.push({ start: cursor, end: Math.min(span.start, limit) });
		cursor = Math.max(cursor, span.end);
	}
	if (cursor < limit - TOLERANCE) gaps.push({ start: cursor, end: limit });
	const requests = stretches
		.filter((s) => s.status !== 'done')
		.map((s) => ({ stretch: s, begin: Math.max(s.start, s.reached ?? s.start), end: s.end ?? Infinity }))
		.sort((a, b) => a.begin - b.begin);
	const plan: PlannedSpan[] = [];
	const push = (start: number, end: number, request: S | null) =>
		plan.push({ start, end: end >= limit ? null : end, request: request as Stretch | null });
	for (const gap of gaps) {
		if (gap.end <= gap.start) continue;
		let at = gap.start;
		for (const r of requests) {
			const from = Math.max(r.begin, at);
			const to = Math.min(r.end, gap.end);
			if (to - from <= TOLERANCE) continue;
			if (from > at + TOLERANCE) push(at, from, null);
			push(from - at <= TOLERANCE ? at : from, to, r.stretch);
			at = to;
		}
		if (gap.end - at > TOLERANCE) push(at, gap.end, null);
	}
	return plan;
}

/** The plan as the transcript shows it: nothing for an untouched VOD. */
export function gapsToShow(
	stretches: Stretch[],
	duration: number | null,
	transcribed: string,
	lineCount: number,
): PlannedSpan[] {
	const plan = transcribePlan(stretches, duration);
	if (lineCount === 0 && transcribed === 'none' && !plan.some((span) => span.request)) return [];
	return plan;
}

/** The rows of the transcript: lines and untranscribed parts in order of
 * start, each owning the time up to the next. With the chat column
 * (`minutesOf`: the VOD's length), time where nothing is said is cut into
 * minutes, so that chat written then has rows of its own. */
export function windowPlan(lines: TranscriptLine[], gaps: PlannedSpan[], minutesOf?: number | null): TranscriptWindow[] {
	type Item = { start: number; line: TranscriptLine | null; gap: PlannedSpan | null; key: string };
	const items: Item[] = [];
	const seen = new Map<number, number>();
	for (const line of lines) {
		const n = seen.get(line.start) ?? 0;
		seen.set(line.start, n + 1);
		items.push({ start: line.start, line, gap: null, key: n ? `line ${line.start} #${n}` : `line ${line.start}` });
	}
	for (const gap of gaps) items.push({ start: gap.start, line: null, gap, key: `gap ${gap.start}` });
	// Stable: a line comes before a gap with the same start.
	items.sort((a, b) => a.start - b.start || (a.line ? 0 : 1) - (b.line ? 0 : 1));
	if (minutesOf === undefined) {
		return items.map((item, index) => {
			const to = items[index + 1]?.start ?? FAR;
			return { key: `${item.key} to ${to}`, line: item.line, gap: item.gap, from: item.start, to };
		});
	}

	const windows: TranscriptWindow[] = [];
	const push = (key: string, item: Item | null, from: number, to: number) =>
		windows.push({ key: `${key} to ${to}`, line: item?.line ?? null, gap: item?.gap ?? null, from, to });
	/** Minutes first..last; the first may start earlier, the last ends at `end`. */
	const minutes = (first: number, last: number, end: number, from = first * 60) => {
		for (let n = first; n <= last; n++) push(`minute ${n}`, null, n === first ? from : n * 60, n === last ? end : (n + 1) * 60);
	};
	const count = Math.ceil((minutesOf ?? 0) / 60);
	if (items.length === 0) {
		if (count > 0) minutes(0, count - 1, FAR, -FAR);
		return windows;
	}
	const first = items[0].start;
	if (first <= 60) push('before', null, -FAR, first);
	else minutes(0, Math.ceil(first / 60) - 1, first, -FAR);
	items.forEach((item, index) => {
		const minute = Math.floor(item.start / 60);
		const next = items[index + 1];
		if (next && (next.start - item.start <= 60 || Math.floor(next.start / 60) === minute)) {
			push(item.key, item, item.start, next.start);
		} else if (next) {
			push(item.key, item, item.start, (minute + 1) * 60);
			minutes(minute + 1, Math.ceil(next.start / 60) - 1, next.start);
		} else if (minute + 1 <= count - 1) {
			push(item.key, item, item.start, (minute + 1) * 60);
			minutes(minute + 1, count - 1, FAR);
		} else push(item.key, item, item.start, FAR);
	});
	return windows;
}

/** The last line starting at or before `time`, or the next when strictly nearer. */
export function nearestLine(lines: { start: number }[], time: number): number {
	if (lines.length === 0) return -1;
	let low = 0;
	let high = lines.length - 1;
	let found = 0;
	while (low <= high) {
		const mid = (low + high) >> 1;
		if (lines[mid].start <= time) {
			found = mid;
			low = mid + 1;
		} else high = mid - 1;
	}
	const next = lines[found + 1];
	if (next && lines[found].start <= time && next.start - time < time - lines[found].start) return found + 1;
	return found;
}

/** From the earlier line's start to the later line's end (a line without an
 * end ends where the next begins, the last 5 s after its start), cut at `limit`. */
export function spanOfLines(lines: TranscriptLine[], a: number, b: number, limit: number | null) {
	const first = Math.min(a, b);
	const last = Math.max(a, b);
	const start = lines[first].start;
	const line = lines[last];
	let end = line.end > line.start ? line.end : (lines[last + 1]?.start ?? line.start + 5);
	if (limit != null && limit > start) end = Math.min(end, limit);
	return { start, end };
}

/** The first and last indexes of the lines starting between `a` and `b`
 * (in either order), or null when none does. */
export function linesWithin(lines: { start: number }[], a: number, b: number): [number, number] | null {
	const low = Math.min(a, b);
	const high = Math.max(a, b);
	let first = -1;
	let last = -1;
	for (let i = 0; i < lines.length; i++) {
		if (lines[i].start < low || lines[i].start > high) continue;
		if (first < 0) first = i;
		last = i;
	}
	return first < 0 ? null : [first, last];
}

/** How much of equal-bin `levels` over `duration` lies in [from, to]: each
 * bin's level times the part of the bin inside. */
export function levelSum(levels: number[], duration: number, from: number, to: number): number {
	if (!levels.length || !(duration > 0)) return 0;
	const low = Math.max(0, from);
	const high = Math.min(duration, to);
	const size = duration / levels.length;
	let sum = 0;
	for (let i = Math.max(0, Math.floor(low / size)); i < levels.length && i * size < high; i++) {
		const inside = Math.min(high, (i + 1) * size) - Math.max(low, i * size);
		if (inside > 0) sum += levels[i] * (inside / size);
	}
	return sum;
}

/** Status labels of a stretch as the untranscribed rows show them. */
export const stretchStatusLabel: Record<string, string> = {
	queued: 'Waiting to download',
	downloading: 'Downloading',
	ready: 'Waiting to transcribe',
	transcribing: 'Transcribing',
	paused: 'Paused',
	error: 'Failed',
	done: '',
	none: '',
};

export type RangeChoiceKey = '300' | '900' | '3600' | 'end' | 'whole';
/** A choice of the transcribe menu: its range, `end` null for "to the end". */
export type RangeChoice = { key: RangeChoiceKey; label: string; start: number; end: number | null };

const CHOICES: { key: RangeChoiceKey; label: string; length: number | null; fromStart?: boolean }[] = [
	{ key: '300', label: '5 min', length: 300 },
	{ key: '900', label: '15 min', length: 900 },
	{ key: '3600', label: '1 hour', length: 3600 },
	{ key: 'end', label: 'to the end', length: null },
	{ key: 'whole', label: 'the whole VOD', length: null, fromStart: true },
];

/** The transcribe menu's choices from `at`: a range that would reach the
 * end runs to the end, and a choice is left out when a later one gives the
 * same range. */
export function rangeChoices(at: number, duration: number | null): RangeChoice[] {
	const known = duration != null && Number.isFinite(duration) && duration > 0;
	const from = Math.max(0, at);
	const all = CHOICES.map(({ key, label, length, fromStart }): RangeChoice => {
		const start = fromStart ? 0 : from;
		const end = length === null || (known && start + length >= (duration as number)) ? null : start + length;
		return { key, label, start, end };
	});
	return all.filter((choice, i) => !all.slice(i + 1).some((later) => later.start === choice.start && later.end === choice.end));
}
