import { beforeEach, describe, expect, it } from 'vitest';
import type { MarkRecord } from '$contract/page_types';
import { defaultKeys, press } from '$lib/keys/testing/keyPresses';
import { markRecord } from './testing/markRecords';
import { layerStore } from '$lib/layers/layerStore.svelte';
import { timelinePick } from '$lib/selection/selection.svelte';
import { MarkPointer } from './markPointer.svelte';
import { SAME_TIME } from '$lib/time/frames';
import {
	chapterIndexAt,
	chapterRows,
	flattenGroups,
	groupHighlights,
	hasDetails,
	highlightRows,
	highlightsAt,
	lengthText,
	listKeyIndex,
	treeKeyAction,
} from './markRows';
import type { MarkHost } from './markHost';
import { MarkStore, writesSettled } from './markStore.svelte';

const mark = markRecord;

type Call = [string, ...unknown[]];

/** A back end holding one list of marks, answering every call at once (or
 * when `hold` is set, only when `release` runs). */
function backEnd(initial: MarkRecord[] = []) {
	let marks = [...initial];
	let nextId = 100;
	const calls: Call[] = [];
	const held: (() => void)[] = [];
	const state = { hold: false, fail: null as string | null, toasts: [] as string[] };
	const answer = <T>(value: () => T): Promise<T> =>
		new Promise((resolve, reject) => {
			// A failure is for one call.
			const failure = state.fail;
			state.fail = null;
			const settle = () => (failure ? reject(new Error(failure)) : resolve(value()));
			if (state.hold) held.push(settle);
			else settle();
		});
	const host: MarkHost = {
		listMarks: (vodId) => (calls.push(['list', vodId]), answer(() => marks.map((m) => ({ ...m })))),
		editMarks: (id) => (calls.push(['editList', id]), answer(() => [...marks])),
		addMark: (vodId, time, kind, text) => {
			calls.push(['add', vodId, time, kind, text]);
			return answer(() => {
				const made = mark(nextId++, kind, time);
				marks.push(made);
				return made;
			});
		},
		addEditMark: (editId, time, kind) => (calls.push(['addEdit', editId, time, kind]), answer(() => mark(nextId++, kind, time))),
		moveMark: (id, time) => (calls.push(['move', id, time]), answer(() => null)),
		setMarkText: (id, text) => (calls.push(['text', id, text]), answer(() => null)),
		deleteMark: (id) => (calls.push(['delete', id]), answer(() => void (marks = marks.filter((m) => m.id !== id)))),
		cancelMark: (id) => (calls.push(['cancel', id]), answer(() => void (marks = marks.filter((m) => m.id !== id)))),
		showError: (message) => state.toasts.push(message),
		dropToast: () => {},
	};
	const release = () => held.splice(0).forEach((settle) => settle());
	const writes = () => calls.filter(([name]) => name !== 'list' && name !== 'editList');
	return { host, calls, writes, state, release };
}

async function opened(initial: MarkRecord[] = []) {
	const back = backEnd(initial);
	const store = new MarkStore(back.host);
	store.open(1);
	await writesSettled();
	await Promise.resolve();
	return { store, back };
}

const keys = defaultKeys();
const player = () => {
	const log: string[] = [];
	return { log, fps: 30, length: 60, pause: () => log.push('pause'), seekTo: (t: number) => log.push(`seek ${t.toFixed(4)}`) };
};

