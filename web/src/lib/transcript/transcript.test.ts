import { describe, expect, it } from 'vitest';
import type { Stretch } from '$contract/page_types';
import { chatFacts, chatStatus } from './chatFacts';
import { coverage, gapsToShow, levelSum, linesWithin, nearestLine, rangeChoices, spanOfLines, transcribePlan, windowPlan } from './coverage';
import { builtRange, chatHeight, edgeScroll, estimateHeight, prefixPositions, rowAt, timeAtOffset } from './virtualRows';
import { binCount, binLevels, eventLines, smoothLevels, viewBox } from './minimap';
import { HeadingSizes, headPerson, pinnedAt, pinnedHeightAt, speakerHeads } from './headings';

const stretch = (id: number, start: number, end: number | null, status = 'done', reached: number | null = null) =>
	({ id, vod_id: 1, start, end, status, progress: 0, reached, error: null, model: null }) as Stretch;

describe('coverage', () => {
	it('merges spans closer than half a second', () => {
		expect(coverage([stretch(1, 0, 100), stretch(2, 100.4, 200)])).toEqual([{ start: 0, end: 200 }]);
		expect(coverage([stretch(1, 0, 100), stretch(2, 101, 200)])).toHaveLength(2);
		expect(coverage([stretch(1, 10, null, 'transcribing', 30), stretch(2, 50, 60, 'queued')])).toEqual([
			{ start: 10, end: 30 },
		]);
	});

	it('plans the untranscribed parts by who asked for them', () => {
		const plan = transcribePlan([stretch(1, 0, 100), stretch(2, 300, null, 'queued')], 600);
		expect(plan.map((s) => [s.start, s.end, s.request?.id ?? null])).toEqual([
			[100, 300, null],
			[300, null, 2],
		]);
		// A request beginning 0.3 s into a gap is taken from the gap's start.
		const near = transcribePlan([stretch(1, 0, 100), stretch(2, 100.3, 200, 'queued')], 200);
		expect(near.map((s) => [s.start, s.end, s.request?.id ?? null])).toEqual([[100, null, 2]]);
		// The transcript's case: done 0–100 and 100.3–200, queued 250 on, 300 s long.
		const shown = gapsToShow([stretch(1, 0, 100), stretch(2, 100.3, 200), stretch(3, 250, null, 'queued')], 300, 'some', 4);
		expect(shown.map((s) => [s.start, s.end, s.request?.id ?? null])).toEqual([
			[200, 250, null],
			[250, null, 3],
		]);
		expect(gapsToShow([], 300, 'none', 0)).toEqual([]);
	});

	it('makes one row per line and part, keys stable for equal starts', () => {
		const lines = [
			{ start: 0, end: 2, text: 'a' },
			{ start: 5, end: 6, text: 'b' },
			{ start: 5, end: 7, text: 'c' },
		];
		const rows = windowPlan(lines, [{ start: 5, end: null, request: null }]);
		expect(rows.map((r) => r.key)).toEqual(['line 0 to 5', 'line 5 to 5', 'line 5 #1 to 5', 'gap 5 to 1000000000000']);
	});

	it('finds the nearest line and the span of lines', () => {
		const lines = [5, 6, 10].map((start) => ({ start, end: start, text: '' }));
		expect([nearestLine(lines, 5.5), nearestLine(lines, 5.6), nearestLine(lines, 1), nearestLine(lines, 99)]).toEqual([0, 1, 0, 2]);
		expect(spanOfLines(lines, 2, 0, null)).toEqual({ start: 5, end: 15 });
		expect(spanOfLines(lines, 0, 1, 8)).toEqual({ start: 5, end: 8 });
	});

	it('picks the lines starting within a dragged range, either way round', () => {
		const lines = [5, 6, 10, 10, 20].map((start) => ({ start }));
		expect(linesWithin(lines, 6, 10)).toEqual([1, 3]);
		expect(linesWithin(lines, 10, 5.5)).toEqual([1, 3]);
		expect(linesWithin(lines, 20, 20)).toEqual([4, 4]);
		expect(linesWithin(lines, 11, 19)).toBeNull();
	});
});

