import { describe, expect, it } from 'vitest';
import { dragPlace, moveTo, providerTitle } from './emoteProviders';

const list = ['7tv', 'bttv', 'ffz'].map((id) => ({ id, on: false }));
const order = (l: { id: string }[]) => l.map((p) => p.id).join(' ');

describe('emote provider row', () => {
	it.each([
		['7tv', -1, '7tv bttv ffz'],
		['7tv', 1, 'bttv 7tv ffz'],
		['ffz', 0, 'ffz 7tv bttv'],
		['ffz', 3, '7tv bttv ffz'],
		['nope', 0, '7tv bttv ffz'],
	])('moves %s to place %i', (id, place, want) => {
		expect(order(moveTo(list, id, place))).toBe(want);
	});

	it('places a dragged button by the centres of the others', () => {
		const others = [
			{ left: 0, width: 80 },
			{ left: 90, width: 100 },
		];
		expect([10, 41, 139, 141].map((x) => dragPlace(others, x))).toEqual([0, 1, 1, 2]);
	});

	it('titles a button by its state and host', () => {
		expect(providerTitle({ id: 'ffz', on: true })).toBe(
			"On: Wrenquill asks frankerfacez.com for each Kick or Twitch channel's emotes. Click to turn off; drag to reorder.",
		);
		expect(providerTitle({ id: '7tv', on: false })).toMatch(/^Off\. Turning it on lets Wrenquill contact 7tv\.app /);
	});
});
