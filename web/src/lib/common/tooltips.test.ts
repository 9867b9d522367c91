import { describe, expect, it } from 'vitest';
import { placeTip, type Box } from './tooltips';

const box = (left: number, top: number, width: number, height: number): Box => ({
	left,
	top,
	right: left + width,
	bottom: top + height,
});
const view = { width: 800, height: 600 };
const size = { width: 100, height: 30 };
// The toast: bottom centre, 20 px above the window's foot.
const toast = box(200, 546, 400, 34);

describe('placeTip', () => {
	it.each([
		['under a control with room below', box(100, 100, 40, 20), [], { left: 70, top: 126 }],
		['over a control at the window foot', box(100, 570, 40, 20), [], { left: 70, top: 534 }],
		['over a control whose tooltip would fall on the toast', box(380, 510, 40, 20), [toast], { left: 350, top: 474 }],
		['over the toast for its own text', box(240, 554, 300, 18), [toast], { left: 340, top: 510 }],
		['inside the window at its right edge', box(780, 100, 20, 20), [], { left: 696, top: 126 }],
		['under a control beside the toast, clear of it', box(660, 510, 40, 20), [toast], { left: 630, top: 536 }],
	])('%s', (_what, anchor, clear, place) => {
		expect(placeTip(anchor, size, view, clear)).toEqual(place);
	});

	it('never lands on a box to keep clear when there is room', () => {
		const screen = box(0, 100, 800, 300);
		for (const anchor of [box(100, 80, 40, 18), box(300, 402, 40, 18), box(380, 520, 40, 20)]) {
			const at = placeTip(anchor, size, view, [screen, toast]);
			const tip = box(at.left, at.top, size.width, size.height);
			for (const other of [screen, toast])
				expect(tip.right <= other.left || other.right <= tip.left || tip.bottom <= other.top || other.bottom <= tip.top).toBe(true);
		}
	});
});
