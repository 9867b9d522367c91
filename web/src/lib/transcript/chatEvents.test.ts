import { describe, expect, it } from 'vitest';
import type { ChatLine } from '$contract/page_types';
import { chatEventBadge, chatEventTotalLabel, chatEventValue, platformColor, platformRgb, tipPrice } from './chatEvents';
import { eventCounts, eventLayers, eventMarks, highlightOf, layerMatches, matchTerms } from './decorations';

const event = (id: number, kind: ChatLine['kind'], amount?: number, extra: Partial<ChatLine> = {}): ChatLine => ({
	id,
	time: id * 10,
	author: 'a',
	parts: [],
	kind,
	amount,
	...extra,
});
const said = (text: string) => [{ type: 'text' as const, text }];

describe('chat events', () => {
	it('names badges and totals by platform, with digit grouping', () => {
		const cases: [ChatLine['kind'], number | undefined, string, string | null][] = [
			['sub', 3, 'twitch', 'Sub'],
			['sub', undefined, 'youtube', 'Member'],
			['gift', 10, 'twitch', 'Gifted 10'],
			['gift', undefined, 'kick', 'Gift'],
			['tip', 1500, 'kick', '1,500 KICKs'],
			['tip', 500, 'twitch', '500 bits'],
			['tip', undefined, 'twitch', 'Tip'],
			['tip', 500, 'youtube', 'Super Chat'],
			['message', undefined, 'twitch', null],
		];
		for (const [kind, amount, platform, badge] of cases)
			expect(chatEventBadge({ kind, amount }, platform), `${kind} ${amount} ${platform}`).toBe(badge);
		expect(['sub', 'gift', 'tip'].map((k) => chatEventTotalLabel(k as 'sub', 'twitch'))).toEqual(['Subs', 'Gifts', 'Bits']);
		expect(['sub', 'gift', 'tip'].map((k) => chatEventTotalLabel(k as 'sub', 'youtube'))).toEqual([
			'Members',
			'Gifted',
			'Super Chats',
		]);
		expect(chatEventTotalLabel('tip', 'kick')).toBe('KICKs');
		expect([platformColor('twitch'), platformColor('local'), platformColor(null)]).toEqual(['#9146ff', '#888888', '#888888']);
		expect(platformRgb('twitch')).toBe('145 70 255');
	});

	it('weighs events in US dollars', () => {
		const cases: [Partial<ChatLine>, string, number][] = [
			[{ kind: 'sub', amount: 3 }, 'twitch', 25],
			[{ kind: 'sub', amount: 9 }, 'twitch', 25],
			[{ kind: 'sub', amount: 0 }, 'twitch', 5],
			[{ kind: 'sub' }, 'twitch', 5],
			[{ kind: 'sub', amount: 3 }, 'kick', 5],
			[{ kind: 'gift', amount: 10 }, 'twitch', 50],
			[{ kind: 'gift' }, 'twitch', 5],
			[{ kind: 'tip', amount: 500 }, 'twitch', 5],
			[{ kind: 'tip' }, 'kick', 0],
			[{ kind: 'tip', parts: said('Rs 500 thanks') }, 'youtube', 5],
			[{ kind: 'message', amount: 5 }, 'twitch', 0],
		];
		for (const [message, platform, value] of cases)
			expect(chatEventValue({ parts: [], ...message } as ChatLine, platform), JSON.stringify(message)).toBeCloseTo(value, 9);
		// A Super Chat's price is read from its text, emote names included.
		const tip = { kind: 'tip' as const, parts: [{ type: 'emote' as const, name: 'CA$', url: 'u' }, ...said(' 1,000.50 gg')] };
		expect(chatEventValue(tip, 'youtube')).toBeCloseTo(1000.5 * 0.73, 9);
	});

	it('reads the price a Super Chat begins with', () => {
		const cases: [string, number | null][] = [
			['CA$ 1,000.50', 1000.5 * 0.73],
			['€1.234,50 danke', 1234.5 * 1.08],
			['¥500', 500 * 0.0067],
			['$5', 5],
			['  £12.5', 12.5 * 1.27],
			['CHF\u00a01 000', 1000 * 1.13],
			['$1.234', 1234],
			['5 €', null],
			['Rs 500', null],
			['$', null],
			['hello', null],
		];
		for (const [text, price] of cases) {
			const read = tipPrice(text);
			if (price == null) expect(read, text).toBeNull();
			else expect(read, text).toBeCloseTo(price, 9);
		}
	});
});

describe('chat decorations', () => {
	const events = [
		event(1, 'sub', 1),
		event(2, 'tip', 500),
		event(3, 'sub', 3, { platform: 'youtube' }),
		event(4, 'gift', 5),
		event(5, 'message'),
	];

	it('groups enabled events by kind, then platform, and counts every kind', () => {
		const layers = eventLayers(events, ['tip', 'sub'], 'twitch');
		expect(layers.map((l) => [l.id, l.color, [...l.ids]])).toEqual([
			['sub twitch', '#9146ff', [1]],
			['sub youtube', '#ff0033', [3]],
			['tip twitch', '#9146ff', [2]],
		]);
		expect(eventCounts(events)).toEqual({ sub: 2, tip: 1, gift: 1 });
		expect(eventMarks(events, ['sub'], 'twitch')).toEqual([
			{ time: 10, value: 5 },
			{ time: 30, value: 5 },
		]);
		expect(eventMarks(events, [], 'twitch')).toEqual([]);
	});

	it('pairs matches with their layers and lets an event colour win', () => {
		const shown = [
			{ id: 'a', color: '#f59e0b', terms: [{ text: 'lol', emote: null }, { text: 'KEKW', emote: 'u' }] },
			{ id: 'b', color: '#ec4899', terms: [] },
		];
		expect(matchTerms(shown)).toEqual([['lol', 'KEKW'], []]);
		const matches = layerMatches(shown, [[[1, 10], [7, 70]]]);
		expect(matches.map((m) => [m.id, [...m.ids], m.times])).toEqual([
			['a', [1, 7], [10, 70]],
			['b', [], []],
		]);
		const subs = eventLayers(events, ['sub'], 'twitch');
		expect(highlightOf(1, subs, matches)).toBe('#9146ff');
		expect(highlightOf(7, subs, matches)).toBe('#f59e0b');
		expect(highlightOf(9, subs, matches)).toBeNull();
	});
});
