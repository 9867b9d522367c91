import { describe, expect, it, vi } from 'vitest';
import type { EditPiece, EditRecord, EditView } from '$contract/page_types';
import {
	currentStretch,
	joinedLevels,
	moveBy,
	moveTo,
	pendingFootage,
	holesLine,
	pieceLine,
	renderTitle,
	spansOf,
	unitAt,
	unitLoading,
	unitsOf,
	vodRangeOf,
} from './editLayout';
import { EditStore, usableOf, type EditEvents, type EditHost } from './editStore.svelte';
import { NameField } from './nameField.svelte';

function record(id: number, fields: Partial<EditRecord> = {}): EditRecord {
	return {
		id,
		title: `Edit ${id}`,
		status: 'waiting',
		file_path: null,
		error: null,
		revision: 1,
		current: false,
		encoding: null,
		pieces: 0,
		length: 0,
		vod_ids: [],
		ranges: [],
		snippet_of: null,
		...fields,
	};
}

function piece(id: number, fields: Partial<EditPiece> = {}): EditPiece {
	return {
		id,
		edit_id: 1,
		vod_id: 7,
		start: 0,
		end: 10,
		title: null,
		struck: [],
		vod_title: 'Stream',
		hole: false,
		group: null,
		...fields,
	};
}

function deferred<T>() {
	let resolve!: (value: T) => void;
	const promise = new Promise<T>((a) => (resolve = a));
	return { promise, resolve };
}

/** A back end whose answers the test hands out, with the store's event handlers. */
function world() {
	const on = {} as EditEvents;
	const errors: string[] = [];
	const lists: ReturnType<typeof deferred<EditRecord[]>>[] = [];
	const host = {
		listEdits: vi.fn(() => {
			const answer = deferred<EditRecord[]>();
			lists.push(answer);
			return answer.promise;
		}),
		getEdit: vi.fn(async (id: number): Promise<EditView> => ({ edit: record(id), pieces: [] })),
		createEdit: vi.fn(async () => record(9)),
		putInEdit: vi.fn(async (): Promise<EditView> => ({ edit: record(1), pieces: [] })),
		renameEdit: vi.fn(),
		listen: (handlers: EditEvents) => Object.assign(on, handlers),
		showError: (message: string) => errors.push(message),
		dropToast: () => undefined,
		removeStretch: vi.fn(async (): Promise<EditView> => ({ edit: record(1), pieces: [] })),
		clearMarkSelection: vi.fn(),
	} as unknown as EditHost & {
		clearMarkSelection: ReturnType<typeof vi.fn>;
		listEdits: ReturnType<typeof vi.fn>;
		renameEdit: ReturnType<typeof vi.fn>;
		getEdit: ReturnType<typeof vi.fn>;
	};
	const store = new EditStore(host);
	store.start();
	return { store, host, on, errors, lists };
}

describe('edit store', () => {
	it("clears the marks' selection of an edit when an edit opens or a stretch of the open one goes", async () => {
		const { store, host } = world();
		store.openEdit(1);
		expect(host.clearMarkSelection.mock.calls).toEqual([[null]]);
		expect(await store.removeStretch(2, 4)).toBe(true);
		expect(host.clearMarkSelection.mock.calls).toEqual([[null], [1]]);
		store.openEdit(null);
		expect(host.clearMarkSelection).toHaveBeenCalledTimes(3);
	});

	it('keeps what events said over a list asked for before them', async () => {
		const { store, on, lists } = world();
		// Edit 5 renamed, and edit 9 made, while the list is on its way.
		on.edit(record(5, { title: 'Newer' }));
		await store.create();
		lists[0].resolve([record(4), record(5, { title: 'Older' })]);
		await vi.waitFor(() => expect(store.list.map((edit) => edit.id)).toEqual([4, 5, 9]));
		expect(store.list[1].title).toBe('Newer');
	});

	it('takes the pieces of a late answer for the open edit but not its record', async () => {
		const { store, host, on } = world();
		on.edit(record(1, { title: 'Start' }));
		store.openEdit(1);
		await vi.waitFor(() => expect(host.getEdit).toHaveBeenCalled());
		const answer = deferred<EditView>();
		host.renameEdit.mockReturnValue(answer.promise);
		const renaming = store.rename(1, 'Mine');
		on.edit(record(1, { title: 'Theirs' }));
		answer.resolve({ edit: record(1, { title: 'Mine' }), pieces: [piece(3)] });
		expect(await renaming).toBe(true);
		expect(store.open?.title).toBe('Theirs');
		expect(store.pieces.map((each) => each.id)).toEqual([3]);
	});

	it('follows a clip of a VOD\'s bar opened here through the clip\'s own events: progress, then its record read again', async () => {
		const { store, host, on } = world();
		const clip = { snippet_of: { kind: 'vod' as const, id: 7 } };
		host.getEdit.mockImplementationOnce(async (id: number) => ({ edit: record(id, { ...clip, status: 'cutting' }), pieces: [piece(1)] }));
		store.openEdit(4);
		await vi.waitFor(() => expect(store.open?.status).toBe('cutting'));
		on.clipProgress(4, 0.25);
		on.clipProgress(5, 0.5);
		expect(store.progress).toEqual({ 4: 0.25 });
		host.getEdit.mockImplementationOnce(async (id: number) => ({ edit: record(id, { ...clip, status: 'error', error: 'Canceled' }), pieces: [piece(1)] }));
		on.clip({ id: 4, status: 'error' } as Parameters<EditEvents['clip']>[0]);
		on.clip({ id: 5, status: 'ready' } as Parameters<EditEvents['clip']>[0]);
		await vi.waitFor(() => expect(store.open).toMatchObject({ id: 4, status: 'error', error: 'Canceled' }));
		expect(store.progress).toEqual({});
		expect(host.getEdit.mock.calls.map(([id]) => id)).toEqual([4, 4]);
	});

	it('puts nothing without items, and says when footage for the open edit failed', async () => {
		const { store, host, on, errors } = world();
		expect(await store.put(1, [], false)).toBe(false);
		expect(host.putInEdit).not.toHaveBeenCalled();

		host.getEdit.mockResolvedValueOnce({ edit: record(1), pieces: [piece(3, { vod_id: 7 })] });
		store.openEdit(1);
		await vi.waitFor(() => expect(store.pieces).toHaveLength(1));
		on.footage({ vod_id: 8, error: 'gone' });
		expect(errors).toEqual([]);
		on.footage({ vod_id: 7, error: 'no network' });
		expect(store.footage).toEqual({ 7: 1, 8: 1 });
		expect(errors).toEqual(["Couldn't download the footage: no network"]);
	});

	it('estimates usable footage a second behind the progress', () => {
		expect(usableOf({ vod_id: 1, from: 0, to: 600, progress: 0.5 })).toBe(299);
		expect(usableOf({ vod_id: 1, from: 0, to: 600, progress: 0.5, usable: 12 })).toBe(12);
		expect(usableOf(undefined)).toBeNull();
	});
});

