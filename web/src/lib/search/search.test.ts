import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { QueryNode, SearchAnswer, SearchHit, VodRecord } from '$contract/page_types';
import { chipsOf, removeFilter } from './queryChips';
import { pickName, readFromNames } from './fromNames';
import { shownWithin, withinOf } from './within';
import { filterSummary, toggleSource, type SearchState } from './searchState';
import { SLICE, groupHits, linesOf, nextSlice, noChatNote, rowGroups, rowsDrawn, summaryOf } from './hitGroups';
import { SearchRun } from './searchRun.svelte';
import { SearchStore } from './searchStore.svelte';

const phrase = (text: string, strict = false): QueryNode => ({ kind: 'phrase', text, strict, prefix: false });

describe('query chips', () => {
	it('reads a tree in order with OR between the items and brackets inside', () => {
		const tree: QueryNode = {
			kind: 'or',
			items: [phrase('a'), { kind: 'and', items: [phrase('b'), { kind: 'not', item: phrase('c') }] }],
		};
		expect(chipsOf(tree).map((c) => ('text' in c ? `${c.kind}:${c.text}` : c.kind))).toEqual([
			'phrase:a',
			'or',
			'open',
			'phrase:b',
			'not:c',
			'close',
		]);
		expect(chipsOf(phrase('hello'))).toEqual([]);
		const quoted = chipsOf({ kind: 'and', items: [phrase('x'), { kind: 'filter', key: 'from', value: 'a b' }] });
		expect(quoted[1]).toMatchObject({ kind: 'filter', text: 'from:"a b"' });
	});

	it.each([
		['hello within:5m', 'within:5m', 'hello'],
		['WITHIN:5m hello', 'within:5m', 'hello'],
		['hello from:"bob" there', 'from:bob', 'hello there'],
		['(a from:bob) c', 'from:bob', '(a) c'],
		['x (from:bob b)', 'from:bob', 'x (b)'],
		['hellofrom:bob', 'from:bob', 'hellofrom:bob'],
		['nothing here', 'from:bob', 'nothing here'],
		['from:"a b" c', 'from:"a b"', 'c'],
	])('removing the filter from %j', (query, filter, left) => {
		expect(removeFilter(query, filter)).toBe(left);
	});
});

describe('from names', () => {
	it('splits at commas outside quotes and picks a name in place of the one typed', () => {
		const text = 'alice, "b, c", da';
		expect(readFromNames(text)).toEqual({ finished: ['alice', '"b, c"'], typing: 'da' });
		expect(pickName(text, 'd, e')).toBe('alice, "b, c", "d, e"');
		expect(readFromNames(' , "", bo')).toEqual({ finished: [], typing: 'bo' });
	});
});

describe('within', () => {
	it('shows the length in the chosen unit when whole, else the largest that fits', () => {
		expect(shownWithin(90, null, 's')).toEqual({ value: 90, unit: 's' });
		expect(shownWithin(120, null, 's')).toEqual({ value: 120, unit: 's' });
		expect(shownWithin(90, null, 'm')).toEqual({ value: 90, unit: 's' });
		expect(shownWithin(3600, null, 'm')).toEqual({ value: 60, unit: 'm' });
		expect(shownWithin(20, 300, 's')).toEqual({ value: 5, unit: 'm' });
		// Choosing minutes keeps the number shown: 90 minutes, capped at the hour.
		expect(withinOf(90, 'm')).toBe(3600);
		expect(withinOf(0, 's')).toBeNull();
		expect(withinOf(Number.NaN, 's')).toBeNull();
	});

	it('sums up the filter in the button', () => {
		const vod = { id: 1, title: 'A' } as VodRecord;
		const s: SearchState = { query: '', all: false, audio: true, chat: false, within: 120, from: '', aside: false };
		expect(filterSummary(s, vod, null)).toEqual({ scope: 'This VOD', rest: ', Audio only, within 2 min' });
		const typed = { tree: null, within: 300, from: 'bob', sources: { audio: false, chat: true }, after: null, before: null, error: null };
		expect(filterSummary({ ...s, all: true }, vod, typed)).toEqual({
			scope: 'All VODs',
			rest: ', Chat only, from bob, within 5 min',
		});
	});

	it('keeps one source on', () => {
		expect(toggleSource({ audio: false, chat: true }, 'chat')).toEqual({ audio: true, chat: false });
		expect(toggleSource({ audio: true, chat: true }, 'chat')).toEqual({ audio: true, chat: false });
		expect(toggleSource({ audio: true, chat: false }, 'chat')).toEqual({ audio: true, chat: true });
	});
});

