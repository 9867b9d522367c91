import { describe, expect, it } from 'vitest';
import { gridColumns, marksToShow, narrowMode, paneAvailable, paneName, shortMode } from './layoutRules';

describe('columns by width', () => {
	it.each([
		// marks, width, library hidden -> pane column, narrow mode
		[true, 1439, false, false, true],
		[true, 1440, false, true, false],
		[true, 1439, true, true, false],
		[true, 999, true, false, true],
		[false, 1600, false, false, false],
		[true, 0, false, false, false],
	])('marks %s, grid %d px, library hidden %s: pane %s, narrow %s', (marks, width, hidden, pane, narrow) => {
		expect(paneAvailable(marks, width, hidden)).toBe(pane);
		expect(narrowMode(true, width, hidden)).toBe(narrow);
	});

	it('leaves out the columns that are not shown', () => {
		expect(gridColumns(false, false, false)).toBe('minmax(280px, 340px) 12px minmax(0, 1fr)');
		expect(gridColumns(true, true, false)).toBe('12px minmax(0, 1fr) 12px minmax(260px, 320px)');
		expect(gridColumns(false, true, true)).toBe('minmax(280px, 340px) 12px minmax(0, 1fr) 12px');
	});

	it('names the pane after what the marks hold', () => {
		expect(paneName({ chapters: true, highlights: true })).toBe('Chapters and highlights');
		expect(paneName({ chapters: false, highlights: true })).toBe('Highlights');
	});
});

describe('short mode', () => {
	it.each([
		[1000, 700, 440, true], // 700 - 200 - 440 = 60
		[1000, 1200, 440, false],
		[400, 700, 440, false], // 700 - 200 - 225 = 275
		[1000, 0, 440, false],
	])('main %d × %d with a %d px limit: %s', (w, h, limit, on) => expect(shortMode(w, h, limit)).toBe(on));
});

describe('marks to show', () => {
	const base = { shown: 'vod:2', held: 'vod:2', reading: false, hasKinds: true, playing: 'vod:2' };
	it.each([
		[{ ...base, shown: null }, true, false],
		[base, false, true],
		[{ ...base, hasKinds: false }, true, false],
		[{ ...base, reading: true, hasKinds: false }, true, true],
		// the player's VOD while the store still holds the previous document
		[{ ...base, held: 'vod:1', hasKinds: false }, true, true],
		[{ ...base, held: 'vod:1', playing: 'vod:1' }, true, false],
		[{ ...base, held: null }, true, false],
	])('%o remembering %s: %s', (state, remembered, shown) => expect(marksToShow(state, remembered)).toBe(shown));
});