describe('mark store', () => {
	beforeEach(() => {
		layerStore.marks = { user: true, imported: true };
		timelinePick.clear();
	});

	it('cuts at the start of the frame; a doubled press makes one cut, a third removes it', async () => {
		const { store, back } = await opened();
		back.state.hold = true;
		const first = store.toggle(12.34, 30);
		const second = store.toggle(12.34, 30);
		back.release();
		await Promise.all([first, second]);
		expect(back.writes()).toEqual([['add', 1, 370 / 30, 'cut', null]]);
		expect(store.list.map((m) => m.start)).toEqual([370 / 30]);
		expect(store.selected).toBe(store.list[0].id);
		back.state.hold = false;
		await store.toggle(12.35, 30);
		expect(store.list).toEqual([]);
		expect(back.writes().at(-1)).toEqual(['delete', 100]);
	});

	it('drops an add answered after another document opened, and a load answered late', async () => {
		const { store, back } = await opened();
		back.state.hold = true;
		const adding = store.toggle(5, 30);
		store.open(2);
		back.release();
		await adding;
		back.release();
		await Promise.resolve();
		expect(store.doc).toEqual({ kind: 'vod', id: 2 });
		expect(store.all.map((m) => m.start)).toEqual([5]); // the list of VOD 2, read after the add
		expect(store.selected).toBeNull();
	});

	it('reads again when a load was overtaken by a write', async () => {
		const back = backEnd([mark(1, 'cut', 3)]);
		back.state.hold = true;
		const store = new MarkStore(back.host);
		store.open(1);
		store.toggle(8, 30);
		back.state.hold = false;
		back.release();
		await writesSettled();
		await new Promise((resolve) => setTimeout(resolve, 0));
		expect(back.calls.filter(([name]) => name === 'list')).toHaveLength(2);
		expect(store.list.map((m) => m.start)).toEqual([3, 8]);
	});

	it('shows a refused write and reads the back end’s truth again', async () => {
		const { store, back } = await opened([mark(1, 'chapter', 10)]);
		back.state.fail = 'That mark is gone.';
		store.move(1, 20);
		expect(store.chapters[0].start).toBe(20);
		await writesSettled();
		await new Promise((resolve) => setTimeout(resolve, 0));
		expect(back.state.toasts).toEqual(['That mark is gone.']);
		expect(store.chapters[0].start).toBe(10);
	});

	it('moves a mark over a range by its start, keeping its length, and makes an imported one the user’s', async () => {
		const { store } = await opened([mark(1, 'highlight', 10, { end: 14, source: 'annotations', category: 'funny' })]);
		store.move(1, 30);
		expect(store.all[0]).toMatchObject({ start: 30, end: 34, source: 'user' });
	});

	it('opens an existing chapter instead of making one, and shows a hidden source for a new highlight', async () => {
		const { store, back } = await opened([mark(1, 'chapter', 10)]);
		await store.add('chapter', 10.01, 30);
		expect([store.editing, store.selected, store.fresh]).toEqual([1, 1, null]);
		expect(back.writes()).toEqual([]);
		layerStore.marks = { user: false, imported: true };
		await store.add('highlight', 20, 30);
		expect(layerStore.marks.user).toBe(true);
		expect(store.fresh).toBe(store.editing);
		expect(store.highlights.map((m) => m.id)).toEqual([store.editing]);
	});

	it('shows and opens a new chapter at once; what is done to it before its add is answered goes to the mark made', async () => {
		const { store, back } = await opened();
		back.state.hold = true;
		const adding = store.add('chapter', 5, 30);
		const [standIn] = store.chapters;
		expect(standIn).toMatchObject({ kind: 'chapter', start: 5, text: null });
		expect([store.editing, store.selected, store.fresh]).toEqual([standIn.id, standIn.id, standIn.id]);
		// A second press there opens the same one, still fresh.
		await store.add('chapter', 5, 30);
		expect(store.fresh).toBe(standIn.id);
		store.setText(standIn.id, ' bike jam ok ');
		store.move(standIn.id, 6);
		// A load answered meanwhile keeps the mark that is on its way.
		store.reload({ kind: 'vod', id: 1 });
		expect(back.writes()).toEqual([['add', 1, 5, 'chapter', null]]);
		back.state.hold = false;
		back.release();
		await adding;
		await writesSettled();
		expect(back.writes()).toEqual([
			['add', 1, 5, 'chapter', null],
			['text', 100, 'bike jam ok'],
			['move', 100, 6],
		]);
		expect(store.chapters).toMatchObject([{ id: 100, start: 6, text: 'bike jam ok' }]);
		expect([store.editing, store.selected, store.fresh]).toEqual([100, 100, 100]);
		expect(store.sameMark(standIn.id, 100)).toBe(true);
	});

	it('takes back a new mark left with Escape before its add was answered, and drops one whose add failed', async () => {
		const { store, back } = await opened();
		back.state.hold = true;
		const adding = store.add('highlight', 7, 30);
		store.cancel(store.highlights[0].id);
		expect([store.all, store.editing]).toEqual([[], null]);
		back.state.hold = false;
		back.release();
		await adding;
		await writesSettled();
		expect(back.writes()).toEqual([
			['add', 1, 7, 'highlight', null],
			['cancel', 100],
		]);
		expect(store.all).toEqual([]);

		back.state.hold = true;
		back.state.fail = 'A mark has to be within the video.';
		const refused = store.add('chapter', 9, 30);
		expect(store.chapters).toHaveLength(1);
		back.release();
		await refused;
		expect([store.all, store.editing, store.selected, store.fresh]).toEqual([[], null, null, null]);
		expect(back.state.toasts).toEqual(['A mark has to be within the video.']);
	});

	// A new mark taken back (Escape in its box, or Delete once it is kept)
	// and the key pressed again there: a new mark shows and opens at once,
	// and its add is sent only once the take-back is answered, so that the
	// back end records the two in the order they were made.
	it.each([
		// how the first one goes, its add answered before that, kind
		['Escape', true, 'chapter'],
		['Escape', false, 'highlight'],
		['Delete', true, 'highlight'],
		['Delete', false, 'chapter'],
	] as const)('after %s on a new mark (its add answered first: %s) the key again opens a new %s', async (how, answeredFirst, kind) => {
		const { store, back } = await opened();
		back.state.hold = true;
		/** Answers every call asked so far, and lets what they start run. */
		const answerAsked = async () => {
			back.release();
			await new Promise((resolve) => setTimeout(resolve, 0));
		};
		const first = store.add(kind, 5, 30);
		if (answeredFirst) await answerAsked();
		const made = store.editing!;
		if (how === 'Escape') store.cancel(made);
		else {
			store.editing = null;
			store.fresh = null;
			store.remove(made);
		}
		const second = store.add(kind, 5, 30);
		await new Promise((resolve) => setTimeout(resolve, 0));
		const standIn = store.editing;
		expect(standIn).not.toBeNull();
		expect([store.all.map((m) => m.id), store.fresh]).toEqual([[standIn], standIn]);

		const add = ['add', 1, 5, kind, null];
		const takeBack = [how === 'Escape' ? 'cancel' : 'delete', 100];
		const heard = [back.writes()];
		while (back.writes().length < 3 && heard.length < 4) {
			await answerAsked();
			heard.push(back.writes());
		}
		expect(heard).toEqual(
			answeredFirst ? [[add, takeBack], [add, takeBack, add]] : [[add], [add, takeBack], [add, takeBack, add]],
		);
		back.state.hold = false;
		back.release();
		await Promise.all([first, second]);
		expect([store.all.map((m) => [m.id, m.kind]), store.editing, store.fresh]).toEqual([[[101, kind]], 101, 101]);
	});

	it('sends a cut made where one was just removed once the removal is answered', async () => {
		const { store, back } = await opened([mark(1, 'cut', 10)]);
		back.state.hold = true;
		void store.toggle(10, 30);
		const made = store.toggle(10, 30);
		await new Promise((resolve) => setTimeout(resolve, 0));
		expect(back.writes()).toEqual([['delete', 1]]);
		back.state.hold = false;
		back.release();
		await made;
		expect(back.writes()).toEqual([
			['delete', 1],
			['add', 1, 10, 'cut', null],
		]);
		expect(store.list.map((m) => [m.id, m.start])).toEqual([[100, 10]]);
	});

	it('leaves a new mark being taken back out of a list read meanwhile', async () => {
		const { store, back } = await opened([mark(1, 'cut', 2)]);
		back.state.hold = true;
		const adding = store.add('chapter', 5, 30);
		store.cancel(store.editing!);
		store.reload({ kind: 'vod', id: 1 });
		// The add and the list are answered, the list holding the new mark;
		// its take-back is on its way.
		back.release();
		await new Promise((resolve) => setTimeout(resolve, 0));
		expect(back.writes().at(-1)).toEqual(['cancel', 100]);
		expect(store.all.map((m) => m.id)).toEqual([1]);
		back.state.hold = false;
		back.release();
		await adding;
		await writesSettled();
		await new Promise((resolve) => setTimeout(resolve, 0));
		expect(store.all.map((m) => m.id)).toEqual([1]);
	});

	it('hides the marks of a source switched off, and lets go of them', async () => {
		const { store } = await opened([mark(1, 'cut', 1), mark(2, 'chapter', 2, { source: 'annotations' }), mark(3, 'chapter', 3)]);
		store.selected = 2;
		store.setSources({ imported: false });
		expect(store.shown.map((m) => m.id)).toEqual([1, 3]);
		expect(store.selected).toBeNull();
		store.setSources({ user: false });
		expect(store.shown.map((m) => m.id)).toEqual([1]);
	});

	it.each([
		// key, playhead, selection, cuts, length → selection
		['i', 10, null, [20, 40], 60, { start: 10, end: 20 }],
		['i', 40, null, [20, 40], 60, { start: 40, end: 60 }],
		['o', 30, null, [20, 40], 60, { start: 20, end: 30 }],
		['o', 10, null, [], 60, { start: 0, end: 10 }],
		['i', 60, null, [], 60, null],
		['o', 0, null, [], 60, null],
		['i', 50, { start: 10, end: 30 }, [], 60, { start: 30, end: 50 }],
		['o', 10, { start: 10, end: 30 }, [], 60, null],
		['i', 10, null, [], 0, null],
	] as const)('in/out %s at %s with %j and cuts %j', async (key, t, selection, cuts, length, expected) => {
		const { store } = await opened();
		store.selection = selection ? { ...selection } : null;
		store.selectedEdge = 'start';
		const made = store.inOut(key, t, [...cuts], length);
		expect(made).toBe(expected !== null);
		if (expected) expect([store.selection, store.selectedEdge]).toEqual([expected, null]);
	});

	it('swaps the edges when one is dragged past the other', async () => {
		const { store } = await opened();
		store.selection = { start: 10, end: 20 };
		store.setEdge('start', 25);
		expect([store.selection, store.selectedEdge]).toEqual([{ start: 20, end: 25 }, 'end']);
		store.setEdge('end', 5);
		expect([store.selection, store.selectedEdge]).toEqual([{ start: 5, end: 20 }, 'start']);
	});

	it.each([
		['a VOD’s selection', { start: 12.34, end: 20.01 }, undefined, [], [370 / 30, 600 / 30]],
		['ends at 0 and at a join', { start: 0, end: 15 }, 60, [15], []],
		['an end at the length', { start: 5, end: 60 }, 60, [], [5]],
	] as const)('cutting %s', async (_, selection, length, joins, cuts) => {
		const { store } = await opened();
		store.selection = { ...selection };
		const cut = await store.cutSelection(length, [...joins]);
		expect(store.selection).toBeNull();
		const made: number[] = [...cuts];
		expect(store.list.map((m) => m.start)).toEqual(made);
		expect(cut?.start).toBeCloseTo(made.includes(370 / 30) ? 370 / 30 : selection.start, 9);
	});

	it('nudges the selected edge by frames but never onto the other edge', async () => {
		const { store } = await opened();
		store.selection = { start: 10, end: 10 + 1 / 30 };
		store.selectedEdge = 'start';
		expect(store.nudgeSelected(1, 30, 60)).toBe(10);
		expect(store.nudgeSelected(-30, 30, 60)).toBeCloseTo(9, 9);
		expect(store.selection?.start).toBeCloseTo(9, 9);
	});

	it('takes the keys of a selected mark: frames move it and seek, a repeated Delete removes once, Escape deselects', async () => {
		const { store, back } = await opened([mark(1, 'cut', 10), mark(2, 'chapter', 20)]);
		store.selected = 1;
		const moves = player();
		expect(store.markKeys(press('.'), moves, keys)).toBe(true);
		expect(store.list[0].start).toBeCloseTo(10 + 1 / 30, 9);
		expect(moves.log).toEqual(['pause', `seek ${(10 + 1 / 30 + 0.25 / 30).toFixed(4)}`]);
		expect(store.markKeys(press('Delete'), moves, keys)).toBe(true);
		expect(store.markKeys(press('Delete', { repeat: true }), moves, keys)).toBe(false);
		expect(back.writes().filter(([name]) => name === 'delete')).toEqual([['delete', 1]]);
		store.selected = 2;
		// Enter on a focused button (a row of the chapters pane) presses the button.
		const button = { closest: (selector: string) => (selector.includes('button') ? button : null) } as unknown as Element;
		expect(store.markKeys({ ...press('Enter'), target: button }, moves, keys)).toBe(false);
		expect(store.editing).toBeNull();
		expect(store.markKeys(press('Enter'), moves, keys)).toBe(true);
		expect(store.editing).toBe(2);
		expect(store.markKeys(press('Escape'), moves, keys)).toBe(true);
		expect(store.selected).toBeNull();
		expect(store.markKeys(press('Escape'), moves, keys)).toBe(false);
	});

	it('lets go of the selection and the mark when a pick starts, and of the mark when picks clear', async () => {
		const { store } = await opened([mark(1, 'cut', 10)]);
		store.selection = { start: 1, end: 2 };
		timelinePick.click({ kind: 'segment', start: 0, end: 10 }, 'toggle', []);
		expect(store.selection).toBeNull();
		store.selected = 1;
		expect(timelinePick.size).toBe(0);
	});
});