const hit = (vod_id: number, source: 'speech' | 'chat', id: number): SearchHit => ({
	vod_id,
	source,
	id,
	time: id,
	end: id + 1,
	lines: 1,
	parts: [{ text: 'x', hit: true }],
	author: source === 'chat' ? 'a' : null,
	color: null,
});

describe('hit groups', () => {
	it('groups runs of one VOD and pairs chat with the speech before it', () => {
		const hits = [hit(1, 'chat', 1), hit(1, 'speech', 2), hit(1, 'chat', 3), hit(1, 'chat', 4), hit(2, 'speech', 5), hit(1, 'speech', 6)];
		const groups = groupHits(hits, new Map([[1, { id: 1 } as VodRecord]]));
		expect(groups.map((g) => [g.vodId, g.hits.length, g.vod?.id ?? null])).toEqual([
			[1, 4, 1],
			[2, 1, null],
			[1, 1, 1],
		]);
		expect(linesOf(groups[0]).map((l) => [l.key, l.audio?.id ?? null, l.chat.map((c) => c.id)])).toEqual([
			['lead-1', null, [1]],
			['speech-2', 2, [3, 4]],
		]);
	});

	it('counts rows across groups for drawing them a slice at a time', () => {
		const hits = [hit(1, 'speech', 1), hit(1, 'chat', 2), hit(1, 'speech', 3), hit(2, 'chat', 4), hit(2, 'speech', 5)];
		const groups = groupHits(hits);
		// Columns pair chat with the speech before it, so there are fewer rows.
		expect(rowGroups(groups, true).map((g) => [g.first, g.rows])).toEqual([[0, 2], [2, 2]]);
		const rows = rowGroups(groups, false);
		expect(rows.map((g) => [g.first, g.rows])).toEqual([[0, 3], [3, 2]]);
		// Rows of each group drawn after the first n rows of the list.
		const drawnAfter: [number, number[]][] = [[0, [0, 0]], [2, [2, 0]], [3, [3, 0]], [4, [3, 1]], [9, [3, 2]]];
		for (const [n, each] of drawnAfter) expect(rows.map((g) => rowsDrawn(g, n))).toEqual(each);
	});

	it('sizes the next slice by how long the last one took', () => {
		const cases: [size: number, took: number, next: number][] = [
			[30, 1, 60],
			[30, 6, 30],
			[30, 25, 15],
			[SLICE.most, 0, SLICE.most],
			[SLICE.least, 80, SLICE.least],
		];
		for (const [size, took, next] of cases) expect([size, took, nextSlice(size, took)]).toEqual([size, took, next]);
	});

	it('words the summary', () => {
		expect(summaryOf(500, 3, true)).toEqual({
			count: '500+',
			matches: 'matches',
			vods: '3 VODs',
			note: '. Showing the first 500; add a word to narrow it down',
		});
		expect(summaryOf(1, 1, false)).toEqual({ count: '1', matches: 'match', vods: '1 VOD', note: '' });
	});
});

