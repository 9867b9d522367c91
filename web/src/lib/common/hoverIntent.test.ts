import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { HoverIntent } from './hoverIntent';

describe('resting the pointer', () => {
	beforeEach(() => vi.useFakeTimers());
	afterEach(() => vi.useRealTimers());

	it('runs once after 100 ms without a move, and again after leaving and coming back', () => {
		const run = vi.fn();
		const intent = new HoverIntent(run);
		intent.move(0, 0, 0, 0);
		vi.advanceTimersByTime(60);
		intent.move(30, 0, 60, 0);
		vi.advanceTimersByTime(99);
		expect(run).not.toHaveBeenCalled();
		vi.advanceTimersByTime(1);
		expect(run).toHaveBeenCalledTimes(1);
		intent.move(31, 0, 400, 0);
		vi.advanceTimersByTime(500);
		expect(run).toHaveBeenCalledTimes(1);
		intent.reset();
		intent.move(31, 0, 900, 0);
		vi.advanceTimersByTime(100);
		expect(run).toHaveBeenCalledTimes(2);
	});

	it('runs at once when four moves were slow, never while a button is held', () => {
		const run = vi.fn();
		const intent = new HoverIntent(run);
		for (const [x, t] of [[0, 0], [1, 10], [2, 20], [2, 30]]) intent.move(x, 0, t, 0);
		expect(run).toHaveBeenCalledTimes(1);

		const fast = vi.fn();
		const other = new HoverIntent(fast);
		for (const [x, t] of [[0, 0], [40, 10], [80, 20], [120, 30]]) other.move(x, 0, t, 0);
		expect(fast).not.toHaveBeenCalled();
		other.move(121, 0, 40, 1);
		vi.advanceTimersByTime(200);
		expect(fast).not.toHaveBeenCalled();
	});
});
