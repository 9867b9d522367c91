import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { MarkRecord } from '$contract/page_types';
import { layerStore } from '$lib/layers/layerStore.svelte';
import type { MarkHost } from '$lib/marks/markHost';
import { MarkStore, writesSettled } from '$lib/marks/markStore.svelte';
import { markRecord } from '$lib/marks/testing/markRecords';
import { timelinePick } from '$lib/selection/selection.svelte';
import { cutSegments } from '$lib/time/frames';
import { TimelineGestures, type GestureHost, type Hit, type Press } from './gestures.svelte';
import { pieceIndexAt, PieceDrags, type PieceDragHost, type TimelinePiece } from './pieceDrag.svelte';
import { ExactPreview, place, scrubWithin, type Picture } from './scrubFrame.svelte';
import {
	clusterByTime,
	followView,
	middleDragView,
	setView,
	showableLength,
	ticks,
	timeAtX,
	viewAfterLength,
	wheelView,
	type View,
} from './timelineView';
import { windowBins } from './waveform';

describe('scrub frame placement', () => {
	it.each([
		// x, bar, tip, frame → frame left, tip left
		[3, 620, 40, 78, 11, 8],
		[50, 620, 40, 78, 58, 30],
		[600, 620, 40, 78, 514, 572],
		[100, 620, 40, 0, null, 80],
		[60, 100, 20, 90, 10, 50],
	] as const)('a pointer at %s on a %s px bar', (x, bar, tip, frame, frameLeft, tipLeft) => {
		expect(place(x, bar, tip, frame)).toEqual({ frame: frameLeft, tip: tipLeft });
	});

	it('asks storyboard pictures within the seconds 30 px cover', () => {
		expect(scrubWithin(600, 1200)).toBe(15);
		expect(scrubWithin(600, 0)).toBe(0);
	});
});

describe('the exact frame', () => {
	beforeEach(() => vi.useFakeTimers());
	afterEach(() => vi.useRealTimers());

	const picture = (time: number): Picture & { closed: boolean } => {
		const made = { time, closed: false, image: { close: () => (made.closed = true) } as unknown as ImageBitmap };
		return made;
	};

	it('is asked after 120 ms of rest, dropped when the pointer moves on, and replaced pictures are closed', async () => {
		const asked: number[] = [];
		const made: ReturnType<typeof picture>[] = [];
		const preview = new ExactPreview(
			async (_doc, time, width, height) => {
				asked.push(time);
				expect([width, height]).toEqual([4 * 88, 88]);
				made.push(picture(time));
				return made.at(-1)!;
			},
			() => 2,
		);
		const doc = { kind: 'vod' as const, id: 1 };
		preview.want(doc, 10);
		vi.advanceTimersByTime(100);
		preview.want(doc, 11);
		preview.want(doc, 11);
		vi.advanceTimersByTime(119);
		expect(asked).toEqual([]);
		vi.advanceTimersByTime(1);
		await vi.runAllTimersAsync();
		expect(asked).toEqual([11]);
		expect(preview.frame?.time).toBe(11);
		preview.want(doc, 12);
		expect(preview.frame).toBeNull();
		expect(made[0].closed).toBe(true);
		preview.clear();
		await vi.runAllTimersAsync();
		expect(asked).toEqual([11]);
	});
});

