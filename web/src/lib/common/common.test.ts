import { describe, expect, it, vi } from 'vitest';
import { nextFocus } from './focusTrap';
import { releaseNotesLink } from './productLinks';
import { askWarning, confirmWarning } from './warnings';
import { prefixPositions, stepRange, windowPieces } from './windowing';

describe('dialog focus cycle', () => {
	it.each([
		[['a', 'b', 'c'], 'c', false, 'a'],
		[['a', 'b', 'c'], 'a', true, 'c'],
		[['a', 'b', 'c'], 'outside', false, 'a'],
		[['a', 'b', 'c'], 'outside', true, 'c'],
		[['a', 'b', 'c'], 'a', false, 'b'],
		[[], 'box', false, undefined],
	])('%o from %s (backwards %s) goes to %s', (items, from, backwards, to) =>
		expect(nextFocus(items, from, backwards)).toBe(to),
	);
});

describe('warning questions', () => {
	it('answers by the chosen label, and cautiously when the box fails', async () => {
		const errors = vi.spyOn(console, 'error').mockImplementation(() => undefined);
		expect(await confirmWarning('Delete?', 'Delete', undefined, async () => 'Delete')).toBe(true);
		expect(await confirmWarning('Delete?', 'Delete', undefined, async () => 'Cancel')).toBe(false);
		expect(await confirmWarning('Delete?', 'Delete', undefined, () => Promise.reject('no display'))).toBe(false);
		expect(await askWarning('Keep?', 'Keep', 'Drop', 'Cancel', async () => 'Drop')).toBe('Drop');
		expect(await askWarning('Keep?', 'Keep', 'Drop', 'Cancel', async () => 'Cancel')).toBeNull();
		expect(await askWarning('Keep?', 'Keep', 'Drop', 'Cancel', () => Promise.reject('x'))).toBeNull();
		expect(errors).toHaveBeenCalledWith("couldn't ask", 'no display');
		errors.mockRestore();
	});
});

describe('product links', () => {
	it.each([
		['0.8.0-beta+2', 'https://wrenquill.app/releases#0.8.0'],
		['0.7.3_x', 'https://wrenquill.app/releases#0.7.3'],
		['1.0.0', 'https://wrenquill.app/releases#1.0.0'],
	])('release notes of %s', (version, link) => expect(releaseNotesLink(version)).toBe(link));
});

describe('windowed list pieces', () => {
	// Ten rows of 10 px, except row 3 (25 px).
	const positions = prefixPositions([10, 10, 10, 25, 10, 10, 10, 10, 10, 10]);
	const drawn = (first: number, last: number, pinned: number[]) =>
		windowPieces(positions, { first, last }, pinned).map((piece) =>
			piece.kind === 'row' ? piece.index : `gap ${piece.before} ${piece.height}`,
		);
	it.each([
		[0, 9, [], [0, 1, 2, 3, 4, 5, 6, 7, 8, 9]],
		[2, 4, [], ['gap 2 20', 2, 3, 4, 'gap 10 50']],
		[2, 4, [8], ['gap 2 20', 2, 3, 4, 'gap 8 30', 8, 'gap 10 10']],
		[5, 6, [0, 6, 3], [0, 'gap 3 20', 3, 'gap 5 10', 5, 6, 'gap 10 30']],
		[7, 20, [9, -1, 12], ['gap 7 85', 7, 8, 9]],
		[0, -1, [], ['gap 10 115']],
	])('rows %i to %i with %o pinned: %o', (first, last, pinned, pieces) =>
		expect(drawn(first, last, pinned)).toEqual(pieces),
	);

	it('has no pieces for an empty list', () => expect(windowPieces(prefixPositions([]), { first: 0, last: -1 }, [0])).toEqual([]));
});

describe('building a windowed list a few rows at a time', () => {
	const range = (first: number, last: number) => ({ first, last });
	it.each([
		['from nothing: the top of the view first', range(0, -1), range(10, 30), range(15, 22), range(15, 18)],
		['then the rest of the view', range(15, 18), range(10, 30), range(15, 22), range(15, 22)],
		['then below the view', range(15, 22), range(10, 30), range(15, 22), range(15, 26)],
		['then above it', range(15, 30), range(10, 30), range(15, 22), range(11, 30)],
		['scrolled up: the rows coming into view above', range(20, 40), range(5, 25), range(10, 17), range(16, 25)],
		['a jump far down starts again at the view', range(0, 10), range(500, 520), range(505, 512), range(505, 508)],
		['an empty list builds nothing', range(0, 10), range(0, -1), range(0, -1), range(0, -1)],
		['done: stays', range(10, 30), range(10, 30), range(15, 22), range(10, 30)],
	])('%s', (_, built, wanted, view, next) => expect(stepRange(built, wanted, view, 4)).toEqual(next));

	it.each([
		['a jump starts at the row asked for, then the view above it', range(0, 10), range(500, 520), range(505, 512), 511, range(508, 511)],
		['then the view below it', range(508, 511), range(500, 520), range(505, 512), 511, range(505, 512)],
		['a row asked for outside the wanted rows is held to them', range(0, 10), range(500, 520), range(505, 512), 900, range(517, 520)],
	])('%s', (_, built, wanted, view, from, next) => expect(stepRange(built, wanted, view, 4, from)).toEqual(next));
});
