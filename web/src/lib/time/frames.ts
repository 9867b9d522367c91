// Seconds and frames, cut points and stretches, pieces with struck ranges,
// waveform bins and timeline ticks: small pure functions that the timeline,
// the marks, the players, the edit view and the drag-out code share. Times
// are seconds as doubles; a frame rate of 30 is assumed until a player
// reports one.

/** Two times closer than this are the same time. */
export const SAME_TIME = 0.000001;

/** The frame rate assumed while a player has reported none. */
export const DEFAULT_FPS = 30;

/** A reported frame rate, or null when it is unknown: 0, negative or not a
 * finite number says nothing. */
export function knownFps(fps: number | null | undefined): number | null {
	return typeof fps === 'number' && Number.isFinite(fps) && fps > 0 ? fps : null;
}

/** A frame rate to count frames with: the known one, else 30. */
export function usableFps(fps: number | null | undefined): number {
	return knownFps(fps) ?? DEFAULT_FPS;
}

export type Stretch = { start: number; end: number };
export type Piece = { vod_id: number; start: number; end: number; struck: [number, number][] };

/** The frame that holds time t. The small guard absorbs a product such as
 * 29 / 25 × 25 that lands just under a whole number in double precision. */
export function frameIndex(t: number, fps: number): number {
	return Math.floor(t * fps + 0.001);
}

export function nearestFrame(t: number, fps: number): number {
	return Math.round(t * fps);
}

/** The start of the frame that holds t. */
export function frameStart(t: number, fps: number): number {
	return Math.max(0, frameIndex(t, fps) / fps);
}

/** A quarter frame into the frame `steps` frames away from the one holding t:
 * safely inside it, whatever rounding the player does. */
export function frameInto(t: number, steps: number, fps: number): number {
	return Math.max(0, (frameIndex(t, fps) + steps + 0.25) / fps);
}

/** Where to seek so that the frame starting at t is the one shown. */
export function seekPoint(t: number, fps: number, length: number): number {
	return Math.min(length, t + 0.25 / fps);
}

/** For an end edge, the last frame inside a stretch that ends at t. */
export function edgeFrame(edge: 'start' | 'end', t: number, fps: number): number {
	return edge === 'end' ? frameStart(Math.max(0, t - 1 / fps), fps) : t;
}

export function stepFrames(t: number, steps: number, fps: number, length: number): number {
	return Math.min(length, Math.max(0, (nearestFrame(t, fps) + steps) / fps));
}

const MIN_PIECE = 0.5;

/** Moves one edge of a piece by whole frames, keeping it at least half a
 * second long and its end at most `max` (the VOD's end). */
export function nudgePieceEdge(
	range: { start: number; end: number; max?: number },
	side: 'start' | 'end',
	steps: number,
	fps: number,
): { start: number; end: number } {
	const onFrame = (x: number) => Math.round(x * fps) / fps;
	const max = range.max ?? Infinity;
	if (side === 'start') {
		return { start: Math.min(range.end - MIN_PIECE, Math.max(0, onFrame(range.start + steps / fps))), end: range.end };
	}
	return { start: range.start, end: Math.max(range.start + MIN_PIECE, Math.min(max, onFrame(range.end + steps / fps))) };
}

/** The stretches between cut points; points outside (0, length) and repeats
 * make no empty stretches. */
export function cutSegments(points: number[], length: number): Stretch[] {
	const inside = points.filter((p) => p > 0 && p < length).sort((a, b) => a - b);
	const edges = [0, ...inside, length];
	const out: Stretch[] = [];
	for (let i = 1; i < edges.length; i++) if (edges[i] > edges[i - 1]) out.push({ start: edges[i - 1], end: edges[i] });
	return out;
}

/** The stretch that holds t; at or past the end, the last one. */
export function segmentAt(points: number[], length: number, t: number): Stretch | null {
	const segments = cutSegments(points, length);
	const found = segments.find((s) => s.start <= t && t < s.end);
	if (found) return found;
	return t >= length && segments.length ? segments[segments.length - 1] : null;
}

/** Slivers shorter than this are not worth playing. */
const MIN_KEPT = 0.04;

