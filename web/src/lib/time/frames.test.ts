import { describe, expect, it } from 'vitest';
import {
	cutSegments,
	edgeFrame,
	editToVod,
	frameIndex,
	frameStart,
	keptRanges,
	lineAt,
	nudgePieceEdge,
	segmentAt,
	stepFrames,
	tickStep,
	untranscribedGaps,
	waveformBins,
	type Piece,
} from './frames';
import { PlayClock, volumeControl, type PlayerReport } from './playClock';

describe('frames', () => {
	it('finds the frame that holds a time despite double rounding', () => {
		expect((29 / 25) * 25).toBeLessThan(29);
		expect(frameIndex(29 / 25, 25)).toBe(29);
		expect(frameStart(1.05, 30)).toBeCloseTo(1.0333333, 6);
		expect(frameStart(-0.5, 30)).toBe(0);
		expect(edgeFrame('end', 2, 25)).toBeCloseTo(1.96, 9);
		expect(edgeFrame('start', 2, 25)).toBe(2);
		expect(stepFrames(0.01, -3, 30, 10)).toBe(0);
		expect(stepFrames(9.99, 3, 30, 10)).toBe(10);
	});

	it.each([
		[{ start: 0, end: 1 }, 'end' as const, -100, { start: 0, end: 0.5 }],
		[{ start: 0, end: 1 }, 'start' as const, 100, { start: 0.5, end: 1 }],
		[{ start: 0, end: 9.9, max: 10 }, 'end' as const, 30, { start: 0, end: 10 }],
		[{ start: 0.1, end: 5 }, 'start' as const, -30, { start: 0, end: 5 }],
	])('nudges %o at its %s by %i frames without going under 0.5 s or past the end', (range, side, steps, want) => {
		const got = nudgePieceEdge(range, side, steps, 30);
		expect(got.start).toBeCloseTo(want.start, 9);
		expect(got.end).toBeCloseTo(want.end, 9);
	});
});

describe('cut points', () => {
	it.each([
		[[], [[0, 60]]],
		[[0, 60, 75, 30, 30], [[0, 30], [30, 60]]],
		[[45, 15], [[0, 15], [15, 45], [45, 60]]],
	])('cuts %j into stretches', (points, want) => {
		expect(cutSegments(points, 60).map((s) => [s.start, s.end])).toEqual(want);
	});

	it.each([
		[60, [30, 60]],
		[75, [30, 60]],
		[29.999, [0, 30]],
		[30, [30, 60]],
		[-1, null],
	])('finds the stretch at %d', (t, want) => {
		const got = segmentAt([30], 60, t);
		expect(got && [got.start, got.end]).toEqual(want);
	});
});

describe('kept ranges', () => {
	it.each([
		['overlapping strikes and a sliver at the end', 10, 20, [[12, 13], [12.5, 15], [19.98, 25]], [[10, 12], [15, 19.98]]],
		['a strike over the whole piece', 10, 20, [[5, 25]], []],
		['a kept sliver of 0.03 s', 10, 20, [[10.03, 20]], []],
		['unsorted and empty strikes', 0, 10, [[8, 9], [3, 3], [1, 2]], [[0, 1], [2, 8], [9, 10]]],
	])('%s', (_name, start, end, struck, want) => {
		const got = keptRanges(start as number, end as number, struck as [number, number][]);
		expect(got.length).toBe((want as number[][]).length);
		got.forEach(([s, e], i) => {
			expect(s).toBeCloseTo((want as number[][])[i][0], 9);
			expect(e).toBeCloseTo((want as number[][])[i][1], 9);
		});
	});

	const pieces: Piece[] = [
		{ vod_id: 1, start: 100, end: 110, struck: [[102, 104]] }, // kept 100–102, 104–110
		{ vod_id: 2, start: 0, end: 5, struck: [] },
	];

	it.each([
		['inside the first kept range', 1, 1.5, { vodId: 1, start: 101, end: 101.5 }],
		['exactly at a range end belongs to the next', 2, 3, { vodId: 1, start: 104, end: 105 }],
		['cut at the range end', 7, 12, { vodId: 1, start: 109, end: 110 }],
		['in the second piece', 9, 10, { vodId: 2, start: 1, end: 2 }],
		['past the end', 13, 14, null],
	])('maps edit time to the VOD %s', (_name, from, to, want) => {
		expect(editToVod(pieces, from, to)).toEqual(want);
	});
});

