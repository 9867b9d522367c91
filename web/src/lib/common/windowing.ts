// Windowed lists: row heights (estimated, corrected by measurement) summed
// into positions, the rows near the view that are built, and the pieces the
// list is drawn from (built rows, and gaps standing in for the rest).

export const BUILD_MARGIN = 1000;

/** Rows from `first` to `last`, inclusive; none when last < first. */
export type RowRange = { first: number; last: number };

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

/** The rows to build around a view from `top` to `top + height`, inclusive,
 * with `margin` pixels more on either side. */
export function builtRange(
	positions: number[],
	top: number,
	height: number,
	margin = BUILD_MARGIN,
): RowRange {
	const rows = positions.length - 1;
	if (rows <= 0) return { first: 0, last: -1 };
	return { first: rowAt(positions, top - margin), last: rowAt(positions, top + height + margin) };
}

/** The rows to build next, going from the `built` range towards the
 * `wanted` one with at most `budget` rows not built before: first the rows
 * in `view` (those above what is built, then those below), then the rest of
 * `wanted` below the view, then above it. Rows outside `wanted` go at once.
 * When nothing built is wanted any more, building starts again from row
 * `from`: the top of the view, unless a row in it matters more. */
export function stepRange(
	built: RowRange,
	wanted: RowRange,
	view: RowRange,
	budget: number,
	from = view.first,
): RowRange {
	if (wanted.last < wanted.first) return wanted;
	let first = Math.max(built.first, wanted.first);
	let last = Math.min(built.last, wanted.last);
	let left = budget;
	if (last < first) {
		first = Math.max(wanted.first, Math.min(from, wanted.last));
		last = first;
		left--;
	}
	while (left > 0 && first > Math.max(wanted.first, view.first)) {
		first--;
		left--;
	}
	while (left > 0 && last < Math.min(wanted.last, view.last)) {
		last++;
		left--;
	}
	while (left > 0 && last < wanted.last) {
		last++;
		left--;
	}
	while (left > 0 && first > wanted.first) {
		first--;
		left--;
	}
	return { first, last };
}

export type WindowPiece = { kind: 'row'; index: number } | { kind: 'gap'; height: number; before: number };

/** The list as drawn: the built range and the pinned rows (the focused or
 * dragged one, wherever it is), in order, with a gap of the skipped rows'
 * height wherever rows are skipped. A gap is named by the row after it. */
export function windowPieces(positions: number[], range: RowRange, pinned: number[]): WindowPiece[] {
	const rows = positions.length - 1;
	const built = new Set<number>();
	for (let i = Math.max(0, range.first); i <= Math.min(rows - 1, range.last); i++) built.add(i);
	for (const i of pinned) if (i >= 0 && i < rows) built.add(i);
	const pieces: WindowPiece[] = [];
	let next = 0;
	for (const index of [...built].sort((a, b) => a - b)) {
		if (index > next) pieces.push({ kind: 'gap', height: positions[index] - positions[next], before: index });
		pieces.push({ kind: 'row', index });
		next = index + 1;
	}
	if (next < rows) pieces.push({ kind: 'gap', height: positions[rows] - positions[next], before: rows });
	return pieces;
}
