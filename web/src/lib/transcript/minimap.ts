// The minimap's levels: how much happens in each 2-pixel band of the strip,
// smoothed and scaled for drawing, the event lines' weights and the view box.

/** One bin per two pixels of height. */
export const binCount = (height: number) => Math.max(1, Math.floor(height / 2));

/** Counts per bin, from item times or from a histogram folded into n bins. */
export function binLevels(n: number, duration: number, times: number[] = [], histogram?: number[] | null): number[] {
	const bins = new Array<number>(n).fill(0);
	if (histogram) {
		const m = histogram.length;
		// i × n ÷ m in that order, so whole folds stay exact.
		histogram.forEach((count, i) => (bins[Math.min(n - 1, Math.floor((i * n) / m))] += count));
		return bins;
	}
	if (!(duration > 0)) return bins;
	for (const t of times) bins[Math.min(n - 1, Math.max(0, Math.floor((t / duration) * n)))] += 1;
	return bins;
}

/** Each bin a quarter of each neighbour and half of itself, then scaled to
 * the largest (at least 1) and raised to 0.8 so that quiet parts still show. */
export function smoothLevels(bins: number[]): number[] {
	const smooth = bins.map((v, i) => 0.25 * (bins[i - 1] ?? v) + 0.5 * v + 0.25 * (bins[i + 1] ?? v));
	const top = Math.max(1, ...smooth);
	return smooth.map((v) => Math.pow(v / top, 0.8));
}

export type MinimapEvent = { time: number; value: number };

/** Events summed per bin, each with its place and its opacity. */
export function eventLines(events: MinimapEvent[], duration: number, n: number) {
	if (!(duration > 0) || events.length === 0) return [];
	const sums = new Map<number, number>();
	const placed = events.map((e) => {
		const f = Math.min(1, Math.max(0, e.time / duration));
		const bin = Math.min(n - 1, Math.floor(f * n));
		sums.set(bin, (sums.get(bin) ?? 0) + e.value);
		return { f, bin };
	});
	const top = Math.max(0.01, ...sums.values());
	return placed.map(({ f, bin }) => ({ f, opacity: 0.22 + 0.78 * Math.min(1, sums.get(bin)! / top) }));
}

/** The view box as fractions of the strip: at least 6 px tall, centred on
 * the dragged place while dragging, and always inside the strip. */
export function viewBox(view: { from: number; to: number }, height: number, dragged: number | null) {
	const size = Math.min(1, Math.max(view.to - view.from, 6 / Math.max(1, height)));
	const centre = dragged ?? (view.from + view.to) / 2;
	return { top: Math.min(1 - size, Math.max(0, centre - size / 2)), size };
}
