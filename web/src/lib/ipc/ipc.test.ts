import { beforeEach, describe, expect, expectTypeOf, it, vi } from 'vitest';
import type { AnswerOf, ArgsOf, PayloadOf } from '$contract/page_contract';

// A stand-in for the transport: commands answer from a table the test sets,
// and events are delivered by the test.
const calls: { name: string; args: Record<string, unknown>; raw?: unknown }[] = [];
let answer: (name: string, args: Record<string, unknown>) => Promise<unknown> = async () => null;
const eventHandlers = new Map<string, ((payload: unknown) => void)[]>();
let listens = 0;
const reopenHandlers: (() => void)[] = [];

vi.mock('./transport', () => ({
	invoke: (name: string, args: Record<string, unknown> = {}, raw?: unknown) => {
		calls.push(raw === undefined ? { name, args } : { name, args, raw });
		return answer(name, args);
	},
	listen: async (name: string, handler: (payload: unknown) => void) => {
		listens++;
		eventHandlers.set(name, [...(eventHandlers.get(name) ?? []), handler]);
		return () => undefined;
	},
	onReopen: (handler: () => void) => {
		reopenHandlers.push(handler);
		return () => undefined;
	},
}));

const { appEvents, subscribe } = await import('./appEvents');
const { cachedForVod, cachedManyForVod, clearVodCaches, cachedVodIds } = await import('./vodCaches');
const { keptChoices } = await import('./keptChoices');
const { docKey, parseDocKey } = await import('./doc');
const { call } = await import('./commands');
const { readStoryboardFrame, readPlayerPreview, readPlayerStill, readPlayerFrame } = await import('./api');
const { parseEventStream } = await vi.importActual<typeof import('./transport')>('./transport');

function emit(name: string, payload: unknown) {
	for (const handler of eventHandlers.get(name) ?? []) handler(payload);
}

beforeEach(() => {
	calls.length = 0;
	answer = async () => null;
	clearVodCaches();
});

describe('appEvents', () => {
	it('shares one listener per event and spares other handlers when one unsubscribes', async () => {
		const before = listens;
		const seen: string[] = [];
		let stopFirst: () => void = () => undefined;
		stopFirst = await appEvents.clip(() => {
			seen.push('first');
			stopFirst();
		});
		await appEvents.clip(() => seen.push('second'));
		expect(listens - before).toBe(1);
		emit('clip', {});
		emit('clip', {});
		expect(seen).toEqual(['first', 'second', 'second']);
	});

	it('spreads array payloads and picks fields as each method says', async () => {
		const got: unknown[] = [];
		await appEvents.vodProgress((...args) => got.push(args));
		await appEvents.clipProgress((...args) => got.push(args));
		await appEvents.setupProgress((...args) => got.push(args));
		emit('vod-progress', [7, 3, 'transcribing', 0.5]);
		emit('clip-progress', { id: 4, progress: 0.25 });
		emit('setup-progress', { item: 'ffmpeg', step: 's' });
		expect(got).toEqual([
			[7, 3, 'transcribing', 0.5],
			[4, 0.25],
			['ffmpeg', { item: 'ffmpeg', step: 's' }],
		]);
	});

	it('handlers of other events are not called', async () => {
		const got: unknown[] = [];
		await subscribe('jobs', (payload) => got.push(payload));
		emit('footage', { vod_id: 1 });
		expect(got).toEqual([]);
	});
});

