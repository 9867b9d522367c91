import { beforeEach, describe, expect, it } from 'vitest';
import { defaultKeys, press } from '$lib/keys/testing/keyPresses';
import { clearPicks, libraryPick, timelinePick } from './selection.svelte';
import { selectAllScope, selectionKeys, type SelectionKeyPage } from './selectionKeys';

const clipBar = { left: 400, top: 600, right: 900, bottom: 660 };
const where = (fields: Partial<Parameters<typeof selectAllScope>[0]>) => ({
	pointer: null,
	libraryRight: 300,
	clipBar,
	focusIn: null,
	timelineShown: true,
	...fields,
});

describe('select-all scope', () => {
	it.each([
		['left of the library edge', { pointer: { x: 299, y: 10 } }, 'library'],
		['on the library edge', { pointer: { x: 300, y: 10 } }, 'timeline'],
		['at the clip bar top-left corner', { pointer: { x: 400, y: 600 } }, 'clips'],
		['at the clip bar right edge', { pointer: { x: 900, y: 610 } }, 'timeline'],
		['a hidden library', { pointer: { x: 10, y: 10 }, libraryRight: null }, 'timeline'],
		['no pointer, focus in the library', { focusIn: 'library' as const }, 'library'],
		['no pointer, focus in the clip bar', { focusIn: 'clips' as const }, 'clips'],
		['clips without a clip bar', { focusIn: 'clips' as const, clipBar: null }, 'timeline'],
		['no timeline shown', { pointer: { x: 500, y: 100 }, timelineShown: false }, null],
		['clips without a clip bar nor a timeline', { focusIn: 'clips' as const, clipBar: null, timelineShown: false }, null],
	])('%s', (_name, fields, want) => {
		expect(selectAllScope(where(fields))).toBe(want);
	});
});

describe('selection keys', () => {
	const keys = defaultKeys();
	let removed = 0;
	let wholeTimeline = 0;
	const page = (fields: Partial<SelectionKeyPage> = {}): SelectionKeyPage => ({
		keys,
		markEditorOpen: false,
		dialogOpen: false,
		scope: () => 'library',
		shownClips: () => [{ kind: 'clip', id: 1 }, { kind: 'clip', id: 2 }],
		libraryRows: () => [{ kind: 'vod', id: 1 }, { kind: 'edit', id: 5 }],
		selectWholeTimeline: () => wholeTimeline++,
		removePickedRows: () => removed++,
		...fields,
	});

	beforeEach(() => {
		libraryPick.follow(() => null);
		clearPicks();
		removed = 0;
		wholeTimeline = 0;
	});

	it('picks everything in the scope, and always takes the key', () => {
		expect(selectionKeys(press('a', { ctrlKey: true }), page())).toBe(true);
		expect(libraryPick.size).toBe(2);
		expect(selectionKeys(press('a', { ctrlKey: true }), page({ scope: () => 'clips' }))).toBe(true);
		expect([timelinePick.size, libraryPick.size]).toEqual([2, 0]);
		expect(selectionKeys(press('a', { ctrlKey: true }), page({ scope: () => 'timeline' }))).toBe(true);
		expect(wholeTimeline).toBe(1);
		expect(selectionKeys(press('a', { ctrlKey: true }), page({ scope: () => null }))).toBe(true);
	});

	it('lets go on Escape only when something is picked and nothing else holds Escape', () => {
		expect(selectionKeys(press('Escape'), page())).toBe(false);
		libraryPick.set([{ kind: 'vod', id: 1 }]);
		expect(selectionKeys(press('Escape'), page({ dialogOpen: true }))).toBe(false);
		expect(selectionKeys(press('Escape'), page({ markEditorOpen: true }))).toBe(false);
		expect(selectionKeys(press('Escape', { ctrlKey: true }), page())).toBe(false);
		expect(selectionKeys(press('Escape', { shiftKey: true }), page())).toBe(true);
		expect(libraryPick.size).toBe(0);
	});

	it('removes the picked rows once per press, and leaves the key alone without a pick', () => {
		expect(selectionKeys(press('Delete'), page())).toBe(false);
		libraryPick.set([{ kind: 'vod', id: 1 }]);
		expect(selectionKeys(press('Delete'), page())).toBe(true);
		expect(selectionKeys(press('Backspace', { repeat: true }), page())).toBe(true);
		expect(removed).toBe(1);
	});
});
