import { afterEach, describe, expect, it, vi } from 'vitest';
import type { Layer, Timeline } from '$contract/page_types';
import { LayerMatchLoader, type MatchRead } from '$lib/transcript/layerMatchLoader.svelte';
import { appliesTo, cleanTerm, LAYER_PALETTE, LayerStore, nextLayerColor, type TimelineHost } from './layerStore.svelte';

const layer = (id: string, extra: Partial<Layer> = {}): Layer => ({
	id,
	name: id,
	color: '#000000',
	terms: [],
	visible: true,
	channel: null,
	...extra,
});
const twitchVod = { platform: 'twitch', channel: 'alice' };

/** A layers file the test answers for, and the records written to it. */
function host(answer: () => Promise<Timeline>) {
	const written: Timeline[] = [];
	let ids = 0;
	const timelineHost: TimelineHost = {
		get: answer,
		set: async (timeline) => void written.push(timeline),
		newId: () => `new-${++ids}`,
	};
	return { timelineHost, written };
}
const file = (layers: Layer[], extra: Partial<Timeline> = {}) =>
	Promise.resolve({ layers, events: [], marks: { user: true, imported: true }, ...extra } as Timeline);

describe('layer store', () => {
	afterEach(() => vi.useRealTimers());

	it('shares one load, keeps missing mark sources on, and asks again after a failure', async () => {
		let asks = 0;
		let fail = true;
		const { timelineHost } = host(() => {
			asks++;
			return fail ? Promise.reject('unreadable') : file([layer('a')], { marks: { imported: false } as Timeline['marks'] });
		});
		const store = new LayerStore(timelineHost);
		await Promise.all([store.load(), store.load()]);
		expect(asks).toBe(1);
		expect([store.loaded, store.error]).toEqual([false, 'unreadable']);
		fail = false;
		await store.load();
		expect(asks).toBe(2);
		expect([store.loaded, store.error, store.marks]).toEqual([true, null, { user: true, imported: false }]);
		await store.load();
		expect(asks).toBe(2);
	});

	it('never writes before a load succeeded, and writes once per pause of 400 ms', async () => {
		vi.useFakeTimers();
		const { timelineHost, written } = host(() => Promise.reject('no file'));
		const store = new LayerStore(timelineHost);
		await store.load();
		store.toggleEvent('sub');
		store.add(twitchVod);
		vi.advanceTimersByTime(1000);
		expect(written).toEqual([]);

		const { timelineHost: good, written: saved } = host(() => file([layer('a')]));
		const loaded = new LayerStore(good);
		await loaded.load();
		loaded.toggleEvent('sub');
		vi.advanceTimersByTime(300);
		loaded.list[0].name = 'Laughs';
		loaded.save();
		vi.advanceTimersByTime(300);
		expect(saved).toHaveLength(0);
		vi.advanceTimersByTime(100);
		expect(saved).toHaveLength(1);
		expect(saved[0]).toEqual({ layers: [layer('a', { name: 'Laughs' })], events: ['sub'], marks: { user: true, imported: true } });
		loaded.toggleEvent('sub');
		loaded.showMarks({ imported: false });
		vi.advanceTimersByTime(400);
		expect(saved.at(-1)).toMatchObject({ events: [], marks: { user: true, imported: false } });
	});

	it('shows at most three layers per VOD; a new one past three starts hidden', async () => {
		const { timelineHost } = host(() =>
			file([
				layer('a'),
				layer('other', { channel: { platform: 'twitch', channel: 'bob' } }),
				layer('b', { channel: { platform: 'twitch', channel: 'alice' } }),
				layer('c', { visible: false }),
				layer('d'),
			]),
		);
		const store = new LayerStore(timelineHost);
		await store.load();
		expect(store.forVod(twitchVod).map((l) => l.id)).toEqual(['a', 'b', 'c', 'd']);
		expect(store.shownFor(twitchVod).map((l) => l.id)).toEqual(['a', 'b', 'd']);
		expect(store.canShowMore(twitchVod)).toBe(false);
		const added = store.add(twitchVod);
		expect([added.id, added.name, added.visible, added.channel]).toEqual(['new-1', 'New layer', false, null]);
		// Elsewhere the channel-bound layers don't count.
		expect(store.shownFor({ platform: 'youtube', channel: 'alice' }).map((l) => l.id)).toEqual(['a', 'd']);
		store.list[0].visible = false;
		expect(store.canShowMore(twitchVod)).toBe(true);
		store.remove('a');
		expect(store.list.map((l) => l.id)).toEqual(['other', 'b', 'c', 'd', 'new-1']);
	});

	it('adds a term once whatever its case, without a trailing comma, with its emote', async () => {
		const { timelineHost } = host(() => file([layer('a')]));
		const store = new LayerStore(timelineHost);
		await store.load();
		const target = store.list[0];
		const emotes = new Map([['kekw', 'https://emotes/kekw.png']]);
		const cases: [string, boolean][] = [
			['lol,', true],
			['LOL', false],
			[' KEKW , ', true],
			['   ', false],
			[',', false],
		];
		for (const [typed, added] of cases) expect(store.addTerm(target, typed, emotes), typed).toBe(added);
		expect(target.terms).toEqual([
			{ text: 'lol', emote: null },
			{ text: 'KEKW', emote: 'https://emotes/kekw.png' },
		]);
		store.dropTerm(target, 1);
		expect(target.terms.map((t) => t.text)).toEqual(['lol']);
	});

	it('picks colours and channels', () => {
		const uses = (colors: string[]) => colors.map((color) => ({ color }));
		expect(nextLayerColor([])).toBe('#f59e0b');
		expect(nextLayerColor(uses(['#F59E0B', '#ef4444']))).toBe('#ec4899');
		expect(nextLayerColor(uses(LAYER_PALETTE))).toBe('#f59e0b');
		expect(nextLayerColor(uses([...LAYER_PALETTE, '#123456']))).toBe(LAYER_PALETTE[1]);
		expect(appliesTo({ channel: null }, twitchVod)).toBe(true);
		expect(appliesTo({ channel: { platform: 'twitch', channel: 'alice' } }, twitchVod)).toBe(true);
		expect(appliesTo({ channel: { platform: 'kick', channel: 'alice' } }, twitchVod)).toBe(false);
		expect(['word,', '  word  ', 'a,,', ' , '].map(cleanTerm)).toEqual(['word', 'word', 'a,', '']);
	});
});

