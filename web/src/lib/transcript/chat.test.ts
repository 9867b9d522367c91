import { afterEach, describe, expect, it, vi } from 'vitest';
import type { ChatOverview, ChatWindow } from '$contract/page_types';
import { ChatColumn, type ChatReads } from './chatColumn.svelte';

type Call<A, T> = { args: A; resolve: (value: T) => void; reject: (error: unknown) => void };

/** Chat reads that answer only when told to. */
function heldReads() {
	const windows: Call<{ ranges: [number, number][]; cap: number }, ChatWindow[]>[] = [];
	const overviews: Call<{ events: boolean }, ChatOverview>[] = [];
	const reads: ChatReads = {
		windows: (_, ranges, cap) => new Promise((resolve, reject) => windows.push({ args: { ranges, cap }, resolve, reject })),
		overview: (_, _d, _b, events) => new Promise((resolve, reject) => overviews.push({ args: { events }, resolve, reject })),
	};
	return { reads, windows, overviews };
}

const rows = Array.from({ length: 40 }, (_, i) => ({ key: `r${i}`, from: i * 60, to: (i + 1) * 60 }));
const said = (n: number, total = n): ChatWindow => ({
	messages: Array.from({ length: n }, (_, i) => ({ id: i, time: i, author: 'a', parts: [], kind: 'message' })),
	total,
});
const settle = () => new Promise((resolve) => setTimeout(resolve, 0));
const asIs = (change: () => void) => change();

describe('chat column', () => {
	afterEach(() => vi.useRealTimers());

	it('reads the rows around the built ones once, grouped by cap, and more of a row on demand', async () => {
		const { reads, windows } = heldReads();
		const column = new ChatColumn(1, reads);
		column.load(rows, 15, 16, asIs);
		expect(windows).toHaveLength(1);
		expect(windows[0].args.cap).toBe(8);
		expect(windows[0].args.ranges[0]).toEqual([5 * 60, 6 * 60]);
		expect(windows[0].args.ranges).toHaveLength(22);
		// In flight: not asked twice.
		column.load(rows, 15, 16, asIs);
		expect(windows).toHaveLength(1);
		windows[0].resolve(windows[0].args.ranges.map(() => said(8, 30)));
		await settle();
		expect(column.windows.get('r15')?.total).toBe(30);
		expect(column.settled).toBe(true);

		column.more('r15');
		column.load(rows, 15, 16, asIs);
		expect(windows).toHaveLength(2);
		expect(windows[1].args).toEqual({ ranges: [[900, 960]], cap: 208 });
	});

	it('drops the answers of an earlier generation and shows a failure', async () => {
		const { reads, windows } = heldReads();
		const column = new ChatColumn(1, reads);
		column.load(rows, 0, 0, asIs);
		column.restart();
		windows[0].resolve(windows[0].args.ranges.map(() => said(3)));
		await settle();
		expect(column.windows.size).toBe(0);
		column.load(rows, 0, 0, asIs);
		windows[1].reject('Chat is unreadable.');
		await settle();
		expect(column.error).toBe('Chat is unreadable.');
		expect(column.inFlight.size).toBe(0);
	});

	it('keeps the known events through a partial overview, and a full one overtakes older reads', async () => {
		const { reads, overviews } = heldReads();
		const column = new ChatColumn(1, reads);
		const event = { id: 9, time: 5, author: 'x', parts: [], kind: 'sub' as const };
		column.loadOverview(600, true);
		overviews[0].resolve({ count: 10, histogram: [], events: [event] });
		await settle();
		column.loadOverview(600, false);
		overviews[1].resolve({ count: 12, histogram: [], events: [] });
		await settle();
		expect(column.overview).toEqual({ count: 12, histogram: [], events: [event] });
		column.loadOverview(600, false);
		column.loadOverview(600, true);
		overviews[3].resolve({ count: 20, histogram: [], events: [] });
		overviews[2].resolve({ count: 15, histogram: [], events: [event] });
		await settle();
		expect(column.overview?.count).toBe(20);
	});

	it('refreshes once for saves close together, the events at most every 15 s', async () => {
		vi.useFakeTimers();
		const { reads, overviews } = heldReads();
		const column = new ChatColumn(1, reads);
		column.loadOverview(600, true);
		const reload = vi.fn();
		for (let i = 0; i < 3; i++) column.saved(600, reload);
		await vi.advanceTimersByTimeAsync(2000);
		expect(reload).toHaveBeenCalledTimes(1);
		expect(overviews.map((call) => call.args.events)).toEqual([true, false]);
		await vi.advanceTimersByTimeAsync(16_000);
		column.saved(600, reload);
		await vi.advanceTimersByTimeAsync(0);
		expect(reload).toHaveBeenCalledTimes(2);
		expect(overviews.at(-1)!.args.events).toBe(true);
	});
});