describe('vodCaches', () => {
	it('keeps at most eight VODs, dropping the least recently used', async () => {
		for (let id = 1; id <= 8; id++) await cachedForVod(id, 'captions', async () => `c${id}`);
		await cachedForVod(1, 'captions', async () => 'again'); // 1 is now the newest
		await cachedForVod(9, 'captions', async () => 'c9');
		expect(cachedVodIds()).toEqual([3, 4, 5, 6, 7, 8, 1, 9]);
		expect(await cachedForVod(1, 'captions', async () => 'fresh')).toBe('c1');
		expect(await cachedForVod(2, 'captions', async () => 'fresh')).toBe('fresh');
	});

	it('asks again after a failure but not after a success', async () => {
		let asked = 0;
		const fetchCaptions = () => {
			asked++;
			return asked === 1 ? Promise.reject('No captions.') : Promise.resolve(['ok']);
		};
		await expect(cachedForVod(5, 'captions', fetchCaptions)).rejects.toBe('No captions.');
		expect(await cachedForVod(5, 'captions', fetchCaptions)).toEqual(['ok']);
		expect(await cachedForVod(5, 'captions', fetchCaptions)).toEqual(['ok']);
		expect(asked).toBe(2);
	});

	it('drops entries as each event says', async () => {
		const fill = async (id: number) => {
			for (const key of ['captions', 'marks', 'lines', 'stretches', 'chat overview 10 100 true']) {
				await cachedForVod(id, key, async () => `${key} old`);
			}
		};
		const current = (id: number) =>
			Promise.all(
				['captions', 'marks', 'lines', 'stretches', 'chat overview 10 100 true'].map((key) =>
					cachedForVod(id, key, async () => 'new'),
				),
			);
		const cases: [string, unknown, string[]][] = [
			['vod', { id: 7 }, ['new', 'marks old', 'new', 'new', 'new']],
			['vod-progress', [7, 1, 'done', 1], ['new', 'marks old', 'new', 'new', 'chat overview 10 100 true old']],
			['chat-saved', 7, ['captions old', 'marks old', 'lines old', 'stretches old', 'new']],
			['annotations-imported', 7, ['new', 'new', 'new', 'new', 'new']],
			['vod-removed', 7, ['new', 'new', 'new', 'new', 'new']],
			['restored', { kind: 'vod', id: 1, revision: 2 }, ['captions old', 'new', 'lines old', 'stretches old', 'chat overview 10 100 true old']],
		];
		for (const [event, payload, expected] of cases) {
			clearVodCaches();
			await fill(7);
			await fill(8);
			emit(event, payload);
			expect(await current(7), event).toEqual(expected);
			if (event !== 'restored') expect((await current(8))[0], event).toBe('captions old');
		}
		// A socket opened again after one closed: events may have been missed.
		clearVodCaches();
		await fill(7);
		for (const handler of reopenHandlers) handler();
		expect(await current(7)).toEqual(['new', 'new', 'new', 'new', 'new']);
	});

	it('fetches only the missing chat windows, in one call, and answers in the order asked', async () => {
		await cachedManyForVod(3, ['chat window 0 10 50'], async () => ['w0']);
		const asked: number[][] = [];
		const windows = await cachedManyForVod(
			3,
			['chat window 0 10 50', 'chat window 10 20 50', 'chat window 20 30 50'],
			async (positions) => {
				asked.push(positions);
				return positions.map((p) => `fresh ${p}`);
			},
		);
		expect(asked).toEqual([[1, 2]]);
		expect(windows).toEqual(['w0', 'fresh 1', 'fresh 2']);
		await cachedManyForVod(3, ['chat window 0 10 50'], async () => {
			throw 'not asked';
		});
	});
});

describe('keptChoices', () => {
	it('loads once and sends changes one at a time, in order, each key once with its last value', async () => {
		let release: () => void = () => undefined;
		answer = async (name) => {
			if (name === 'kept_choices') return { 'wrenquill.pane': 'wide', 'wrenquill.n': 5 };
			if (name === 'keep_choice') await new Promise<void>((resolve) => (release = resolve));
			return null;
		};
		await keptChoices.load();
		expect(keptChoices.get('wrenquill.pane')).toBe('wide');
		expect(keptChoices.get('wrenquill.n')).toBeNull();

		keptChoices.set('wrenquill.pane', 'wide'); // unchanged: nothing sent
		keptChoices.set('wrenquill.a', '1'); // sending starts
		keptChoices.set('wrenquill.b', '1');
		keptChoices.set('wrenquill.b', '2'); // joins the queue once
		for (let i = 0; i < 2; i++) {
			await vi.waitFor(() => expect(calls.filter((c) => c.name === 'keep_choice').length).toBe(i + 1));
			release();
		}
		expect(calls.filter((c) => c.name === 'keep_choice').map((c) => c.args)).toEqual([
			{ key: 'wrenquill.a', value: '1' },
			{ key: 'wrenquill.b', value: '2' },
		]);
	});
});

describe('call', () => {
	it('takes argument and answer types from the contract (checked by the type check)', () => {
		expectTypeOf<ArgsOf<'keep_video'>>().toEqualTypeOf<{ id: number; height?: number | null }>();
		expectTypeOf<ArgsOf<'remove_from_edit'>>().toEqualTypeOf<{
			id: number;
			pieces: number[];
			stretches: [number, number][];
			clips: number[];
			cut?: boolean | null;
		}>();
		expectTypeOf<ArgsOf<'list_jobs'>>().toEqualTypeOf<Record<string, never>>();
		expectTypeOf<AnswerOf<'library_problem'>>().toEqualTypeOf<string | null>();
		expectTypeOf<AnswerOf<'thumbnail'>>().toEqualTypeOf<ArrayBuffer>();
		expectTypeOf<PayloadOf<'chat-progress'>>().toEqualTypeOf<[number, number]>();
	});


	it('sends argument records, an empty record for none, and raw bodies for raw commands', async () => {
		const body = new Uint8Array([1, 2]);
		await call('keep_video', { id: 3, height: null });
		await call('list_jobs');
		await call('drag_clip', { body, headers: { clip: '1,2', drag: '4' } });
		expect(calls).toEqual([
			{ name: 'keep_video', args: { id: 3, height: null } },
			{ name: 'list_jobs', args: {} },
			{ name: 'drag_clip', args: {}, raw: { body, headers: { clip: '1,2', drag: '4' } } },
		]);
	});
});

