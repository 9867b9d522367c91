import { describe, expect, it } from 'vitest';
import type { Doc, Put } from '$contract/page_types';
import {
	accepts,
	atWindowEdge,
	insertionAt,
	itemsTaken,
	stackOffsets,
	stretchRect,
	targetOf,
	type DropTarget,
	type HitProbe,
} from './dropTarget';

const nothing: HitProbe = { editDrop: null, newEdit: false, timeline: null, bar: false };

describe('the hit test', () => {
	it.each<[string, Partial<HitProbe>, DropTarget | null]>([
		['nothing under the pointer', {}, null],
		['an edit row', { editDrop: 7 }, { edit: 7, timeline: null, bar: false }],
		['the new edit row', { newEdit: true }, { edit: 'new', timeline: null, bar: false }],
		['the edit timeline', { timeline: { index: 2, time: 30 } }, { edit: null, timeline: { index: 2, time: 30 }, bar: false }],
		['the clip bar', { bar: true }, { edit: null, timeline: null, bar: true }],
		// An edit row sits over anything else it is drawn in.
		['an edit row inside the bar', { editDrop: 3, bar: true }, { edit: 3, timeline: null, bar: false }],
		['the new edit row before the timeline', { newEdit: true, timeline: { index: 0, time: 0 } }, { edit: 'new', timeline: null, bar: false }],
		['the timeline before the bar', { timeline: { index: 1, time: 5 }, bar: true }, { edit: null, timeline: { index: 1, time: 5 }, bar: false }],
	])('%s', (_name, probe, target) => {
		expect(targetOf({ ...nothing, ...probe })).toEqual(target);
	});
});

describe('what a target takes', () => {
	const vod: Doc = { kind: 'vod', id: 1 };
	const edit: Doc = { kind: 'edit', id: 9 };
	const range: Put = { kind: 'range', vodId: 1, start: 2, end: 4 };
	const ownClip: Put = { kind: 'clip', id: 9 };
	const otherClip: Put = { kind: 'clip', id: 12 };
	const span: Put = { kind: 'span', clip: 9, from: 0, to: 3 };
	const row = (id: number): DropTarget => ({ edit: id, timeline: null, bar: false });
	const timeline: DropTarget = { edit: null, timeline: { index: 0, time: 0 }, bar: false };
	const bar: DropTarget = { edit: null, timeline: null, bar: true };
	const fresh: DropTarget = { edit: 'new', timeline: null, bar: false };

	it.each<[string, DropTarget, Put[], Doc | null, Put[]]>([
		['a range onto an edit row', row(9), [range], vod, [range]],
		["an edit's own pill onto its row puts nothing", row(9), [ownClip], edit, []],
		["another edit's clip onto a row", row(9), [otherClip, ownClip], edit, [otherClip]],
		['a span onto another edit row', row(4), [span], edit, [span]],
		['a span is never put on the timeline it comes from', timeline, [span, range], edit, [range]],
		['the open edit never goes into its own timeline', timeline, [ownClip, otherClip], edit, [otherClip]],
		['a new edit takes everything but spans of nothing', fresh, [range, span, ownClip], edit, [range, span, ownClip]],
		["an edit's bar takes every item", bar, [range, span, ownClip], edit, [range, span, ownClip]],
		["a VOD's bar takes no items", bar, [range], vod, []],
		['no document open: the bar takes nothing', bar, [range], null, []],
	])('%s', (_name, target, items, open, taken) => {
		expect(itemsTaken(target, items, open)).toEqual(taken);
	});

	it.each<[string, DropTarget | null, Put[], number, Doc | null, boolean]>([
		['no target', null, [range], 1, vod, false],
		["a VOD's bar wants stretches", bar, [range], 1, vod, true],
		["a VOD's bar refuses a carry without stretches (library rows)", bar, [{ kind: 'vod', vodId: 1 }], 0, vod, false],
		["an edit's bar takes items without stretches", bar, [otherClip], 0, edit, true],
		["an edit's own pill over its row is no target", row(9), [ownClip], 0, edit, false],
		['a span alone over its timeline is no target', timeline, [span], 1, edit, false],
		['a range over an edit row', row(3), [range], 1, vod, true],
	])('%s', (_name, target, items, stretches, open, accepted) => {
		expect(accepts(target, { items, stretches: new Array(stretches).fill({ start: 0, end: 1 }) }, open)).toBe(accepted);
	});
});

describe('the window edge', () => {
	it.each([
		[0, 300, true],
		[500, 0, true],
		[-3, 300, true],
		[1279, 300, true],
		[500, 799, true],
		[1, 1, false],
		[1278, 798, false],
	])('(%d, %d) in 1280 × 800 is at the edge: %s', (x, y, edge) => {
		expect(atWindowEdge(x, y, 1280, 800)).toBe(edge);
	});
});

describe('the ghost stack', () => {
	it.each([
		[1, []],
		[2, [{ offset: 18, blank: false }]],
		[
			3,
			[
				{ offset: 9, blank: false },
				{ offset: 18, blank: false },
			],
		],
		[
			4,
			[
				{ offset: 6, blank: false },
				{ offset: 12, blank: false },
				{ offset: 18, blank: true },
			],
		],
	])('%d items', (count, cards) => {
		expect(stackOffsets(count)).toEqual(cards);
	});

	it('keeps at most two real and seven blank cards behind', () => {
		const cards = stackOffsets(40);
		expect(cards.filter((card) => !card.blank)).toHaveLength(2);
		expect(cards.filter((card) => card.blank)).toHaveLength(7);
		expect(cards.at(-1)?.offset).toBeCloseTo(18);
	});
});

describe('places on the timeline', () => {
	const scrubber = { left: 100, top: 50, width: 400, height: 48, viewStart: 10, span: 40 };
	it.each([
		['inside the window', 20, 30, { left: 200, top: 50, width: 100, height: 48 }],
		['cut at the window', 0, 20, { left: 100, top: 50, width: 100, height: 48 }],
		['out of view', 60, 70, null],
	])('a stretch %s', (_name, start, end, rect) => {
		expect(stretchRect(start, end, scrubber)).toEqual(rect);
	});
	it('no scrubber or no span gives no place', () => {
		expect(stretchRect(0, 5, null)).toBeNull();
		expect(stretchRect(0, 5, { ...scrubber, span: 0 })).toBeNull();
	});

	const units = [
		{ start: 0, end: 10, firstPiece: 0 },
		// A closed group of pieces 1 and 2.
		{ start: 10, end: 30, firstPiece: 1 },
		{ start: 30, end: 34, firstPiece: 3 },
	];
	it.each([
		[0, { index: 0, time: 0 }],
		[4.9, { index: 0, time: 0 }],
		[5.1, { index: 1, time: 10 }],
		[25, { index: 3, time: 30 }],
		[33, { index: 4, time: 34 }],
	])('inserting at %d', (time, insertion) => {
		expect(insertionAt(time, units, 4, 34)).toEqual(insertion);
	});
	it('an empty edit takes carries at its start', () => {
		expect(insertionAt(12, [], 0, 0)).toEqual({ index: 0, time: 0 });
	});
});