describe('the timeline view', () => {
	it.each([
		// start, span, duration → view
		[0, 3, 6, { start: 0, span: 6 }],
		[100, 2, 3600, { start: 100, span: 10 }],
		[3595, 10, 3600, { start: 3590, span: 10 }],
		[-5, 20, 3600, { start: 0, span: 20 }],
		[0, 9000, 3600, { start: 0, span: 3600 }],
		[Number.NaN, 60, 3600, { start: 0, span: 60 }],
	])('setView(%s, %s) of %s s', (start, span, duration, view) => {
		expect(setView(start, span, duration)).toEqual(view);
	});

	it('keeps showing everything when the document grows, and keeps a zoom', () => {
		expect(viewAfterLength({ start: 0, span: 60 }, 60, 90)).toEqual({ start: 0, span: 90 });
		expect(viewAfterLength({ start: 20, span: 10 }, 60, 90)).toEqual({ start: 20, span: 10 });
		expect(viewAfterLength({ start: 50, span: 40 }, 90, 30)).toEqual({ start: 0, span: 30 });
	});

	it('follows the playhead past 92 % of the window to 8 % of it', () => {
		const view = { start: 100, span: 100 };
		expect(followView(view, 195, 3600)).toEqual({ start: 187, span: 100 });
		expect(followView(view, 150, 3600)).toBeNull();
		expect(followView(view, 50, 3600)).toEqual({ start: 42, span: 100 });
		expect(followView({ start: 0, span: 60 }, 59, 60)).toBeNull();
	});

	it.each([
		['a vertical turn zooms in about the pointer', { deltaX: 0, deltaY: -300, shiftKey: false }, { start: 450 - 150 / Math.E, span: 600 / Math.E }, null],
		['zooming out follows again', { deltaX: 0, deltaY: 3000, shiftKey: false }, { start: 0, span: 3600 }, true],
		['a sideways turn pans and stops following', { deltaX: 120, deltaY: 10, shiftKey: false }, { start: 360, span: 600 }, false],
		['Shift turns the vertical amount sideways', { deltaX: 0, deltaY: -120, shiftKey: true }, { start: 240, span: 600 }, false],
		['never below 10 s', { deltaX: 0, deltaY: -3000, shiftKey: false }, { start: 447.5, span: 10 }, null],
	] as const)('%s', (_, wheel, expected, follow) => {
		const next = wheelView({ start: 300, span: 600 }, wheel, 450, 1200, 3600);
		expect(next.view.start).toBeCloseTo(expected.start, 6);
		expect(next.view.span).toBeCloseTo(expected.span, 6);
		expect(next.follow).toBe(follow);
	});

	it('drags the view with the middle button: down zooms out, up in, the pressed time stays under the pointer', () => {
		const press = { at: 450, span: 600 };
		expect(middleDragView(press, 0, 0.25, 3600)).toEqual({ start: 300, span: 600 });
		const down = middleDragView(press, 120, 0.25, 3600);
		expect(down.span).toBeCloseTo(600 * Math.E, 6);
		expect(down.start + 0.25 * down.span).toBeCloseTo(450, 6);
		expect(middleDragView(press, -1200, 0.5, 3600)).toEqual({ start: 445, span: 10 });
	});

	it('maps the pointer to a time within the document', () => {
		const view = { start: 100, span: 50 };
		expect([timeAtX(0, 500, view, 3600), timeAtX(250, 500, view, 3600), timeAtX(-100, 500, view, 120), timeAtX(900, 500, view, 120)]).toEqual([
			100, 125, 90, 120,
		]);
	});

	it('shows no timeline for a length that is 0, unknown or not finite', () => {
		expect([0, null, undefined, Number.NaN, Infinity, -5, 12].map(showableLength)).toEqual([false, false, false, false, false, false, true]);
	});

	it('puts ticks 64 px apart at least, labelled by the clock', () => {
		expect(ticks({ start: 55, span: 60 }, 1000).map((t) => t.label)).toEqual(
			['0:55', '1:00', '1:05', '1:10', '1:15', '1:20', '1:25', '1:30', '1:35', '1:40', '1:45', '1:50', '1:55'],
		);
		expect(ticks({ start: 0, span: 36000 }, 100).map((t) => t.label)).toEqual(['0:00', '4:00:00', '8:00:00']);
	});

	it('groups emoji closer than 14 px to the first of their group', () => {
		const groups = clusterByTime([30, 0, 5, 10, 14, 13.9], (x) => x, 14);
		expect(groups.map((g) => [g.first, g.count])).toEqual([
			[0, 4],
			[14, 1],
			[30, 1],
		]);
	});

	it('reduces the window’s levels to one bin per 2 px, reading at least one level each', () => {
		const levels = new Uint8Array([0, 255, 0, 51, 0, 0, 0, 0, 0, 0, 102]);
		expect(windowBins(levels, { start: 0, span: 0.4 }, 16)).toEqual([0, 0, 1, 1, 0, 0, 0.2, 0.2]);
		expect(windowBins(null, { start: 0, span: 1 }, 16)).toEqual([]);
	});
});

