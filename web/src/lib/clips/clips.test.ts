import { describe, expect, it, vi } from 'vitest';
import type { ClipRecord } from '$contract/page_types';
import { clipLength, dropHint, pillTitle, statusText } from './clipBar';
import { ClipStore, type ClipHost } from './clipStore.svelte';

function clip(id: number, fields: Partial<ClipRecord> = {}): ClipRecord {
	return {
		id,
		vod_id: 1,
		start: 10,
		end: 20,
		title: `Clip ${id}`,
		status: 'waiting',
		file_path: null,
		error: null,
		shown: true,
		revision: 1,
		bar: { kind: 'vod', id: 1 },
		length: 10,
		encoding: null,
		plain: true,
		...fields,
	};
}

function deferred<T>() {
	let resolve!: (value: T) => void;
	const promise = new Promise<T>((a) => (resolve = a));
	return { promise, resolve };
}

/** A back end in memory: its lists, the calls made, and the events to send. */
function host(lists: Record<number, ClipRecord[]> = {}) {
	const events: { clip?: (c: ClipRecord) => void; removed?: (id: number) => void } = {};
	let asking = true;
	const toasts: string[] = [];
	const fake = {
		listClips: vi.fn(async (vodId: number) => lists[vodId] ?? []),
		editClips: vi.fn(async (id: number) => lists[-id] ?? []),
		forgetGoneClips: vi.fn(async () => null),
		addClip: vi.fn(async (vodId: number, start: number, end: number) => clip(100 + start, { vod_id: vodId, start, end, bar: { kind: 'vod', id: vodId } })),
		addPieceClip: vi.fn(async (vodId: number, start: number, end: number) => clip(200 + start, { vod_id: vodId, start, end, bar: { kind: 'vod', id: vodId } })),
		addClips: vi.fn(async (vodId: number, ranges: [number, number][]) => ranges.map(([start, end]) => clip(300 + start, { vod_id: vodId, start, end, bar: { kind: 'vod', id: vodId } }))),
		addPieceClips: vi.fn(async () => []),
		addEditClip: vi.fn(async (editId: number, from: number, to: number) => clip(400 + from, { start: from, end: to, bar: { kind: 'edit', id: editId } })),
		addEditClips: vi.fn(async () => []),
		renameClip: vi.fn(async (id: number, title: string) => clip(id, { title })),
		setClipRange: vi.fn(async (id: number) => clip(id)),
		deleteClip: vi.fn(async () => null),
		showClip: vi.fn(async () => null),
		onClip: vi.fn(async (handler: (c: ClipRecord) => void) => (events.clip = handler)),
		onClipProgress: vi.fn(async () => null),
		onClipRemoved: vi.fn(async (handler: (id: number) => void) => (events.removed = handler)),
		onFocus: vi.fn(),
		askBeforeDownloading: () => asking,
		stopAsking: vi.fn(async () => (asking = false)),
		showError: (message: string) => toasts.push(message),
		dropToast: vi.fn(),
		wait: async () => {},
	} satisfies ClipHost;
	return { fake, events, toasts, asking: () => asking };
}

const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

