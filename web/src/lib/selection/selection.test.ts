import { beforeEach, describe, expect, it } from 'vitest';
import {
	clickMode,
	clearPicks,
	countPhrase,
	deselectAll,
	libraryPick,
	onDeselect,
	onPickStart,
	rectsOverlap,
	Selection,
	sameTimelineItem,
	timelinePick,
	type LibraryItem,
	type TimelineItem,
} from './selection.svelte';

const seg = (start: number, end: number): TimelineItem => ({ kind: 'segment', start, end });
const vod = (id: number): LibraryItem => ({ kind: 'vod', id });

function fresh() {
	let picks = 0;
	const selection = new Selection<LibraryItem>((a, b) => a.kind === b.kind && a.id === b.id, () => picks++);
	return { selection, picks: () => picks };
}
const ids = (s: Selection<LibraryItem>) => s.items.map((i) => i.id);
const shown = [1, 2, 3, 4, 5].map(vod);

describe('Selection', () => {
	it('applies the four click modes against the shown order', () => {
		const { selection } = fresh();
		selection.click(vod(3), 'range', shown); // no anchor: the item alone
		expect([ids(selection), selection.anchor]).toEqual([[3], vod(3)]);
		selection.click(vod(5), 'range', shown);
		expect(ids(selection)).toEqual([3, 4, 5]);
		selection.click(vod(1), 'range', shown);
		expect(ids(selection)).toEqual([1, 2, 3]);
		selection.click(vod(9), 'range', shown); // not shown: nothing
		expect(ids(selection)).toEqual([1, 2, 3]);
		selection.click(vod(5), 'toggle', shown);
		selection.click(vod(2), 'toggle', shown);
		expect([ids(selection), selection.anchor]).toEqual([[1, 3, 5], vod(2)]);
		selection.click(vod(4), 'addRange', shown);
		expect(ids(selection)).toEqual([1, 3, 5, 2, 4]);
		expect(selection.number(vod(2))).toBe(4);
		selection.click(vod(2), 'plain', shown);
		expect([ids(selection), selection.number(vod(2))]).toEqual([[2], null]);
		selection.click(vod(2), 'toggle', shown); // the only one: empties, anchor stays it
		expect([ids(selection), selection.anchor]).toEqual([[], vod(2)]);
	});

	it('steps with the arrow keys, extending from the anchor with Shift', () => {
		const { selection } = fresh();
		selection.click(vod(2), 'plain', shown);
		expect(selection.step(vod(2), 1, true, shown)).toEqual(vod(3));
		expect(selection.step(vod(3), 1, true, shown)).toEqual(vod(4));
		expect(ids(selection)).toEqual([2, 3, 4]);
		expect(selection.step(vod(4), -1, false, shown)).toEqual(vod(3));
		expect(ids(selection)).toEqual([3]);
		expect(selection.step(vod(5), 1, false, shown)).toBeNull();
		expect(selection.step(vod(8), 1, false, shown)).toBeNull();
		expect(ids(selection)).toEqual([3]);
	});

	it('does not count the open row alone as a pick', () => {
		const { selection, picks } = fresh();
		let open: LibraryItem | null = vod(1);
		selection.follow(() => open);
		selection.opened(null, vod(1));
		expect([ids(selection), selection.picking, picks()]).toEqual([[1], false, 0]);
		selection.click(vod(2), 'toggle', shown);
		expect([selection.picking, picks()]).toEqual([true, 1]);
		// Closing the open row keeps a real pick...
		open = null;
		selection.opened(vod(1), null);
		expect(ids(selection)).toEqual([1, 2]);
		// ...but not the open row alone.
		open = vod(3);
		selection.opened(null, vod(3));
		open = null;
		selection.opened(vod(3), null);
		expect(ids(selection)).toEqual([]);
		selection.only(vod(4));
		selection.only(vod(4));
		expect(ids(selection)).toEqual([]);
	});

	it('boxes over or beside what was picked, and keeps only what is still there', () => {
		const { selection } = fresh();
		selection.set([vod(1)]);
		selection.beginBox();
		selection.boxed([vod(3), vod(1)], true);
		expect(ids(selection)).toEqual([1, 3]);
		selection.boxed([vod(4)], false);
		expect([ids(selection), selection.anchor]).toEqual([[4], vod(4)]);
		selection.add([vod(4), vod(5), vod(5)]);
		expect(ids(selection)).toEqual([4, 5]);
		selection.keep((item) => item.id !== 4);
		expect([ids(selection), selection.anchor]).toEqual([[5], null]);
	});

	it('counts stretches within a millionth of a second as one item', () => {
		expect(sameTimelineItem(seg(1, 2), seg(1.0000005, 2.0000005))).toBe(true);
		expect(sameTimelineItem(seg(1, 2), seg(1.000002, 2))).toBe(false);
		expect(sameTimelineItem({ kind: 'clip', id: 1 }, seg(1, 2))).toBe(false);
	});
});

describe('the two picks', () => {
	beforeEach(() => {
		libraryPick.follow(() => null);
		clearPicks();
	});

	it('let go of each other and tell the mark store', () => {
		const events: string[] = [];
		const offStart = onPickStart(() => events.push(`start with ${timelinePick.size}/${libraryPick.size}`));
		const offDeselect = onDeselect(() => events.push('deselect'));
		timelinePick.set([seg(0, 1), { kind: 'clip', id: 4 }]);
		libraryPick.click(vod(1), 'plain', shown);
		expect([timelinePick.size, libraryPick.size]).toEqual([0, 1]);
		deselectAll();
		expect(events).toEqual(['start with 0/0', 'start with 0/0', 'deselect']);
		offStart();
		offDeselect();
	});

	it('starting a library pick of just the open row leaves the timeline pick', () => {
		libraryPick.follow(() => vod(7));
		timelinePick.set([seg(0, 1)]);
		libraryPick.opened(null, vod(7));
		expect([timelinePick.size, libraryPick.picking]).toEqual([1, false]);
	});
});

describe('helpers', () => {
	it.each([
		[{ ctrlKey: true, shiftKey: true, metaKey: false }, 'linux', 'addRange'],
		[{ ctrlKey: false, shiftKey: true, metaKey: false }, 'linux', 'range'],
		[{ ctrlKey: true, shiftKey: false, metaKey: false }, 'linux', 'toggle'],
		[{ ctrlKey: true, shiftKey: false, metaKey: false }, 'macos', 'plain'],
		[{ ctrlKey: false, shiftKey: false, metaKey: true }, 'macos', 'toggle'],
	] as const)('click mode of %o on %s is %s', (held, platform, want) => {
		expect(clickMode(held, platform)).toBe(want);
	});

	it.each([
		[[[2, 'VOD', 'VODs'], [1, 'edit', 'edits']], '2 VODs and 1 edit'],
		[[[1, 'VOD', 'VODs'], [0, 'edit', 'edits'], [3, 'clip', 'clips'], [2, 'mark', 'marks']], '1 VOD, 3 clips and 2 marks'],
		[[[0, 'VOD', 'VODs']], ''],
	] as [[number, string, string][], string][])('counts %j', (pairs, want) => {
		expect(countPhrase(pairs)).toBe(want);
	});

	it('does not count touching rectangles as overlapping', () => {
		const a = { left: 0, top: 0, right: 10, bottom: 10 };
		expect(rectsOverlap(a, { left: 10, top: 0, right: 20, bottom: 10 })).toBe(false);
		expect(rectsOverlap(a, { left: 9, top: 9, right: 20, bottom: 20 })).toBe(true);
	});
});