/** The parts of [start, end] that no struck pair covers. */
export function keptRanges(start: number, end: number, struck: [number, number][]): [number, number][] {
	const pairs = struck.filter(([s, e]) => e > s).sort((a, b) => a[0] - b[0]);
	const kept: [number, number][] = [];
	let cursor = start;
	for (const [s, e] of pairs) {
		if (cursor >= end) break;
		if (s > cursor) kept.push([cursor, Math.min(s, end)]);
		cursor = Math.max(cursor, e);
	}
	if (cursor < end) kept.push([cursor, end]);
	return kept.filter(([s, e]) => e - s >= MIN_KEPT);
}

export function keptLength(piece: Piece): number {
	return keptRanges(piece.start, piece.end, piece.struck).reduce((sum, [s, e]) => sum + (e - s), 0);
}

/** The VOD stretch that the edit time `from` falls in, cut at the end of the
 * kept range it starts in; null past the edit's end. */
export function editToVod(
	pieces: Piece[],
	from: number,
	to: number,
): { vodId: number; start: number; end: number } | null {
	let r = 0;
	for (const piece of pieces) {
		for (const [s, e] of keptRanges(piece.start, piece.end, piece.struck)) {
			if (from < r + (e - s) - SAME_TIME) {
				const start = s + Math.max(0, from - r);
				return { vodId: piece.vod_id, start, end: Math.min(e, start + to - from) };
			}
			r += e - s;
		}
	}
	return null;
}

/** The line with start ≤ t < end in lines sorted by start. */
export function lineAt<L extends { start: number; end: number }>(lines: L[], t: number): L | null {
	let low = 0;
	let high = lines.length - 1;
	while (low <= high) {
		const mid = (low + high) >> 1;
		const line = lines[mid];
		if (t < line.start) high = mid - 1;
		else if (t >= line.end) low = mid + 1;
		else return line;
	}
	return null;
}

/** A transcription request as the gaps need it. */
export type Request = { start: number; end: number | null; status: string; reached?: number | null };

const MIN_GAP = 0.1;

/** The parts of a VOD that no transcription request covers yet. A finished
 * or running request covers its whole span; any other covers what it
 * reached. */
export function untranscribedGaps(requests: Request[], length: number): Stretch[] {
	const spans = requests
		.map((r) => {
			const whole = r.status === 'done' || r.status === 'ready' || r.status === 'transcribing';
			const end = whole ? (r.end ?? length) : (r.reached ?? r.start);
			return { start: r.start, end };
		})
		.filter((s) => s.end > s.start)
		.sort((a, b) => a.start - b.start);
	const gaps: Stretch[] = [];
	let cursor = 0;
	for (const span of spans) {
		if (span.start >= cursor + MIN_GAP) gaps.push({ start: cursor, end: span.start });
		cursor = Math.max(cursor, span.end);
	}
	if (length - cursor >= MIN_GAP) gaps.push({ start: cursor, end: length });
	return gaps;
}

const PEAKS_PER_SECOND = 10;

/** `count` levels from 0 to 1 over a window of `span` seconds of peaks; each
 * bin is the loudest peak it covers and reads at least one. */
export function waveformBins(peaks: ArrayLike<number>, span: number, count: number): number[] {
	const bins = new Array<number>(Math.max(0, count)).fill(0);
	if (!peaks.length || !(span > 0)) return bins;
	const k = (span * PEAKS_PER_SECOND) / count;
	for (let t = 0; t < bins.length; t++) {
		const from = Math.floor(t * k);
		const to = Math.min(peaks.length, Math.max(from + 1, Math.floor((t + 1) * k)));
		let top = 0;
		for (let i = from; i < to; i++) top = Math.max(top, peaks[i]);
		bins[t] = top / 255;
	}
	return bins;
}

export const TICK_STEPS = [1, 2, 5, 10, 15, 30, 60, 120, 300, 600, 900, 1800, 3600, 7200, 14400];
const MIN_TICK_PX = 64;

/** The first tick step that leaves at least 64 px between ticks. */
export function tickStep(span: number, width: number): number {
	return TICK_STEPS.find((step) => (step / span) * width >= MIN_TICK_PX) ?? TICK_STEPS[TICK_STEPS.length - 1];
}

/** Media element error code 4: the source's format is not supported. */
const MEDIA_ERR_SRC_NOT_SUPPORTED = 4;

export function mediaErrorText(error: { code: number } | null | undefined): string {
	return error?.code === MEDIA_ERR_SRC_NOT_SUPPORTED
		? "This video's format can't be played here."
		: "This video couldn't be played.";
}

export function isUnplayableText(text: string): boolean {
	return text.includes("can't be played here.") || text.includes("couldn't be played.");
}
