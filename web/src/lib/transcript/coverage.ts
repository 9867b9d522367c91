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
 * start, each owning the time up to the next. (The chat column, which cuts
 * silences into minutes, is not built.) */
export function windowPlan(lines: TranscriptLine[], gaps: PlannedSpan[]): TranscriptWindow[] {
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
	return items.map((item, index) => {
		const to = items[index + 1]?.start ?? FAR;
		return { key: `${item.key} to ${to}`, line: item.line, gap: item.gap, from: item.start, to };
	});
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
