// The transcript's virtual list: estimated row heights, corrected by
// measurement, their running positions, and which rows to build.

import { rowAt } from '$lib/common/windowing';

export { BUILD_MARGIN, builtRange, prefixPositions, rowAt } from '$lib/common/windowing';

/** The estimated height of a row's text part from its text's length (the
 * text has 60% of the width beside the chat column). */
export function estimateHeight(
	row: { chars: number | null; dividers: number; head: boolean },
	listWidth: number,
	chatColumn = false,
	per = { divider: 44, head: 30 },
): number {
	if (row.chars == null) return 0;
	const width = Math.max(160, (chatColumn ? listWidth * 0.6 : listWidth) - 110);
	return (
		row.dividers * per.divider +
		(row.head ? per.head : 0) +
		10 +
		22.5 * Math.max(1, Math.ceil((row.chars * 7.8) / width))
	);
}

/** The estimated height of a row's chat cell: its loaded messages, else as
 * many as are expected up to its cap, and a "more" link when some are left. */
export function chatHeight(loaded: { shown: number; total: number } | null, expected: number, cap: number): number {
	const shown = loaded ? loaded.shown : Math.min(expected, cap);
	const total = loaded ? loaded.total : expected;
	return shown * 21 + (total > shown ? 22 : 0) + (shown > 0 ? 4 : 0);
}

/** The time at list position y, read by interpolating within the row there
 * (a row runs from its own time to the next row's; the last to `end`). */
export function timeAtOffset(positions: number[], starts: number[], end: number, y: number): number {
	const i = rowAt(positions, y);
	if (i < 0) return 0;
	const from = starts[i];
	const to = Math.max(from, i + 1 < starts.length ? starts[i + 1] : end);
	const height = positions[i + 1] - positions[i];
	const part = height > 0 ? Math.min(1, Math.max(0, (y - positions[i]) / height)) : 0;
	return from + part * (to - from);
}

export const EDGE_BAND = 48;
const EDGE_STEP = 24;

/** How far a drag scrolls this frame with the pointer at y: half its depth
 * into the band along the top or bottom edge (or past it), at most 24 px. */
export function edgeScroll(y: number, top: number, bottom: number): number {
	if (y < top + EDGE_BAND) return -Math.min(EDGE_STEP, (top + EDGE_BAND - y) / 2);
	if (y > bottom - EDGE_BAND) return Math.min(EDGE_STEP, (y - (bottom - EDGE_BAND)) / 2);
	return 0;
}
