import { beforeEach, describe, expect, it, vi } from 'vitest';

// The back end as the warming sees it: every call is kept; a VOD's
// transcript has lines at 30 s and 200 s of its 300 s, all transcribed, and
// each chat row answers one message.
const calls: { name: string; args: Record<string, any> }[] = [];
vi.mock('$lib/ipc/transport', () => ({
	invoke: async (name: string, args: Record<string, any> = {}) => {
		calls.push({ name, args });
		if (name === 'transcript') return [30, 200].map((start) => ({ start, end: start + 2, text: 'hi', words: [] }));
		if (name === 'transcript_stretches') return [{ id: 1, start: 0, end: null, status: 'done', reached: null }];
		if (name === 'chat_overview') return { count: 3, histogram: [], events: [] };
		if (name === 'chat_windows') return args.ranges.map(() => ({ messages: [], total: 1 }));
		return null;
	},
	listen: async () => () => undefined,
	onReopen: () => () => undefined,
}));

const { prefetchVod } = await import('./prefetch');
const { ChatColumn } = await import('$lib/transcript/chatColumn.svelte');
const { clearVodCaches } = await import('$lib/ipc/vodCaches');

const names = () => calls.map((call) => call.name).sort();
const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

describe('warming a VOD before it opens', () => {
	beforeEach(() => {
		calls.length = 0;
		clearVodCaches();
	});

	it("reads its transcript, stretches, chat overview and first rows' chat, which its chat column then reads from", async () => {
		const vod = { id: 4, duration: 300, transcribed: 'all' as const, chat: 'done' as const };
		await prefetchVod(vod);
		expect(names()).toEqual(['chat_overview', 'chat_windows', 'transcript', 'transcript_stretches']);
		expect(calls.find((call) => call.name === 'chat_overview')?.args).toEqual({ vodId: 4, duration: 300, bins: 1000, events: true });
		const windows = calls.find((call) => call.name === 'chat_windows')!.args;
		expect(windows.cap).toBe(8);
		expect(windows.ranges.length).toBeGreaterThan(2);
		expect(windows.ranges.length).toBeLessThanOrEqual(40);

		// Opening it asks the back end for nothing already read.
		calls.length = 0;
		const column = new ChatColumn(4);
		column.loadOverview(300, true);
		const rows = windows.ranges.map(([from, to]: [number, number], at: number) => ({ key: `r${at}`, from, to }));
		column.load(rows, 0, rows.length - 1, (change) => change());
		await settle();
		expect(calls).toEqual([]);
		expect(column.windows.size).toBe(rows.length);
		expect(column.overview?.count).toBe(3);
	});

	it('reads no chat of a VOD whose chat is not stored', async () => {
		for (const chat of ['none', 'pending', 'failed'] as const) {
			clearVodCaches();
			calls.length = 0;
			await prefetchVod({ id: 5, duration: 300, transcribed: 'all', chat });
			expect(names()).toEqual(['transcript', 'transcript_stretches']);
		}
	});
});