describe('virtual rows', () => {
	it('estimates from text length and finds rows by position', () => {
		expect(estimateHeight({ chars: 10, dividers: 0, head: false }, 800)).toBe(32.5);
		expect(estimateHeight({ chars: 200, dividers: 1, head: true }, 400)).toBe(44 + 30 + 10 + 22.5 * 6);
		expect(estimateHeight({ chars: null, dividers: 0, head: false }, 800)).toBe(0);
		const positions = prefixPositions([10, 20, 30]);
		expect(positions).toEqual([0, 10, 30, 60]);
		expect([rowAt(positions, -5), rowAt(positions, 10), rowAt(positions, 59), rowAt(positions, 500)]).toEqual([0, 1, 2, 2]);
		const many = prefixPositions(new Array(10000).fill(30));
		expect(builtRange(many, 30000, 600)).toEqual({ first: 966, last: 1053 });
	});

	it('reads the time at a list position within its row', () => {
		const positions = prefixPositions([100, 50, 50]);
		const starts = [0, 10, 40];
		expect([0, 50, 100, 125, 199, 400].map((y) => timeAtOffset(positions, starts, 60, y))).toEqual([
			0, 5, 10, 25, 59.6, 60,
		]);
	});

	it('scrolls a drag along the edges by half its depth, at most 24 px', () => {
		expect([10, 40, 48, 300, 552, 580, 700, -100].map((y) => edgeScroll(y, 0, 600))).toEqual([
			-19, -4, 0, 0, 0, 14, 24, -24,
		]);
	});
});

describe('minimap', () => {
	it('bins two pixels each and folds a histogram into them', () => {
		expect(binCount(101)).toBe(50);
		expect(binCount(1)).toBe(1);
		const folded = binLevels(50, 0, [], new Array(200).fill(1));
		expect(folded).toHaveLength(50);
		expect(folded.every((v) => v === 4)).toBe(true);
		expect(binLevels(4, 100, [0, 24, 25, 99, 100, -3])).toEqual([3, 1, 0, 2]);
		expect(binLevels(4, 0, [1, 2])).toEqual([0, 0, 0, 0]);
	});

	it('smooths, scales to the busiest bin and weighs events', () => {
		const levels = smoothLevels([0, 4, 0, 0]);
		expect(levels[1]).toBe(1);
		expect(levels[0]).toBeCloseTo(Math.pow(1 / 2, 0.8));
		expect(levels[3]).toBe(0);
		// Quiet everywhere: nothing is scaled up past its count.
		expect(smoothLevels([0.4, 0.4])[0]).toBeCloseTo(Math.pow(0.4, 0.8));
		const lines = eventLines([{ time: 0, value: 5 }, { time: 0.1, value: 5 }, { time: 90, value: 2.5 }, { time: 500, value: 0 }], 100, 10);
		expect(lines.map((l) => [l.f, +l.opacity.toFixed(3)])).toEqual([
			[0, 1],
			[0.001, 1],
			[0.9, 0.415],
			[1, 0.415],
		]);
	});

	it('keeps the view box inside the strip and at least 6 px tall', () => {
		const box = (...args: Parameters<typeof viewBox>) => {
			const { top, size } = viewBox(...args);
			return [+top.toFixed(6), +size.toFixed(6)];
		};
		expect(box({ from: 0.2, to: 0.4 }, 100, null)).toEqual([0.2, 0.2]);
		expect(box({ from: 0.5, to: 0.5 }, 100, null)).toEqual([0.47, 0.06]);
		// Dragged past the bottom or the top.
		expect(box({ from: 0.2, to: 0.4 }, 100, 1.3)).toEqual([0.8, 0.2]);
		expect(box({ from: 0.2, to: 0.4 }, 100, -1)).toEqual([0, 0.2]);
	});
});