describe('chapter and highlight rows', () => {
	it('ends each chapter at the next one, the last at the length; ties go by id', () => {
		const marks = [mark(2, 'chapter', 5, { text: ' Two ' }), mark(1, 'chapter', 5), mark(3, 'chapter', 9, { icon: '🎯' })];
		expect(chapterRows(marks, 20).map((r) => [r.id, r.start, r.end, r.title])).toEqual([
			[1, 5, 5, 'Untitled chapter'],
			[2, 5, 9, 'Two'],
			[3, 9, 20, 'Untitled chapter'],
		]);
		expect(chapterRows(marks, 0).at(-1)?.end).toBeNull();
	});

	it('groups highlights under their chapter, leading ones apart, and leaves out collapsed groups', () => {
		const chapters = chapterRows([mark(1, 'chapter', 10), mark(2, 'chapter', 20)], 30);
		const highlights = highlightRows([
			mark(5, 'highlight', 2, { note: ' why ', cast: ['ann'] }),
			mark(6, 'highlight', 10 - 0.0000005),
			mark(7, 'highlight', 25, { end: 28, category: 'funny' }),
		]);
		const groups = groupHighlights(chapters, highlights);
		expect(groups.map((g) => [g.chapter?.id ?? null, g.highlights.map((h) => h.id)])).toEqual([
			[null, [5]],
			[1, [6]],
			[2, [7]],
		]);
		expect(flattenGroups(groups, new Set([-1, 2])).map((r) => r.id)).toEqual([1, 6, 2]);
		expect(highlights.map(hasDetails)).toEqual([true, false, true]);
		expect(highlightsAt(highlights, 27)).toEqual([7]);
		expect(highlightsAt(highlights, 28)).toEqual([]);
		expect(chapterIndexAt(chapters, 9.99)).toBe(-1);
	});

	it('finds the chapter at a time among many, as a walk through them would', () => {
		const starts = [0, 0, 2.5, 2.5, 2.5, 7, 30, 30.0000001, 61];
		const chapters = starts.map((start) => ({ start }));
		for (const t of [-1, 0, 1, 2.5, 2.4999999, 6.9, 7, 29.99, 30, 60, 61, 1e9]) {
			let walked = -1;
			for (let i = 0; i < chapters.length; i++) if (chapters[i].start <= t + SAME_TIME) walked = i;
			expect(chapterIndexAt(chapters, t)).toBe(walked);
		}
		expect(chapterIndexAt([], 5)).toBe(-1);
	});

	it.each([
		[10, 10.4, '1 s'],
		[0, 59.6, '1:00'],
		[5, 3, ''],
		[0, null, ''],
		[0, 3725, '1:02:05'],
	] as const)('lengthText(%s, %s) is %j', (start, end, text) => expect(lengthText(start, end)).toBe(text));

	it('moves through the list and the tree by keys', () => {
		expect([listKeyIndex(0, 3, 'ArrowUp'), listKeyIndex(2, 3, 'ArrowDown'), listKeyIndex(1, 3, 'End'), listKeyIndex(1, 0, 'Home')]).toEqual([
			0, 2, 2, null,
		]);
		const rows = flattenGroups(
			groupHighlights(chapterRows([mark(1, 'chapter', 0)], 10), highlightRows([mark(2, 'highlight', 1, { note: 'x' })])),
			new Set(),
		);
		const open = new Set<number>();
		const isOpen = (row: { id: number }) => open.has(row.id);
		expect(treeKeyAction(rows, 1, 'ArrowRight', isOpen, hasDetails)).toEqual({ toggle: rows[1] });
		expect(treeKeyAction(rows, 1, 'ArrowLeft', isOpen, hasDetails)).toEqual({ focus: 0 });
		expect(treeKeyAction(rows, 0, 'ArrowLeft', isOpen, () => false)).toBeNull();
	});

	it('lets each view clear only its own pointing', () => {
		const pointer = new MarkPointer();
		const pane = Symbol('pane');
		const timeline = Symbol('timeline');
		pointer.point(3, timeline);
		pointer.point(null, pane);
		expect(pointer.id).toBe(3);
		pointer.point(4, pane);
		pointer.point(null, timeline);
		expect(pointer.id).toBe(4);
		pointer.point(null, pane);
		expect(pointer.id).toBeNull();
	});
});
