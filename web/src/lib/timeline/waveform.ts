// The timeline's waveform: one bar per two CSS pixels, reduced from the
// levels of the visible window only, played bars in the accent colour and the
// rest muted; where no audio exists yet (an untranscribed gap of a VOD with
// no media of its own) a flat line instead.
import { waveformBins, type Stretch } from '$lib/time/frames';
import type { View } from './timelineView';

const PEAKS_PER_SECOND = 10;
/** The bar's height in CSS pixels. */
export const BAR_HEIGHT = 48;

/** The levels of the window, one bin per two CSS pixels. */
export function windowBins(levels: Uint8Array | null, view: View, width: number): number[] {
	const count = Math.floor(width / 2);
	if (!levels?.length || count <= 0) return [];
	const from = Math.max(0, Math.floor(view.start * PEAKS_PER_SECOND));
	const to = Math.min(levels.length, Math.ceil((view.start + view.span) * PEAKS_PER_SECOND) + 1);
	if (to <= from) return new Array<number>(count).fill(0);
	return waveformBins(levels.subarray(from, to), view.span, count);
}

export type WaveformPaint = {
	width: number;
	ratio: number;
	bins: number[];
	view: View;
	/** The playhead's time: bars left of it are played. */
	playhead: number;
	/** Stretches drawn as a flat line: no audio there yet. */
	gaps: Stretch[];
	played: string;
	unplayed: string;
};

/** Draws the waveform into a canvas already sized to width × 48 device pixels. */
export function paintWaveform(context: CanvasRenderingContext2D, paint: WaveformPaint) {
	const { width, ratio: d, bins, view, playhead, gaps, played, unplayed } = paint;
	const w = Math.round(width * d);
	const h = Math.round(BAR_HEIGHT * d);
	context.clearRect(0, 0, w, h);
	const x = (t: number) => ((t - view.start) / view.span) * width * d;
	const head = x(playhead);
	const middle = h / 2 + 6 * d;
	const tallest = h - 16 * d;
	const thick = Math.max(1, Math.round(d));
	const line = (from: number, to: number) => {
		const a = Math.max(0, from);
		const b = Math.min(w, to);
		if (b <= a) return;
		if (head > a) {
			context.fillStyle = played;
			context.fillRect(a, middle - thick / 2, Math.min(head, b) - a, thick);
		}
		if (head < b) {
			context.fillStyle = unplayed;
			context.fillRect(Math.max(head, a), middle - thick / 2, b - Math.max(head, a), thick);
		}
	};
	if (!bins.length) {
		line(0, w);
		return;
	}
	const shownGaps = gaps.filter((gap) => gap.end > view.start && gap.start < view.start + view.span);
	const inGap = (t: number) => shownGaps.some((gap) => t >= gap.start && t < gap.end);
	const binSpan = view.span / bins.length;
	for (let i = 0; i < bins.length; i++) {
		if (shownGaps.length && inGap(view.start + (i + 0.5) * binSpan)) continue;
		const left = 2 * i * d;
		const tall = Math.max(d, bins[i] * tallest);
		context.fillStyle = left < head ? played : unplayed;
		context.fillRect(left, middle - tall / 2, d, tall);
	}
	for (const gap of shownGaps) line(x(gap.start), x(gap.end));
}