describe('the clip store', () => {
	it('opens a document once and keeps to its clips', async () => {
		const { fake, events } = host({ 1: [clip(1)] });
		const store = new ClipStore(fake);
		store.open(1, false);
		await settle();
		expect(store.list.map((c) => c.id)).toEqual([1]);
		expect(fake.forgetGoneClips).toHaveBeenCalledWith({ vodId: 1 });
		store.open(1, false);
		await settle();
		expect(fake.listClips).toHaveBeenCalledTimes(1);
		expect(fake.forgetGoneClips).toHaveBeenCalledTimes(1);

		events.clip?.(clip(7, { bar: { kind: 'vod', id: 2 }, vod_id: 2 }));
		expect(store.list.map((c) => c.id)).toEqual([1]);
		store.openEdit(5);
		await settle();
		events.clip?.(clip(8, { bar: { kind: 'edit', id: 5 } }));
		expect(store.list.map((c) => c.id)).toEqual([8]);
		expect(store.vodId).toBe(null);
	});

	it('keeps a clip removed while a list was on its way out of that list', async () => {
		const answer = deferred<ClipRecord[]>();
		const { fake, events } = host();
		fake.listClips.mockImplementationOnce(() => answer.promise);
		const store = new ClipStore(fake);
		store.open(1, false);
		await settle();
		events.clip?.(clip(3, { status: 'cutting' }));
		events.removed?.(2);
		answer.resolve([clip(2), clip(3), clip(4)]);
		await settle();
		// 2 went, 3 keeps the event's state, 4 comes from the answer.
		expect(store.list.map((c) => [c.id, c.status])).toEqual([
			[3, 'cutting'],
			[4, 'waiting'],
		]);
	});

	it('makes one clip for two asks of the same range', async () => {
		const { fake } = host();
		const store = new ClipStore(fake);
		store.open(1, false);
		await settle();
		const [a, b] = await Promise.all([store.make(5, 9), store.make(5, 9)]);
		expect(fake.addClip).toHaveBeenCalledTimes(1);
		expect(a).toBe(b);
		expect(store.list.map((c) => c.id)).toEqual([105]);
	});

	it("asks before downloading a site's clip, but not for one it has", async () => {
		const { fake } = host({ 1: [clip(1, { start: 10.0004, end: 19.9996, shown: false })] });
		const store = new ClipStore(fake);
		store.open(1, true);
		await settle();
		expect(store.asksFor([{ start: 10, end: 20 }])).toBe(false);
		await store.make(10, 20);
		expect(fake.addClip).toHaveBeenLastCalledWith(1, 10.0004, 19.9996, true);
		expect(store.asksFor([{ start: 30, end: 40 }])).toBe(true);

		const made = store.make(30, 40);
		await settle();
		expect(store.asking).not.toBe(null);
		// While the question is open nothing else is made.
		await store.makeAll([{ start: 50, end: 60 }]);
		expect(fake.addClips).not.toHaveBeenCalled();
		expect(await store.make(70, 80)).toBe(null);
		const next = store.nextAnswer();
		await store.answer(false);
		expect(await made).toBe(null);
		expect(await next).toBe(false);
		expect(fake.addClip).toHaveBeenCalledTimes(1);

		// "Don't ask again" turns the question off even when none is open.
		await store.answer(true, true);
		expect(fake.stopAsking).toHaveBeenCalled();
		expect(store.asksFor([{ start: 30, end: 40 }])).toBe(false);
	});

	it('waits for a clip until it is ready or failed', async () => {
		const { fake, events, toasts } = host({ 1: [clip(1)] });
		const store = new ClipStore(fake);
		store.open(1, false);
		await settle();
		let polls = 0;
		const waiting = store.ready(1, () => {
			if (++polls === 2) events.clip?.(clip(1, { status: 'ready', file_path: '/c/1-1.mp4' }));
			return true;
		});
		expect((await waiting)?.file_path).toBe('/c/1-1.mp4');
		events.clip?.(clip(1, { status: 'error' }));
		expect(await store.ready(1, () => true)).toBe(null);
		expect(store.error).toBe("Couldn't make the clip: unknown error");
		expect(toasts).toEqual(["Couldn't make the clip: unknown error"]);
		expect(await store.ready(99, () => true)).toBe(null);
	});

	it('makes a clip on another bar than the open one and waits for it there', async () => {
		// The open bar is VOD 1's; a clip opened as an edit (id 9) has a bar of its own.
		const { fake } = host({ 1: [clip(1)], [-9]: [clip(402, { bar: { kind: 'edit', id: 9 }, status: 'ready', file_path: '/c/402.mp4' })] });
		const store = new ClipStore(fake);
		store.open(1, false);
		await settle();
		const made = await store.make(2, 4, false, false, { kind: 'edit', id: 9 });
		expect(fake.addEditClip).toHaveBeenCalledWith(9, 2, 4, false);
		expect(made?.bar).toEqual({ kind: 'edit', id: 9 });
		expect(store.list.map((c) => c.id)).toEqual([1]);
		expect((await store.ready(402, () => true, { kind: 'edit', id: 9 }))?.file_path).toBe('/c/402.mp4');
		expect(fake.editClips).toHaveBeenCalledWith(9);
		// Without its bar, a clip the open list lacks is gone.
		expect(await store.ready(402, () => true)).toBe(null);
	});

	it('shows a failure as a toast and drops it on the next success', async () => {
		const { fake, toasts } = host({ 1: [clip(1)] });
		fake.renameClip.mockRejectedValueOnce(new Error('That clip is gone.'));
		const store = new ClipStore(fake);
		store.open(1, false);
		await settle();
		await store.rename(1, 'New');
		expect(toasts).toEqual(['That clip is gone.']);
		await store.rename(1, 'Newer');
		expect(store.error).toBe(null);
		expect(fake.dropToast).toHaveBeenCalledWith(1);
		expect(store.list[0].title).toBe('Newer');
	});
});

describe('the clip bar', () => {
	it('words a pill by its state', () => {
		expect(statusText(clip(1, { status: 'error' }))).toBe("Couldn't make this clip: unknown error. Retry makes it again.");
		expect(statusText(clip(1, { status: 'error', error: 'boom' }))).toBe("Couldn't make this clip: boom. Retry makes it again.");
		expect(statusText(clip(1, { status: 'cutting' }))).toBe('Making the clip…');
		expect(statusText(clip(1, { status: 'ready' }))).toBe('Clip 1');
		expect(pillTitle(clip(1, { start: 65, end: 70, status: 'ready' }), { onVodBar: true, canOpen: false })).toBe(
			'1:05–1:10 · Clip 1 · drag it into a video editor or a folder',
		);
		expect(pillTitle(clip(1, { length: 125 }), { onVodBar: false, canOpen: true })).toBe(
			'2:05 · Waiting to be made · drag it into a video editor or a folder · double-click to open it in the editor',
		);
		// A clip in error can't be dragged alone: its title doesn't offer it.
		expect(pillTitle(clip(1, { status: 'error', error: 'boom' }), { onVodBar: false, canOpen: false })).toBe(
			"0:10 · Couldn't make this clip: boom. Retry makes it again.",
		);
		expect(clipLength(clip(1, { length: null as unknown as number }))).toBe(10);
	});

	it('hints at what a drop would do', () => {
		expect(dropHint([], null, 0, false)).toBe('Drop clips here to make them');
		expect(dropHint([clip(1)], { start: 10, end: 20 }, 0, false)).toBe(null);
		expect(dropHint([clip(1)], { start: 10, end: 21 }, 0, false)).toBe('Drop here to keep it as a clip');
		expect(dropHint([clip(1)], null, 3, true)).toBe('Let go to keep them as clips');
	});
});