const mark = markRecord;

/** A VOD timeline 1000 px wide over 100 s, with its marks store and what the gestures asked. */
async function timelineOf(marks: MarkRecord[], edit: Partial<GestureHost> = {}) {
	const sent: [string, ...unknown[]][] = [];
	const host: MarkHost = {
		listMarks: async () => marks,
		editMarks: async () => [],
		addMark: async () => mark(99, 'cut', 0),
		addEditMark: async () => mark(99, 'cut', 0),
		moveMark: async (id, time) => void sent.push(['move', id, time]),
		setMarkText: async () => null,
		deleteMark: async (id) => void sent.push(['delete', id]),
		cancelMark: async () => null,
		showError: () => 0,
		dropToast: () => {},
	};
	const store = new MarkStore(host);
	store.open(1);
	await writesSettled();
	await Promise.resolve();
	const log: string[] = [];
	let view: View = { start: 0, span: 100 };
	let follow = false;
	const gestureHost: GestureHost = {
		marks: store,
		marksShown: true,
		edit: false,
		timeAt: (x) => timeAtX(x, 1000, view, 100),
		fps: () => 25,
		length: () => 100,
		offBar: (y) => y < -60 || y > 48 + 60,
		width: () => 1000,
		view: () => view,
		setView: (next) => (view = setView(next.start, next.span, 100)),
		follow: (on) => (follow = on),
		showAll: () => log.push('all'),
		seek: (t) => log.push(`seek ${t.toFixed(2)}`),
		pause: () => log.push('pause'),
		stretches: () => cutSegments(store.list.map((m) => m.start), 100),
		platform: 'linux',
		...edit,
	};
	const gestures = new TimelineGestures(gestureHost);
	return { store, gestures, log, sent, followed: () => follow, view: () => view };
}

const left = (x: number, y = 20, held: Partial<Press> = {}): Press => ({
	x,
	y,
	button: 0,
	ctrlKey: false,
	shiftKey: false,
	altKey: false,
	metaKey: false,
	...held,
});
const onCut = (id: number): Hit => ({ kind: 'mark', id, part: 'cut' });

