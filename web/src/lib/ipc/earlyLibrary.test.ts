import { describe, expect, it, vi } from 'vitest';

// The early list with the events in the test's hands: each subscription's
// handler is kept by name, and its removal is counted.
const events = vi.hoisted(() => ({
	handlers: new Map<string, Set<(payload: unknown) => void>>(),
	removed: [] as string[],
}));

vi.mock('./api', () => ({ api: {} }));
vi.mock('./appEvents', () => ({
	subscribe: (name: string, handler: (payload: unknown) => void) => {
		if (!events.handlers.has(name)) events.handlers.set(name, new Set());
		events.handlers.get(name)!.add(handler);
		return Promise.resolve(() => {
			events.handlers.get(name)!.delete(handler);
			events.removed.push(name);
		});
	},
}));

const send = (name: string, payload: unknown) => {
	for (const handler of [...(events.handlers.get(name) ?? [])]) handler(payload);
};

describe('the library asked early', () => {
	it('keeps the events heard after the ask, in order, until the answers are taken, and then none', async () => {
		vi.resetModules();
		events.handlers.clear();
		events.removed = [];
		const { askLibraryEarly, takeEarlyLibrary } = await import('./earlyLibrary');
		const listed = [{ id: 3 }];
		const order = [{ kind: 'vod', id: 3 }];
		const asked: string[] = [];
		askLibraryEarly({
			listVods: async () => (asked.push('list'), listed as never),
			libraryOrder: async () => (asked.push('order'), order as never),
		});
		// Heard from before the list is asked.
		expect([...events.handlers.keys()]).toEqual(['vod', 'vod-progress', 'received', 'vod-removed', 'annotations-found']);
		expect(asked).toEqual(['list', 'order']);
		send('vod', { id: 3, title: 'a' });
		send('vod-progress', [3, 9, 'transcribing', 0.5]);
		send('chat-saved', 3);
		send('vod-removed', 4);

		const taken = takeEarlyLibrary();
		send('vod', { id: 3, title: 'later' });
		expect(taken?.heard).toEqual([
			{ name: 'vod', payload: { id: 3, title: 'a' } },
			{ name: 'vod-progress', payload: [3, 9, 'transcribing', 0.5] },
			{ name: 'vod-removed', payload: 4 },
		]);
		expect(await taken?.list).toBe(listed);
		expect(await taken?.order).toBe(order);
		await Promise.resolve();
		expect(events.removed.sort()).toEqual(['annotations-found', 'received', 'vod', 'vod-progress', 'vod-removed']);
		expect(takeEarlyLibrary()).toBeNull();
	});

	it('hands a failed list to its taker', async () => {
		vi.resetModules();
		events.handlers.clear();
		const { askLibraryEarly, takeEarlyLibrary } = await import('./earlyLibrary');
		askLibraryEarly({ listVods: async () => Promise.reject('the library is busy'), libraryOrder: async () => [] });
		await expect(takeEarlyLibrary()?.list).rejects.toBe('the library is busy');
	});

	it('has nothing to take when nothing was asked', async () => {
		vi.resetModules();
		const { takeEarlyLibrary } = await import('./earlyLibrary');
		expect(takeEarlyLibrary()).toBeNull();
	});
});