describe('edit layout', () => {
	const pieces = [
		piece(1, { start: 10, end: 20, struck: [[12, 14]], title: 'Intro' }),
		piece(2, { vod_id: 8, start: 0, end: 5, group: { id: 50, title: 'Pair' } }),
		piece(3, { vod_id: 8, start: 5, end: 9, group: { id: 50, title: 'Pair' }, hole: true }),
	];

	it('lays the kept ranges end to end and merges a closed group into one unit', () => {
		const spans = spansOf(pieces);
		expect(spans.map((span) => [span.piece.id, span.at, span.vodFrom, span.length])).toEqual([
			[1, 0, 10, 2],
			[1, 2, 14, 6],
			[2, 8, 0, 5],
			[3, 13, 5, 4],
		]);
		expect(unitsOf(spans, null).map((unit) => [unit.id, unit.start, unit.end, unit.hole])).toEqual([
			[1, 0, 8, false],
			[50, 8, 17, false],
		]);
		// Open, the group's pieces are units of their own.
		expect(unitsOf(spans, 50).map((unit) => unit.id)).toEqual([1, 2, 3]);
		expect(unitAt(unitsOf(spans, 50), spans, 13, 50)?.id).toBe(3);
	});

	it('finds the stretch between splits at the playhead', () => {
		const spans = spansOf(pieces);
		const [first, group] = unitsOf(spans, null);
		expect(currentStretch(first, [], 3)).toEqual({ start: 0, end: 8, whole: true });
		expect(currentStretch(group, [4, 11], 12)).toEqual({ start: 11, end: 17, whole: false });
		expect(currentStretch(group, [4, 11], 9)).toEqual({ start: 8, end: 11, whole: false });
	});

	it.each<[string, { start: number; end: number }, { vodId: number; start: number; end: number } | null]>([
		['a stretch inside the first span', { start: 0.5, end: 1.5 }, { vodId: 7, start: 10.5, end: 11.5 }],
		['a stretch past a struck gap ends with its span', { start: 1, end: 5 }, { vodId: 7, start: 11, end: 12 }],
		['a stretch from the join', { start: 8, end: 11 }, { vodId: 8, start: 0, end: 3 }],
		['the whole edit shows its first span', { start: 0, end: 17 }, { vodId: 7, start: 10, end: 12 }],
		['past the end', { start: 17, end: 18 }, null],
	])("the VOD range of an edit stretch: %s", (_name, stretch, range) => {
		expect(vodRangeOf(spansOf(pieces), stretch)).toEqual(range);
	});

	it('moves a unit among its siblings: a whole closed group, or a piece within its open group', () => {
		const withLast = [...pieces, piece(4, { start: 30, end: 40 })];
		const closed = unitsOf(spansOf(withLast), null); // 1, group 50, 4
		expect(moveBy(closed, closed[0], -1, null)).toBeNull();
		expect(moveBy(closed, closed[0], 1, null)).toEqual({ id: 1, index: 1 });
		expect(moveBy(closed, closed[1], 1, null)).toEqual({ id: 50, index: 2 });
		expect(moveTo(closed, closed[2], 0, null)).toEqual({ id: 4, index: 0 });
		expect(moveTo(closed, closed[0], 0, null)).toBeNull();
		const open = unitsOf(spansOf(withLast), 50); // 1, 2, 3, 4 with 2 and 3 in the open group
		expect(moveBy(open, open[1], 1, 50)).toEqual({ id: 2, index: 1 });
		expect(moveBy(open, open[2], 1, 50)).toBeNull();
		// Dropped before the first unit, a grouped piece stays first of its group.
		expect(moveTo(open, open[2], 0, 50)).toEqual({ id: 3, index: 0 });
		// The last piece passing the open group's first piece goes before the group.
		expect(moveTo(open, open[3], 1, 50)).toEqual({ id: 4, index: 1 });
		expect(moveTo(open, open[0], 3, 50)).toEqual({ id: 1, index: 2 });
	});

	it("joins each span's part of its VOD's levels, ten per second", () => {
		const spans = spansOf(pieces.slice(0, 2)); // VOD 7 10–12 and 14–20, then VOD 8 0–5
		const seven = Uint8Array.from({ length: 300 }, (_, i) => i % 200);
		const levels = joinedLevels(spans, (vodId) => (vodId === 7 ? seven : null)) as Uint8Array;
		expect(levels.length).toBe(130);
		expect([levels[0], levels[19], levels[20], levels[79], levels[80]]).toEqual([100, 119, 140, 199, 0]);
		expect(joinedLevels(spans, () => null)).toBeNull();
	});

	it('marks the footage still to come, merged per piece, with the part fetched so far', () => {
		const spans = spansOf(pieces);
		const plan = [
			{ at: 0, length: 2, piece_id: 1, footage: true },
			{ at: 2, length: 6, piece_id: 1, footage: false },
			{ at: 8, length: 3, piece_id: 2, footage: false },
			{ at: 11, length: 2, piece_id: 2, footage: false },
			{ at: 13, length: 4, piece_id: 3, footage: false }, // a hole waits for nothing
		];
		// VOD 8 is fetched up to 4 s; VOD 7 not at all.
		const wanted = pendingFootage(plan, spans, (vodId, from) => (vodId === 8 && from < 4 ? 4 : null));
		expect(wanted).toEqual([
			{ start: 2, end: 8, done: 0, piece: 1 },
			{ start: 8, end: 13, done: 3 + 1, piece: 2 },
		]);
		const [, group] = unitsOf(spans, null);
		expect(unitLoading(group, wanted)).toBeCloseTo(4 / 5);
		expect(unitLoading(unitsOf(spans, null)[0], [])).toBeUndefined();
	});

	it.each([
		[false, 'E', 'Render the edit into one video (E: export)'],
		[true, 'Ctrl+E', 'Render the edit again into one video (Ctrl+E: export)'],
		[false, '', 'Render the edit into one video'],
		[true, '', 'Render the edit again into one video'],
	])('titles Render (again %s, key "%s")', (again, key, title) => {
		expect(renderTitle(again, key)).toBe(title);
	});

	it('says which piece plays, its group and a deleted video', () => {
		expect(pieceLine(pieces, pieces[0], 'Stream', null)).toBe('Piece 1 of 3 · Intro · Stream');
		expect(pieceLine(pieces, pieces[2], 'Other', 50)).toBe(
			'Piece 3 of 3 · Other · in “Pair” (open: Escape closes it) · its video was deleted: it plays as black and silence',
		);
	});

	it.each([
		[[false, false, false], null],
		[[false, false, true], 'Piece 3 of 3 plays as black and silence: its video was deleted (“Talk”)'],
		[[true, false, true], 'Pieces 1 and 3 of 3 play as black and silence: their videos were deleted'],
		[[true, true, true], 'Pieces 1, 2 and 3 of 3 play as black and silence: their videos were deleted'],
	])('says at render which pieces have no video (%j)', (holes, line) => {
		const these = pieces.map((piece, i) => ({ ...piece, vod_title: 'Talk', hole: holes[i] }));
		expect(holesLine(these)).toBe(line);
	});
});

describe('edit name field', () => {
	it('keeps what the user types over a late answer, and renames only on a real change', () => {
		const field = new NameField();
		field.follow(1, 'Edit 1');
		field.enter();
		field.text = 'Best bits';
		// A move's answer lands while typing: same or another stored title.
		field.follow(1, 'Edit 1');
		field.follow(1, 'Renamed elsewhere');
		expect(field.text).toBe('Best bits');
		expect(field.leave()).toBe('Best bits');
		// Not editing, the field follows the title again.
		field.follow(1, 'Best bits');
		expect(field.text).toBe('Best bits');
		for (const typed of ['   ', ' Best bits ']) {
			field.enter();
			field.text = typed;
			expect(field.leave()).toBeNull();
			expect(field.text).toBe('Best bits');
		}
		// Another edit opened while the field held text shows its own title.
		field.enter();
		field.text = 'half typed';
		field.follow(2, 'Edit 2');
		expect(field.text).toBe('Edit 2');
		expect(field.leave()).toBeNull();
	});
});
