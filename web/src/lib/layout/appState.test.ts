import { describe, expect, it } from 'vitest';
import { EventGate } from './eventGate';
import { reordered, sortedByOrder, withNewItemsFirst } from './libraryOrder';

describe('event gate', () => {
	it('runs handlers at once when open and in arrival order after a load', () => {
		const gate = new EventGate();
		const ran: string[] = [];
		gate.pass(() => ran.push('during first load'));
		gate.open();
		gate.pass(() => ran.push('open'));
		gate.shut();
		gate.pass(() => ran.push('a'));
		gate.pass(() => ran.push('b'));
		expect(ran).toEqual(['during first load', 'open']);
		gate.open();
		expect(ran).toEqual(['during first load', 'open', 'a', 'b']);
	});
});

describe('library order', () => {
	it('puts unknown listed items in front, VODs before edits', () => {
		expect(withNewItemsFirst(['vod:1', 'edit:9', 'vod:7'], [5, 1], [2])).toEqual(['vod:5', 'edit:2', 'vod:1', 'edit:9', 'vod:7']);
	});

	it('moves the passed items after the rest, and sorts records to the order', () => {
		const order = reordered(['vod:1', 'vod:2', 'edit:3'], [
			{ kind: 'edit', id: 3 },
			{ kind: 'vod', id: 1 },
		]);
		expect(order).toEqual(['vod:2', 'edit:3', 'vod:1']);
		expect(sortedByOrder([{ id: 1 }, { id: 2 }, { id: 4 }], order, 'vod').map((vod) => vod.id)).toEqual([4, 2, 1]);
	});
});