describe('search runs', () => {
	beforeEach(() => vi.useFakeTimers());
	afterEach(() => vi.useRealTimers());
	const ask = (query: string) => ({ query, from: '', vodId: null, audio: true, chat: true, within: 20 });
	const answer = (n: number) => ({ hits: new Array(n).fill(hit(1, 'speech', 1)), truncated: false, query: {} }) as SearchAnswer;

	it('sends one search 120 ms after the last change and drops a late older answer', async () => {
		const pending: ((a: SearchAnswer) => void)[] = [];
		const call = vi.fn(() => new Promise<SearchAnswer>((resolve) => pending.push(resolve)));
		const run = new SearchRun(call);
		run.schedule(ask('a'));
		await vi.advanceTimersByTimeAsync(100);
		run.schedule(ask('ab'));
		await vi.advanceTimersByTimeAsync(119);
		expect(call).not.toHaveBeenCalled();
		await vi.advanceTimersByTimeAsync(1);
		expect(call).toHaveBeenCalledTimes(1);
		expect(call).toHaveBeenLastCalledWith('ab', { vodId: null, speech: true, chat: true, within: 20, from: null }, true);
		run.schedule(ask('abc'));
		await vi.advanceTimersByTimeAsync(120);
		pending[1](answer(2));
		pending[0](answer(1));
		await vi.runAllTimersAsync();
		expect(run.answer?.hits.length).toBe(2);
	});

	it('sends nothing for a change that asks what the newest search asks', async () => {
		const call = vi.fn(() => new Promise<SearchAnswer>(() => {}));
		const run = new SearchRun(call);
		const rest = () => vi.advanceTimersByTimeAsync(120);
		// Each step: what is typed, then the searches sent so far.
		const steps: [string, string[]][] = [
			['word', ['word']],
			['word ', ['word']],
			['word n', ['word', 'word n']],
			['word ', ['word', 'word n', 'word']],
		];
		for (const [typed, sent] of steps) {
			run.schedule(ask(typed));
			await rest();
			expect(call.mock.calls.map((c) => (c as unknown[])[0])).toEqual(sent);
		}
		// A letter typed and taken back before the search went: nothing new.
		run.schedule(ask('word x'));
		await vi.advanceTimersByTimeAsync(60);
		run.schedule(ask('word'));
		await rest();
		expect(call).toHaveBeenCalledTimes(3);
		// Another filter asks something else.
		run.schedule({ ...ask('word'), chat: false });
		await rest();
		expect(call).toHaveBeenCalledTimes(4);
	});

	it('asks again after a failure, and after the library changed', async () => {
		const call = vi.fn().mockRejectedValueOnce('The library is busy.').mockResolvedValue(answer(1));
		const run = new SearchRun(call);
		run.schedule(ask('x'));
		await vi.advanceTimersByTimeAsync(120);
		expect(run.failure).toBe('The library is busy.');
		run.schedule(ask('x '));
		await vi.advanceTimersByTimeAsync(120);
		expect([call.mock.calls.length, run.failure, run.answer?.hits.length]).toEqual([2, null, 1]);
		run.rerun();
		await vi.advanceTimersByTimeAsync(0);
		expect(call).toHaveBeenCalledTimes(3);
	});

	it('clears without a call, repeats an overtaken search and keeps other failures', async () => {
		const call = vi
			.fn()
			.mockRejectedValueOnce('overtaken by a newer search')
			.mockResolvedValueOnce(answer(1))
			.mockRejectedValueOnce('The library is busy.');
		const run = new SearchRun(call);
		await run.run(ask('x'));
		expect(call).toHaveBeenCalledTimes(2);
		expect(run.answer?.hits.length).toBe(1);
		await run.run(ask('y'));
		expect(run.failure).toBe('The library is busy.');
		await run.run({ ...ask('  '), from: ' ' });
		expect(call).toHaveBeenCalledTimes(3);
		expect([run.answer, run.failure]).toEqual([null, null]);
	});
});

describe('the page search', () => {
	it('keeps all VODs on when a hit of another VOD is shown in its transcript', () => {
		const start: SearchState = { query: 'x', all: false, audio: true, chat: true, within: 20, from: '', aside: false };
		const store = new SearchStore(start, vi.fn());
		expect(store.showInTranscript(hit(2, 'speech', 7), null)).toBe(2);
		expect([store.state.all, store.state.aside, store.reveal?.id]).toEqual([true, true, 7]);
		// Limited to the hit's own VOD: the scope stays.
		const limited = new SearchStore(start, vi.fn());
		limited.showInTranscript(hit(2, 'speech', 7), 2);
		expect(limited.state.all).toBe(false);
		limited.selected();
		expect(limited.state.aside).toBe(false);
	});
});

describe('the chat column of a VOD without chat', () => {
	it.each([
		['local', 'none', 'A local file has no chat.'],
		['local', 'pending', 'A local file has no chat.'],
		['local', 'done', null],
		['twitch', 'none', 'This VOD has no chat replay.'],
		['twitch', 'pending', null],
		['youtube', 'failed', null],
	] as const)('a %s VOD whose chat is %s', (platform, chat, note) => {
		expect(noChatNote({ platform, chat })).toBe(note);
	});
});