describe('layer matches', () => {
	afterEach(() => vi.useRealTimers());
	const shown = [layer('a', { color: '#f59e0b', terms: [{ text: 'lol', emote: null }] })];

	it('keeps only the latest answer and spaces asks 5 s apart while chat is fetched', async () => {
		vi.useFakeTimers();
		const asks: { terms: string[][]; resolve: (v: [number, number][][]) => void }[] = [];
		const read: MatchRead = (_, terms) => new Promise((resolve) => asks.push({ terms, resolve }));
		const loader = new LayerMatchLoader(1, read);
		loader.ask(shown, true, true);
		loader.ask(shown, true, true);
		expect(asks).toHaveLength(1);
		vi.advanceTimersByTime(4999);
		expect(asks).toHaveLength(1);
		vi.advanceTimersByTime(1);
		expect(asks).toHaveLength(2);
		asks[1].resolve([[[5, 50]]]);
		asks[0].resolve([[[1, 10]]]);
		await vi.runAllTimersAsync();
		expect(loader.matches.map((m) => [...m.ids])).toEqual([[5]]);
		// Done fetching: asked at once; nothing to search: no matches.
		loader.ask(shown, true, false);
		expect(asks).toHaveLength(3);
		expect(asks[2].terms).toEqual([['lol']]);
		loader.ask(shown, false, false);
		asks[2].resolve([[[9, 90]]]);
		await vi.runAllTimersAsync();
		expect(loader.matches).toEqual([]);
	});
});
