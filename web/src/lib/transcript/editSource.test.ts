import { describe, expect, it } from 'vitest';
import type { EditPiece, SearchHit } from '$contract/page_types';
import { editToVod } from '$lib/time/frames';
import { editVodIds, hitInEdit, matchesInEdit, vodTimeInEdit } from './editSource';

const piece = (id: number, vodId: number, start: number, end: number, more: Partial<EditPiece> = {}): EditPiece => ({
	id,
	edit_id: 1,
	vod_id: vodId,
	start,
	end,
	title: null,
	struck: [],
	vod_title: `VOD ${vodId}`,
	hole: false,
	group: null,
	...more,
});

// In edit time: VOD 1's 100–110 at 0–10; VOD 2's 0–5 at 10–15 and 8–20 at
// 15–27 (3 s struck out); VOD 1's 50–60 at 27–37, a piece whose video was
// deleted (it still plays, as black and silence).
const pieces = [
	piece(1, 1, 100, 110),
	piece(2, 2, 0, 20, { struck: [[5, 8]] }),
	piece(3, 1, 50, 60, { hole: true }),
];

describe('an edit as the transcript document', () => {
	it('moves VOD times onto the edit timeline across joins, struck ranges and holes', () => {
		const cases: [vodId: number, time: number, edit: number | null][] = [
			[1, 100, 0],
			[1, 109.5, 9.5],
			[1, 110, null], // the first piece's end is where the next one begins
			[2, 0, 10],
			[2, 4.9, 14.9],
			[2, 5, null], // struck out
			[2, 6.5, null],
			[2, 8, 15],
			[2, 19.99, 26.99],
			[1, 55, 32], // inside the hole piece
			[1, 70, null],
			[3, 1, null], // a VOD the edit doesn't use
		];
		for (const [vodId, time, edit] of cases) {
			const got = vodTimeInEdit(pieces, vodId, time);
			if (edit === null) expect(got, `${vodId} ${time}`).toBeNull();
			else expect(got, `${vodId} ${time}`).toBeCloseTo(edit, 9);
		}
	});

	it('takes every edit time to its source and back', () => {
		for (let t = 0; t < 37; t += 0.25) {
			const source = editToVod(pieces, t, t + 0.01)!;
			expect(vodTimeInEdit(pieces, source.vodId, source.start)).toBeCloseTo(t, 9);
		}
	});

	it('places a VOD moment that two pieces play at the first of them', () => {
		const twice = [piece(1, 1, 100, 110), piece(2, 2, 0, 5), piece(3, 1, 104, 108)];
		expect(vodTimeInEdit(twice, 1, 105)).toBe(5);
		expect(vodTimeInEdit(twice, 1, 109)).toBe(9);
	});

	it('orders the VODs by how much of the edit each fills', () => {
		expect(editVodIds(pieces)).toEqual([1, 2]);
		expect(editVodIds([piece(1, 4, 0, 5), piece(2, 3, 0, 10), piece(3, 5, 0, 5)])).toEqual([3, 4, 5]);
		expect(editVodIds([])).toEqual([]);
	});

	it('moves search hits and layer matches onto the edit, leaving out what it cuts', () => {
		const hit: SearchHit = {
			vod_id: 2,
			source: 'chat',
			id: 40,
			time: 9,
			end: 11,
			lines: 1,
			parts: [],
			author: 'viewer',
			color: null,
		};
		expect(hitInEdit(pieces, hit)).toEqual({ ...hit, time: 16, end: 18 });
		expect(hitInEdit(pieces, { ...hit, time: 6, end: 7 })).toBeNull();

		const matched = matchesInEdit(
			pieces,
			[
				{ vodId: 1, matches: [[[7, 105], [8, 200]], [[9, 58]]] },
				{ vodId: 2, matches: [[[10, 1], [11, 6]], []] },
			],
			2,
		);
		expect(matched).toEqual([
			[
				[7, 5],
				[10, 11],
			],
			[[9, 35]],
		]);
	});
});
