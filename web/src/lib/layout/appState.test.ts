import { describe, expect, it } from 'vitest';
import type { VodRecord } from '$contract/page_types';
import { EventGate } from './eventGate';
import { progressApplies, withVodEvent, withVodEvents } from './vodEvents';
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

describe('VOD events', () => {
	const vod = (id: number, fields: Partial<VodRecord> = {}) =>
		({ id, listed: true, transcribed: 0, status: 'queued', stretch: 1, chat: null, title: `v${id}`, ...fields }) as unknown as VodRecord;

	it('replaces in place, puts an unknown listed VOD first and removes an unlisted one', () => {
		const list = [vod(1), vod(2)];
		expect(withVodEvent(list, vod(2, { title: 'renamed' })).vods.map((v) => v.title)).toEqual(['v1', 'renamed']);
		expect(withVodEvent(list, vod(3)).vods.map((v) => v.id)).toEqual([3, 1, 2]);
		expect(withVodEvent(list, vod(1, { listed: false })).vods.map((v) => v.id)).toEqual([2]);
	});

	it.each([
		['renames and a status change', [vod(2, { title: 'a' }), vod(1, { title: 'b' }), vod(2, { title: 'c' })]],
		['new ones, newest first', [vod(3), vod(4), vod(5, { title: 'x' })]],
		['a new one renamed, one gone', [vod(3), vod(1, { listed: false }), vod(3, { title: 'y' })]],
		['gone and back: first again', [vod(1, { listed: false }), vod(4), vod(1, { status: 'done' })]],
		['new, gone, new again', [vod(3), vod(4), vod(3, { listed: false }), vod(3)]],
		['only unchanged ones', [vod(1, { title: 'renamed' })]],
	])('a burst of events applied at once matches them in turn: %s', (_, records) => {
		const list = [vod(1), vod(2)];
		let inTurn: VodRecord[] = list;
		let again = false;
		let order: string[] = list.map((v) => `vod:${v.id}`);
		for (const record of records) {
			const known = inTurn.some((v) => v.id === record.id);
			const step = withVodEvent(inTurn, record);
			inTurn = step.vods;
			again ||= step.searchAgain;
			if (record.listed && !known) order = withNewItemsFirst(order, [record.id], []);
		}
		const burst = withVodEvents(list, records);
		expect(burst.vods).toEqual(inTurn);
		expect(burst.searchAgain).toBe(again);
		expect(withNewItemsFirst(list.map((v) => `vod:${v.id}`), burst.added, [])).toEqual(order);
	});

	it('searches again only when what searches see changed', () => {
		const list = [vod(1)];
		expect(withVodEvent(list, vod(1, { title: 'renamed' })).searchAgain).toBe(false);
		expect(withVodEvent(list, vod(1, { status: 'done' })).searchAgain).toBe(true);
		expect(withVodEvent(list, vod(2)).searchAgain).toBe(true);
	});

	it.each([
		['the same stretch working on', { status: 'transcribing', stretch: 1, progress: 25 }, 50],
		['the same stretch at a later figure', { status: 'transcribing', stretch: 1, progress: 75 }, 75],
		['another stretch', { status: 'transcribing', stretch: 2, progress: 0 }, 0],
		['a new status', { status: 'done', stretch: 1, progress: 0 }, 0],
	] as const)("a record of the library keeps the live progress only for %s", (_, fields, progress) => {
		const list = [vod(1, { status: 'transcribing', stretch: 1, progress: 50 })];
		expect(withVodEvent(list, vod(1, fields)).vods[0].progress).toBe(progress);
	});

	it.each([
		['queued', 1, 'transcribing', true],
		['queued', 7, 'downloading', true],
		['transcribing', 7, 'downloading', false],
		['done', 7, 'done', false],
	])('progress on a %s VOD for stretch %d as %s: %s', (status, stretch, next, applies) =>
		expect(progressApplies({ status: status as VodRecord['status'], stretch: 1 }, stretch, next)).toBe(applies),
	);
});