describe('speakers and pinned headings', () => {
	const line = (start: number, speaker?: string) => ({ line: { start, end: start + 2, speaker }, divided: false });
	it('opens a run per speaker, again after 20 s of quiet or a chapter', () => {
		const rows = [line(0, 'Ann'), line(5, 'ann'), line(22, 'Ann'), line(49, 'Ann'), { ...line(50, 'Ann'), divided: true }, line(52), { line: null, divided: false }];
		const heads = speakerHeads(rows, (s) => s, true);
		expect(heads.map((h) => (h ? `${h.name}@${h.start}` : null))).toEqual([
			'Ann@0',
			null,
			null,
			'Ann@49',
			'Ann@50',
			'Unknown@52',
			null,
		]);
		expect(speakerHeads([line(0)], (s) => s, false)).toEqual([null]);
	});

	it('pushes the pinned chapter up as the next one reaches it', () => {
		const top = (row: number) => row * 100;
		const chapters = [
			{ row: 0, height: 40 },
			{ row: 5, height: 40 },
		];
		expect(pinnedAt(150, top, chapters, [])).toMatchObject({ chapter: 0, chapterOffset: 0, height: 40 });
		expect(pinnedAt(480, top, chapters, [])).toMatchObject({ chapter: 0, chapterOffset: -20, height: 20 });
		const spans = [{ row: 0, end: 3, height: 30 }];
		expect(pinnedAt(150, top, chapters, spans)).toMatchObject({ span: 0, speakerOffset: 40, height: 70 });
		expect(pinnedAt(350, top, chapters, spans)).toMatchObject({ span: -1, height: 40 });
		expect(pinnedAt(0, top, [], [])).toMatchObject({ chapter: -1, span: -1, height: 0 });
	});

	it('tells how much of the band covers a row scrolled to', () => {
		const chapters = [
			{ row: 2, height: 44 },
			{ row: 6, height: 88 },
		];
		const spans = [
			{ row: 2, end: 5, height: 30 },
			{ row: 6, end: 9, height: 30 },
		];
		// [row, covered]: before any chapter, a chapter's own row, a head's row, inside a run, past a run.
		const cases = [
			[0, 0],
			[2, 0],
			[3, 74],
			[4, 74],
			[5, 44],
			[6, 0],
			[7, 118],
			[9, 88],
		];
		for (const [row, covered] of cases) expect(pinnedHeightAt(row, chapters, spans), `row ${row}`).toBe(covered);
		expect(pinnedHeightAt(1, [], [{ row: 0, end: 3, height: 30 }])).toBe(30);
	});

	it('names a head as the cast does, and opens a card only for a person the cast knows', () => {
		const cast = [
			{ name: 'Tomo', aliases: ['T'], role: 'guest', player: 'Kai' },
			{ name: 'Voice', aliases: [], role: ' TTS ' },
			...['C', 'D', 'E', 'F', 'G', 'H'].map((name) => ({ name, aliases: [], role: 'guest' })),
			{ name: 'Ninth', aliases: [], role: 'guest' },
		];
		// [head name, shown name, colour, member's name, opens a card]
		const cases: [string, string, string | null, string | null, boolean][] = [
			['tomo', 'Tomo (Kai)', '#2f7de1', 'Tomo', true],
			['Voice', 'Voice', '#d9534f', 'Voice', false],
			['Ninth', 'Ninth', '#2f7de1', 'Ninth', true],
			['Stranger', 'Stranger', null, null, false],
		];
		for (const [name, shown, color, member, card] of cases) {
			const person = headPerson(cast, { name, start: 3 });
			expect([person.name, person.color, person.member?.name ?? null, person.card], name).toEqual([shown, color, member, card]);
		}
		// "Unknown" is nobody, even with a cast member of that name.
		const unknown = headPerson([{ name: 'Unknown', aliases: [], role: 'guest' }], { name: 'Unknown', start: 0, unknown: true });
		expect(unknown).toEqual({ member: null, name: 'Unknown', color: null, card: false });
	});

	it('measures headings, and stands in for rows not built yet with the averages', () => {
		const sizes = new HeadingSizes();
		expect([sizes.dividersOf('a', 2), sizes.headOf('a')]).toEqual([88, 30]);
		expect(sizes.note('a', { count: 2, height: 100 }, 34)).toBe(true);
		expect(sizes.note('a', { count: 2, height: 100.2 }, 34)).toBe(false);
		expect(sizes.note('b', { count: 1, height: 40 }, null)).toBe(true);
		// 140 over 3 dividers; rows measured keep their own.
		expect([sizes.divider, sizes.dividersOf('c', 3), sizes.dividersOf('a', 2), sizes.headOf('c')]).toEqual([140 / 3, 140, 100, 34]);
		// A row measured again replaces its share of the averages; a count
		// that no longer matches (a chapter added) falls back to them.
		sizes.note('a', { count: 2, height: 80 }, 30);
		expect([sizes.divider, sizes.head, sizes.dividersOf('a', 3)]).toEqual([40, 30, 120]);
		sizes.clear();
		expect([sizes.divider, sizes.head]).toEqual([44, 30]);
	});
});

describe('rows with the chat column', () => {
	const line = (start: number) => ({ start, end: start + 2, text: 'x' });
	const spans = (lines: number[], duration: number) =>
		windowPlan(lines.map(line), [], duration).map((w) => [w.line ? 'line' : 'chat', w.from, w.to]);

	it('cuts a five-minute silence into minutes', () => {
		expect(spans([10, 310], 400)).toEqual([
			['chat', -1e12, 10],
			['line', 10, 60],
			['chat', 60, 120],
			['chat', 120, 180],
			['chat', 180, 240],
			['chat', 240, 300],
			['chat', 300, 310],
			['line', 310, 360],
			['chat', 360, 1e12],
		]);
	});

	it('keeps lines close together whole and fills a quiet start and a chat-only VOD', () => {
		expect(spans([100, 150, 170], 170)).toEqual([
			['chat', -1e12, 60],
			['chat', 60, 100],
			['line', 100, 150],
			['line', 150, 170],
			['line', 170, 1e12],
		]);
		expect(spans([], 130)).toEqual([
			['chat', -1e12, 60],
			['chat', 60, 120],
			['chat', 120, 1e12],
		]);
		expect(windowPlan([line(5)], [], 60).map((w) => w.key)).toEqual(['before to 5', 'line 5 to 1000000000000']);
	});
});

