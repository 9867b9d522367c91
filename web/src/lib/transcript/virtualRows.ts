// The transcript's virtual list: estimated row heights, corrected by
// measurement, their running positions, and which rows to build.

export const BUILD_MARGIN = 1000;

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

/** Running sums: positions[i] is the top of row i; the last entry is the total. */
export function prefixPositions(heights: number[]): number[] {
	const positions = new Array<number>(heights.length + 1);
	positions[0] = 0;
	for (let i = 0; i < heights.length; i++) positions[i + 1] = positions[i] + heights[i];
	return positions;
}

/** The row holding list position y (the last row starting at or before it). */
export function rowAt(positions: number[], y: number): number {
	const rows = positions.length - 1;
	if (rows <= 0) return -1;
	let low = 0;
	let high = rows - 1;
	let found = 0;
	while (low <= high) {
		const mid = (low + high) >> 1;
		if (positions[mid] <= y) {
			found = mid;
			low = mid + 1;
		} else high = mid - 1;
	}
	return found;
}

/** The rows to build around a view from `top` to `top + height`, inclusive. */
export function builtRange(positions: number[], top: number, height: number): { first: number; last: number } {
	const rows = positions.length - 1;
	if (rows <= 0) return { first: 0, last: -1 };
	return { first: rowAt(positions, top - BUILD_MARGIN), last: rowAt(positions, top + height + BUILD_MARGIN) };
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