describe('documents and byte answers', () => {
	it('keys documents and reads them back', () => {
		expect(docKey({ kind: 'vod', id: 12 })).toBe('vod:12');
		expect(parseDocKey('edit:3')).toEqual({ kind: 'edit', id: 3 });
		expect(parseDocKey('other:4')).toEqual({ kind: 'vod', id: 4 });
	});

	it('reads storyboard frames and previews by their layouts', () => {
		expect(readStoryboardFrame(new ArrayBuffer(7))).toBeNull();
		const frame = new ArrayBuffer(8);
		new DataView(frame).setFloat64(0, 12.5, true);
		expect(readStoryboardFrame(frame)).toEqual({ time: 12.5, jpeg: new Uint8Array() });
		expect(readPlayerPreview(new ArrayBuffer(19))).toBeNull();
		const preview = new ArrayBuffer(20 + 4);
		const view = new DataView(preview);
		view.setUint32(0, 1, true);
		view.setUint32(4, 1, true);
		view.setFloat64(8, 3, true);
		view.setUint32(16, 1, true);
		expect(readPlayerPreview(preview)).toMatchObject({ width: 1, height: 1, time: 3, exact: true });
	});

	/** A picture answer: width, height, the header's other bytes, then `pixels` bytes. */
	function pictureBytes(width: number, height: number, header: number, pixels: number, fill?: (view: DataView) => void) {
		const bytes = new ArrayBuffer(header + pixels);
		const view = new DataView(bytes);
		view.setUint32(0, width, true);
		view.setUint32(4, height, true);
		fill?.(view);
		return bytes;
	}

	it.each([
		['a whole still', 8, 3, 2, 3, 18, true],
		['a still shorter than its pixels', 8, 3, 2, 3, 17, false],
		['a still shorter than its header', 8, 3, 2, 3, -1, false],
		['a still of side 0', 8, 3, 0, 3, 0, false],
		['a still wider than 8192', 8, 3, 8193, 1, 8193 * 3, false],
		['a whole preview', 20, 4, 2, 2, 16, true],
		['a preview shorter than its pixels', 20, 4, 2, 2, 15, false],
		['a preview taller than 8192', 20, 4, 1, 8193, 8193 * 4, false],
		['a whole frame', 16, 4, 1, 1, 4, true],
		['a frame shorter than its pixels', 16, 4, 1, 1, 3, false],
	])('reads %s as a picture or none', (_, header, channels, width, height, pixels, whole) => {
		const bytes = pixels < 0 ? new ArrayBuffer(header - 1) : pictureBytes(width, height, header, pixels);
		const read =
			header === 8
				? readPlayerStill(bytes)
				: header === 20
					? readPlayerPreview(bytes)
					: (readPlayerFrame(bytes)?.picture ?? null);
		expect(read !== null).toBe(whole);
		if (read) expect(('rgb' in read ? read.rgb : read.pixels).length).toBe(width * height * channels);
	});

	it('reads the frame number of a frame answer even without its pixels', () => {
		const bytes = pictureBytes(4, 4, 16, 0, (view) => view.setBigUint64(8, 41n, true));
		expect(readPlayerFrame(bytes)).toEqual({ frame: 41, picture: null });
		expect(readPlayerFrame(new ArrayBuffer(15))).toBeNull();
		const preview = pictureBytes(1, 1, 20, 4, (view) => view.setFloat64(8, Number.NaN, true));
		expect(readPlayerPreview(preview)).toBeNull();
	});

	it('splits an event stream into events and keeps an unfinished tail', () => {
		const { events, rest } = parseEventStream(': ready\n\nevent: vod\ndata: {"id":1}\n\nevent: jobs\ndata: [');
		expect(events).toEqual([{ name: 'vod', data: '{"id":1}' }]);
		expect(rest).toBe('event: jobs\ndata: [');
	});
});
