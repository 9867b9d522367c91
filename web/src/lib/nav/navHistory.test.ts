import { describe, expect, it } from 'vitest';
import { NavHistory, navTitle, readSources, type Entry, type SearchState } from './navHistory.svelte';

const vod = (id: number) => ({ kind: 'vod' as const, id });
const edit = (id: number) => ({ kind: 'edit' as const, id });

function history(kept: Record<string, string> = {}) {
	const stored = new Map<string, string>();
	const keptMap = new Map(Object.entries(kept));
	const host = {
		session: {
			getItem: (k: string) => stored.get(k) ?? null,
			setItem: (k: string, v: string) => void stored.set(k, v),
			removeItem: (k: string) => void stored.delete(k),
		},
		kept: { get: (k: string) => keptMap.get(k) ?? null, set: (k: string, v: string) => void keptMap.set(k, v) },
	};
	const nav = new NavHistory(host);
	const restored: Entry[] = [];
	// The shell's callback: show the entry, which reports back as an arrival.
	nav.attach((entry) => {
		restored.push(entry);
		nav.arrived(entry.doc, entry.search);
	});
	const start = { ...nav.search };
	const search = (fields: Partial<SearchState> = {}): SearchState => ({ ...start, ...fields });
	return { nav, restored, search, stored, keptMap, host };
}

describe('navHistory', () => {
	it('adds one entry when a search starts showing and one when it is cleared, none for filter changes', () => {
		const { nav, search } = history();
		nav.arrived(vod(1), search());
		expect(nav.back).toHaveLength(1); // the library home
		for (const query of ['a', 'ab', 'abc']) nav.arrived(vod(1), search({ query }));
		expect(nav.back).toHaveLength(2);
		nav.arrived(vod(1), search({ query: 'abc', within: 60, chat: false, all: true }));
		expect(nav.back).toHaveLength(2);
		nav.arrived(vod(1), search({ query: '' }));
		expect(nav.back).toHaveLength(3);
		expect(nav.back[2].search.query).toBe('abc');
	});

	it('goes back and forward restoring the search and where the document was left', () => {
		const { nav, restored, search } = history();
		nav.arrived(vod(1), search({ query: 'hello', within: 40, from: 'ann' }));
		nav.note(vod(1), { results: 300, time: 12 });
		nav.arrived(vod(2), search());
		nav.goBack();
		const entry = restored.at(-1)!;
		expect(entry.doc).toEqual(vod(1));
		expect(entry.search).toMatchObject({ query: 'hello', within: 40, from: 'ann' });
		expect(nav.bringBack(vod(1))).toEqual({ results: 300, time: 12 });
		expect(nav.bringBack(vod(2))).toBeNull();
		// The restore came back as an arrival without a new entry.
		expect(nav.back).toHaveLength(1);
		expect(nav.forward.map((e) => e.doc)).toEqual([vod(2)]);
		nav.goForward();
		expect(nav.doc).toEqual(vod(2));
		expect(nav.forward).toHaveLength(0);
		expect(nav.back).toHaveLength(2);
		// A new arrival empties the forward side.
		nav.goBack();
		nav.arrived(edit(3), search());
		expect(nav.forward).toHaveLength(0);
	});

	it('keeps the newest 100 entries each way', () => {
		const { nav, search } = history();
		for (let id = 1; id <= 102; id++) nav.arrived(vod(id), search());
		expect(nav.back).toHaveLength(100);
		expect(nav.back[0].doc).toEqual(vod(2));
	});

	it('forgets a deleted document but keeps searches over all VODs, collapsing equal neighbours', () => {
		const { nav, search } = history();
		nav.arrived(vod(1), search());
		nav.arrived(vod(2), search());
		nav.arrived(vod(1), search({ query: 'x', all: true }));
		nav.arrived(null, search({ query: 'x', all: true }));
		nav.arrived(vod(1), search());
		nav.arrived(vod(3), search());
		// back: home, vod1, vod2, vod1+search-all, home+search-all, vod1
		nav.forget(vod(1));
		expect(nav.back.map((e) => [e.doc?.id ?? null, e.search.query])).toEqual([
			[null, ''],
			[2, ''],
			[null, 'x'],
		]);
		nav.forget(vod(3));
		expect(nav.doc).toBeNull();
		expect(nav.back.map((e) => [e.doc?.id ?? null, e.search.query])).toEqual([
			[null, ''],
			[2, ''],
			[null, 'x'],
		]);
	});

	it('outlives one reload through session storage', () => {
		const first = history();
		first.nav.arrived(vod(1), first.search());
		first.nav.arrived(vod(2), first.search({ query: 'q' }));
		first.nav.note(vod(2), { results: 40 });
		first.nav.keep();
		const second = new NavHistory(first.host);
		const restored: Entry[] = [];
		second.attach((entry) => {
			restored.push(entry);
			second.arrived(entry.doc, entry.search);
		});
		expect(second.restore()).toBe(true);
		expect(restored[0]).toMatchObject({ doc: vod(2), search: { query: 'q' }, left: { results: 40 } });
		expect(second.back.map((e) => e.doc)).toEqual([null, vod(1)]);
		second.goBack();
		expect(second.doc).toEqual(vod(1));
		expect(new NavHistory(first.host).restore()).toBe(false);
		first.stored.set('wrenquill.nav', '{not json');
		expect(new NavHistory(first.host).restore()).toBe(false);
	});

	it('leaves a place opened while the reloaded page starts where the user opened it', () => {
		const first = history();
		first.nav.arrived(vod(1), first.search({ query: 'q' }));
		first.nav.keep();
		// The rows show before the start is over: one is opened at once.
		const second = new NavHistory(first.host);
		const restored: Entry[] = [];
		second.attach((entry) => restored.push(entry));
		second.arrived(vod(2), first.search());
		expect(second.restore()).toBe(false);
		expect(restored).toEqual([]);
		expect(second.doc).toEqual(vod(2));
		expect(new NavHistory(first.host).restore()).toBe(false);
	});

	it.each([
		[null, { audio: true, chat: true }],
		['{"audio":false,"chat":false}', { audio: true, chat: true }],
		['not json', { audio: true, chat: true }],
		['{"audio":false}', { audio: false, chat: true }],
		['{"chat":0}', { audio: true, chat: true }],
	])('reads kept sources %j', (text, want) => {
		expect(readSources(text)).toEqual(want);
	});

	it('starts with the kept sources and keeps their changes', () => {
		const { nav, search, keptMap } = history({ 'wrenquill.searchSources': '{"chat":false}' });
		expect([nav.search.audio, nav.search.chat, nav.search.within]).toEqual([true, false, 20]);
		nav.arrived(null, search({ chat: true }));
		expect(keptMap.get('wrenquill.searchSources')).toBe('{"audio":true,"chat":true}');
	});

	it('titles the buttons after the entry they go to', () => {
		const titles = new Map([['vod:1', 'Stream one']]);
		const title = (e: Entry['doc']) => titles.get(`${e!.kind}:${e!.id}`);
		const entry = (doc: Entry['doc']) => ({ doc, search: {} as SearchState, left: {} });
		expect(navTitle('Back', entry(vod(1)), title, ' (Alt+←)')).toBe('Back to “Stream one” (Alt+←)');
		expect(navTitle('Back', entry(vod(2)), title, '')).toBe('Back to the VOD');
		expect(navTitle('Forward', entry(edit(2)), title, '')).toBe('Forward to the edit');
		expect(navTitle('Forward', entry(null), title, '')).toBe('Forward to the library');
		expect(navTitle('Back', undefined, title, ' (Alt+←)')).toBe('Back');
	});
});