describe('timeline gestures', () => {
	beforeEach(() => {
		layerStore.marks = { user: true, imported: true };
		timelinePick.clear();
	});

	it('a click on a cut selects it and seeks a quarter frame in; a 3 px drag is still a click', async () => {
		const { store, gestures, log, sent } = await timelineOf([mark(1, 'cut', 20)]);
		gestures.press(left(200), onCut(1));
		gestures.move({ x: 203, y: 20 }, true);
		gestures.release();
		expect(store.selected).toBe(1);
		expect(log).toEqual(['pause', 'seek 20.01']);
		expect(sent).toEqual([]);
	});

	it('dragging a cut 70 px below the bar removes it; down and back up moves it', async () => {
		const { store, gestures, sent } = await timelineOf([mark(1, 'cut', 20), mark(2, 'cut', 50)]);
		gestures.press(left(200), onCut(1));
		gestures.move({ x: 200, y: 48 + 70 }, true);
		expect(gestures.drag).toMatchObject({ away: true, moved: true });
		gestures.release();
		gestures.press(left(500), onCut(2));
		gestures.move({ x: 500, y: 48 + 70 }, true);
		gestures.move({ x: 612, y: 20 }, true);
		gestures.release();
		expect(sent).toEqual([
			['delete', 1],
			['move', 2, 61.2],
		]);
		expect(store.list.map((m) => m.start)).toEqual([61.2]);
	});

	it('a drag that lets go of the button outside the window ends as a release', async () => {
		const { gestures, sent } = await timelineOf([mark(1, 'cut', 20)]);
		gestures.press(left(200), onCut(1));
		gestures.move({ x: 300, y: 20 }, true);
		gestures.move({ x: 310, y: 20 }, false);
		expect(gestures.drag).toBeNull();
		expect(sent).toEqual([['move', 1, 30]]);
	});

	it('dragging the selection’s start past its end makes it the end, showing the last frame inside', async () => {
		const { store, gestures, log } = await timelineOf([]);
		store.selection = { start: 10, end: 20 };
		gestures.press(left(100), { kind: 'edge', edge: 'start' });
		gestures.move({ x: 300, y: 20 }, true);
		gestures.release();
		expect([store.selection, store.selectedEdge]).toEqual([{ start: 20, end: 30 }, 'end']);
		expect(log).toEqual(['pause', 'seek 29.97']);
	});

	it('scrubbing keeps the selection but lets go of the picks and the selected mark, and follows', async () => {
		const { store, gestures, log, followed } = await timelineOf([mark(1, 'cut', 20)]);
		store.selection = { start: 30, end: 40 };
		timelinePick.click({ kind: 'segment', start: 0, end: 20 }, 'toggle', []);
		store.selected = 1;
		gestures.press(left(500), null);
		gestures.move({ x: 600, y: 20 }, true);
		gestures.release();
		expect([store.selected, timelinePick.size, followed()]).toEqual([null, 0, true]);
		expect(log).toEqual(['seek 50.00', 'seek 60.00']);
	});

	it('Ctrl-click picks the stretch without seeking; Alt-click picks it alone, again unpicks it', async () => {
		const { gestures, log } = await timelineOf([mark(1, 'cut', 20), mark(2, 'cut', 50)]);
		gestures.press(left(300, 20, { ctrlKey: true }), null);
		gestures.press(left(700, 20, { ctrlKey: true }), null);
		expect(timelinePick.items).toEqual([
			{ kind: 'segment', start: 20, end: 50 },
			{ kind: 'segment', start: 50, end: 100 },
		]);
		gestures.press(left(100, 20, { altKey: true }), null);
		gestures.release();
		expect(timelinePick.items).toEqual([{ kind: 'segment', start: 0, end: 20 }]);
		gestures.press(left(100, 20, { altKey: true }), null);
		gestures.release();
		expect(timelinePick.items).toEqual([]);
		expect(log).toEqual([]);
	});

	describe('Alt on an edit', () => {
		// Pieces 0–30, 30–70 (cut at 50 inside it) and 70–100 on the 1000 px bar.
		const bands = [
			{ id: 1, start: 0, end: 30 },
			{ id: 2, start: 30, end: 70 },
			{ id: 3, start: 70, end: 100 },
		];
		async function editTimeline() {
			const calls: unknown[][] = [];
			const timeline = await timelineOf([mark(1, 'cut', 50)], {
				edit: true,
				stretches: () => cutSegments([50, 30, 70], 100),
				pieces: {
					press: (_press, hit) => (calls.push(['press', hit]), hit?.kind === 'piece'),
					at: (t) => bands.find((band) => t >= band.start && t < band.end) ?? null,
					moveFrom: (id, press, pointer) => void calls.push(['move piece', id, press.x, pointer.x]),
				},
				carry: (stretch, carried) => void calls.push(['carry', stretch, carried]),
			});
			return { ...timeline, calls };
		}

		it.each<[string, number, unknown[][]]>([
			['over a piece without a cut inside: the piece moves', 100, [['move piece', 1, 100, 120]]],
			['over a piece with a cut: the stretch is carried out', 400, [['carry', { start: 30, end: 50 }, [{ start: 30, end: 50 }]]]],
			['past the cut', 600, [['carry', { start: 50, end: 70 }, [{ start: 50, end: 70 }]]]],
		])('an Alt drag %s', async (_name, x, calls) => {
			const timeline = await editTimeline();
			expect(timeline.gestures.press(left(x, 20, { altKey: true }), null)).toBe(true);
			timeline.gestures.move({ x: x + 2, y: 20 }, true);
			expect(timeline.calls).toEqual([]);
			timeline.gestures.move({ x: x + 20, y: 20 }, true);
			expect(timeline.calls).toEqual(calls);
			expect(timeline.gestures.drag).toBeNull();
			expect(timeline.log).toEqual([]);
		});

		it('an Alt press on a band moves the piece; an Alt click picks the stretch alone', async () => {
			const timeline = await editTimeline();
			expect(timeline.gestures.press(left(100, 20, { altKey: true }), { kind: 'piece', id: 1 })).toBe(true);
			expect(timeline.calls).toEqual([['press', { kind: 'piece', id: 1 }]]);
			const other = await editTimeline();
			other.gestures.press(left(400, 20, { altKey: true }), null);
			other.gestures.release();
			expect(timelinePick.items).toEqual([{ kind: 'segment', start: 30, end: 50 }]);
			expect(other.calls).toEqual([]);
		});

		it('an Alt press over no piece scrubs', async () => {
			const timeline = await timelineOf([], { edit: true, pieces: { press: () => false, at: () => null } });
			timeline.gestures.press(left(400, 20, { altKey: true }), null);
			expect(timeline.gestures.drag).toEqual({ kind: 'scrub' });
			expect(timeline.log).toEqual(['seek 40.00']);
		});
	});

	it('a middle click shows everything; a middle drag zooms without following', async () => {
		const { gestures, log, view, followed } = await timelineOf([]);
		gestures.press(left(500, 20, { button: 1 }), null);
		gestures.release();
		expect(log).toEqual(['all']);
		gestures.press(left(500, 20, { button: 1 }), null);
		gestures.move({ x: 500, y: -200 }, true);
		gestures.release();
		expect(view().span).toBeLessThan(100);
		expect(followed()).toBe(false);
	});

	it('a double-click on a chapter opens it in the editor, not on a cut', async () => {
		const { store, gestures } = await timelineOf([mark(1, 'chapter', 20), mark(2, 'cut', 30)]);
		gestures.doubleClick(onCut(2));
		expect(store.editing).toBeNull();
		gestures.doubleClick({ kind: 'mark', id: 1, part: 'band' });
		expect(store.editing).toBe(1);
	});
});