describe('chat facts and status', () => {
	it('has chat for sites and for local files with imported chat; the kept choice hides it', () => {
		expect(chatFacts({ platform: 'twitch', chat: 'pending' }, null)).toEqual({ hasChat: true, noChat: false, canHaveChat: true, shown: true });
		expect(chatFacts({ platform: 'twitch', chat: 'done' }, 'false').shown).toBe(false);
		expect(chatFacts({ platform: 'youtube', chat: 'none' }, 'true')).toEqual({ hasChat: true, noChat: true, canHaveChat: false, shown: false });
		expect(chatFacts({ platform: 'local', chat: 'none' }, null).hasChat).toBe(false);
		expect(chatFacts({ platform: 'local', chat: 'done' }, null).shown).toBe(true);
	});

	it('words fetching, failures with their reason, and the count', () => {
		const facts = { count: 1234, read: true, progress: null, error: null };
		const failed = chatStatus({ chat: 'failed', chat_error: 'chat download: the site said no' }, facts)!;
		expect(failed.text).toBe('Chat stopped partway: the site said no');
		expect(failed.title).toBe(
			'chat download: the site said no. 1,234 messages fetched before it stopped; Try again fetches the rest.',
		);
		const long = chatStatus({ chat: 'failed', chat_error: `x: ${'r'.repeat(60)}` }, { ...facts, count: 0 })!;
		expect(long.text).toBe(`Couldn't fetch chat: ${'r'.repeat(47)}…`);
		expect(long.title).toBe(`x: ${'r'.repeat(60)}`);
		expect(chatStatus({ chat: 'pending', chat_error: null }, { ...facts, count: 1, progress: 0.42 })).toMatchObject({
			text: ' 42%',
			title: 'Fetching chat: 1 message so far',
			spinner: true,
		});
		expect(chatStatus({ chat: 'none', chat_error: null }, facts)?.text).toBe('No chat replay');
		expect(chatStatus({ chat: 'done', chat_error: null }, { ...facts, error: 'Broken.' })).toEqual({ text: 'Broken.', error: true });
		expect(chatStatus({ chat: 'done', chat_error: null }, { ...facts, count: 1 })?.text).toBe('1 message');
		expect(chatStatus({ chat: 'done', chat_error: null }, { ...facts, read: false })).toBeNull();
	});

	it('estimates chat cells and sums expected messages over a row', () => {
		expect(chatHeight(null, 30, 8)).toBe(8 * 21 + 22 + 4);
		expect(chatHeight({ shown: 3, total: 3 }, 30, 8)).toBe(3 * 21 + 4);
		expect(chatHeight(null, 0, 8)).toBe(0);
		expect(levelSum([10, 20, 30, 40], 40, 5, 25)).toBe(5 + 20 + 15);
		expect(levelSum([10, 20], 20, -1e12, 1e12)).toBe(30);
		expect(levelSum([], 20, 0, 10)).toBe(0);
	});
});

describe('transcribe menu choices', () => {
	const keys = (at: number, duration: number | null) => rangeChoices(at, duration).map((choice) => choice.key);
	it.each([
		['an hour in, 3 h', 3600, 10800, ['300', '900', '3600', 'end', 'whole']],
		['2 minutes before the end', 10680, 10800, ['end', 'whole']],
		['10 minutes before the end', 10200, 10800, ['300', 'end', 'whole']],
		['at the start', 0, 10800, ['300', '900', '3600', 'whole']],
		['unknown length', 60, null, ['300', '900', '3600', 'end', 'whole']],
	])('%s', (_, at, duration, expected) => {
		expect(keys(at, duration)).toEqual(expected);
	});
	it('runs a range that reaches the end to the end, and keeps fixed ends on an unknown length', () => {
		expect(rangeChoices(10200, 10800)).toEqual([
			{ key: '300', label: '5 min', start: 10200, end: 10500 },
			{ key: 'end', label: 'to the end', start: 10200, end: null },
			{ key: 'whole', label: 'the whole VOD', start: 0, end: null },
		]);
		expect(rangeChoices(60, null).map((choice) => choice.end)).toEqual([360, 960, 3660, null, null]);
	});
});
