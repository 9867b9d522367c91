import { describe, expect, it } from 'vitest';
import { placePopover } from './placement';

const win = { width: 1000, height: 800 };
/** An anchor 20 px tall whose room below (after the 16 px edge) is `below`. */
const anchorWithRoomBelow = (below: number, right = 900) => {
	const bottom = win.height - 16 - below;
	return { left: right - 30, right, top: bottom - 20, bottom };
};

describe('placePopover', () => {
	it.each([
		['200 px below and much more above: above', 200, false, 'above'],
		['300 px below: below', 300, false, 'below'],
		['preferring above with room above: above', 400, true, 'above'],
	])('%s', (_name, below, above, want) => {
		const got = placePopover({ anchor: anchorWithRoomBelow(below), width: 240, panelWidth: 0, above, window: win });
		expect(got.top !== undefined ? 'below' : 'above').toBe(want);
	});

	it('pins to the top at full height when neither side has 160 px', () => {
		const small = { width: 1000, height: 300 };
		const anchor = { left: 0, right: 50, top: 140, bottom: 160 };
		expect(placePopover({ anchor, width: 240, panelWidth: 0, above: false, window: small })).toEqual({
			right: 752, // 950 would push a 240 px panel past the left edge
			top: 8,
			maxHeight: 284,
		});
	});

	it('stays 8 px inside the window', () => {
		const anchor = { left: 60, right: 100, top: 100, bottom: 120 };
		const got = placePopover({ anchor, width: 340, panelWidth: 0, above: false, window: win });
		expect(win.width - got.right - 340).toBe(8);
		const atPoint = placePopover({ anchor, at: { x: 990, y: 50 }, width: 200, panelWidth: 260, above: false, window: win });
		expect(atPoint.right).toBe(8);
		expect(atPoint.top).toBe(58);
	});
});