describe('lines, gaps, waveform and ticks', () => {
	it('finds the line holding a time by bisection', () => {
		const lines = [0, 2, 5, 9].map((start, i) => ({ start, end: start + 1.5, i }));
		expect([0, 1.49, 1.5, 2, 5.2, 9, 10.5, -1].map((t) => lineAt(lines, t)?.i ?? null)).toEqual([
			0, 0, null, 1, 2, 3, null, null,
		]);
	});

	it.each([
		['no requests: the whole VOD', [], 100, [[0, 100]]],
		['a queued request that reached nothing covers nothing', [{ start: 10, end: 20, status: 'queued', reached: null }], 100, [[0, 100]]],
		[
			'done, running to the end, and partly reached',
			[
				{ start: 50, end: null, status: 'done', reached: null },
				{ start: 10, end: 30, status: 'paused', reached: 15 },
			],
			100,
			[[0, 10], [15, 50]],
		],
		['gaps under 0.1 s are none', [{ start: 0.05, end: 99.95, status: 'ready', reached: null }], 100, []],
	])('%s', (_name, requests, length, want) => {
		expect(untranscribedGaps(requests, length).map((g) => [g.start, g.end])).toEqual(want);
	});

	it('takes the loudest peak per bin and repeats peaks when bins outnumber them', () => {
		expect(waveformBins(Uint8Array.from([0, 255, 51, 102]), 0.4, 2)).toEqual([1, 0.4]);
		expect(waveformBins(Uint8Array.from([255, 0]), 0.2, 4)).toEqual([1, 1, 0, 0]);
		expect(waveformBins([], 1, 3)).toEqual([0, 0, 0]);
		expect(waveformBins([9], 1, 0)).toEqual([]);
	});

	it.each([
		[36000, 100, 14400],
		[3600, 64, 3600],
		[60, 1000, 5],
	])('tick step for %d s over %d px is %d', (span, width, want) => {
		expect(tickStep(span, width)).toBe(want);
	});
});

describe('play clock', () => {
	function player(fields: Partial<{ time: number; shown: number | null; playing: boolean; settled: number | null }>): PlayerReport {
		return {
			time: () => fields.time ?? 0,
			shownTime: () => fields.shown ?? null,
			playing: () => fields.playing ?? false,
			settledAt: () => fields.settled ?? null,
		};
	}

	it('shows the asked time until the picture catches up, but not for long', () => {
		let now = 1000;
		const clock = new PlayClock(() => now);
		clock.read(player({ time: 1, shown: 1 }));
		clock.at(5);
		// Paused, settled 100 ms ago, still the old frame: holds.
		clock.read(player({ time: 5, shown: 1, settled: 900 }));
		expect(clock.actual).toBe(5);
		// The picture caught up.
		clock.read(player({ time: 5, shown: 5 }));
		expect(clock.actual).toBe(5);
		expect(clock.left).toBeNull();
		// A paused player that reports no settling never holds.
		clock.at(8);
		clock.read(player({ time: 8, shown: 5 }));
		expect(clock.actual).toBe(5);
		// Playing: holds while the picture is far away, for under a second.
		clock.at(20);
		clock.read(player({ time: 20, shown: 5, playing: true, settled: 500 }));
		expect(clock.actual).toBe(20);
		now = 1600;
		clock.read(player({ time: 20, shown: 5, playing: true, settled: 500 }));
		expect(clock.actual).toBe(5);
	});

	it('mutes by volume and unmutes at the new volume', () => {
		const media = { volume: 0.8, muted: false } as HTMLMediaElement;
		const changes: number[] = [];
		const control = volumeControl(() => media, (v) => changes.push(v));
		control.setMuted(true);
		expect([media.volume, control.get(), control.muted()]).toEqual([0, 0.8, true]);
		control.setMuted(true);
		expect(control.get()).toBe(0.8);
		control.set(0.4);
		expect([media.volume, control.muted(), media.muted]).toEqual([0.4, false, false]);
		control.setMuted(true);
		control.setMuted(false);
		expect(media.volume).toBe(0.4);
		expect(changes).toEqual([0.4]);
	});
});