describe('piece drags', () => {
	// Three pieces on a 600 px bar showing 60 s: 10 px per second.
	const pieces: TimelinePiece[] = [
		{ id: 1, start: 0, end: 10, label: 'A', range: { start: 100, end: 110, max: 112 } },
		{ id: 2, start: 10, end: 30, label: 'B', range: { start: 0, end: 20 } },
		{ id: 50, start: 30, end: 60, label: 'Group', group: true },
	];
	const press = (x: number): Press => ({ x, y: 5, button: 0, ctrlKey: false, shiftKey: false, altKey: false, metaKey: false });
	function drags() {
		const calls: unknown[][] = [];
		const on = new Proxy({}, { get: (_, name) => (...args: unknown[]) => calls.push([name, ...args]) });
		const host: PieceDragHost = {
			pieces: () => pieces,
			timeAt: (x) => x / 10,
			width: () => 600,
			span: () => 60,
			fps: () => 30,
			seek: (t) => calls.push(['seek', t]),
			pause: () => calls.push(['pause']),
			clearPicks: () => calls.push(['clearPicks']),
			offTimeline: (pointer) => pointer.y < -60,
			on: () => on,
		};
		return { drag: new PieceDrags(host), calls };
	}

	it.each([
		// side, pixels moved → the new VOD range
		['end', 15, { start: 100, end: 111.5 }],
		['end', 300, { start: 100, end: 112 }], // never past the VOD's end
		['start', -2000, { start: 0, end: 110 }],
		['start', 98, { start: 109.5, end: 110 }], // at least half a second
		['start', 13.4, { start: 101.3333, end: 110 }], // whole frames
	] as const)('resizing the %s by %s px', (side, dx, range) => {
		const { drag, calls } = drags();
		const x = side === 'start' ? 1 : 99;
		expect(drag.press(press(x), { kind: 'piece', id: 1, grip: side })).toBe(true);
		drag.move({ x: x + dx, y: 5 });
		drag.release();
		const resize = calls.find((call) => call[0] === 'resize') as [string, number, number, number, string];
		expect(resize[1]).toBe(1);
		expect(resize[2]).toBeCloseTo(range.start, 3);
		expect(resize[3]).toBeCloseTo(range.end, 3);
		expect(calls[0]).toEqual(['pause']);
		expect(calls).toContainEqual(['resizing', 1, side, null]);
	});

	it('selects an edge pressed without moving, and drags a group by its grip area like a band', () => {
		const { drag, calls } = drags();
		drag.press(press(99), { kind: 'piece', id: 1, grip: 'end' });
		drag.move({ x: 101, y: 5 });
		drag.release();
		expect(calls.at(-1)).toEqual(['handled', 1, 'end']);
		expect(drag.press(press(590), { kind: 'piece', id: 50, grip: 'end' })).toBe(true);
		expect(drag.drag?.kind).toBe('piece');
	});

	it('moves a piece to the place its middle passes, and a click seeks to its start', () => {
		const { drag, calls } = drags();
		drag.press(press(50), { kind: 'piece', id: 1 });
		drag.move({ x: 350, y: 5 }); // 35 s: past B's middle, before the group's
		expect(drag.insertTime()).toBe(30);
		drag.release();
		expect(calls).toEqual([['move', 1, 1]]);
		drag.press(press(200), { kind: 'piece', id: 2 });
		drag.move({ x: 202, y: 5 });
		drag.release();
		expect(calls.slice(1)).toEqual([['clearPicks'], ['seek', 10]]);
		expect(pieceIndexAt(pieces, 50, 1)).toBe(0);
		expect(pieceIndexAt(pieces, 1, 59)).toBe(2);
	});

	it('carries a band pulled off the timeline out, and goes on moving it when it comes back', () => {
		const { drag, calls } = drags();
		drag.press(press(50), { kind: 'piece', id: 1 });
		drag.move({ x: 60, y: -100 });
		expect(drag.drag).toBeNull();
		const carried = calls.find((call) => call[0] === 'carry') as [string, number, unknown, (x: number) => void];
		expect(carried.slice(1, 3)).toEqual([1, { x: 60, y: -100 }]);
		carried[3](590);
		expect(drag.drag).toMatchObject({ kind: 'piece', id: 1, moved: true, to: 2 });
		drag.release();
		expect(calls.at(-1)).toEqual(['move', 1, 2]);
	});

	it('slides the pieces after a moving end and puts the guide at the new end', () => {
		const { drag } = drags();
		drag.press(press(99), { kind: 'piece', id: 1, grip: 'end' });
		drag.move({ x: 114, y: 5 });
		expect(drag.guide()).toBeCloseTo(11.5, 3);
		expect(drag.shift(pieces[1])).toBeCloseTo(1.5, 3);
		expect(drag.resized(pieces[0]).end).toBeCloseTo(11.5, 3);
		drag.cancel();
		expect(drag.guide()).toBeNull();
	});
});
