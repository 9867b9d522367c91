import { beforeEach, describe, expect, it, vi } from 'vitest';

// A back end of one VOD's marks: the test's list is what `list_marks`
// answers, undo and redo put back the list before the last change and send
// `restored` before they answer, as the program does.
let marks: { id: number; kind: string }[] = [];
let before: { id: number; kind: string }[] = [];
const handlers = new Map<string, ((payload: unknown) => void)[]>();
const asked: string[] = [];

vi.mock('$lib/ipc/transport', () => ({
	invoke: async (name: string) => {
		asked.push(name);
		if (name === 'list_marks') return structuredClone(marks);
		if (name === 'undo' || name === 'redo') {
			[marks, before] = [before, marks];
			for (const handler of handlers.get('restored') ?? []) handler({ kind: 'vod', id: 1, revision: 3 });
			return { doc: { kind: 'vod', id: 1 }, label: 'Chapter added', revision: 3 };
		}
		return null;
	},
	listen: async (name: string, handler: (payload: unknown) => void) => {
		handlers.set(name, [...(handlers.get(name) ?? []), handler]);
		return () => undefined;
	},
	onReopen: () => () => undefined,
}));

const { appEvents } = await import('$lib/ipc/appEvents');
const { clearVodCaches } = await import('$lib/ipc/vodCaches');
const { markHost } = await import('$lib/marks/markHost');
const { undoView, redoView } = await import('./history');

beforeEach(() => {
	clearVodCaches();
	asked.length = 0;
});

describe('undo and redo', () => {
	it('never let a kept list of marks answer for the document they restored', async () => {
		// The shell's own reload on `restored` is in place before anything is
		// cached, as the page's boot makes it.
		const reloaded: number[][] = [];
		await appEvents.restored(() => void markHost.listMarks(1).then((list) => reloaded.push(list.map((m) => m.id))));
		before = [];
		marks = [{ id: 5, kind: 'chapter' }];
		// The chapter is read (and kept) when the VOD is opened again.
		expect((await markHost.listMarks(1)).map((m) => m.id)).toEqual([5]);
		for (const [restore, expected] of [
			[undoView, []],
			[redoView, [5]],
		] as const) {
			await restore({ kind: 'vod', id: 1 });
			await new Promise((resolve) => setTimeout(resolve, 0));
			expect(reloaded.at(-1), restore.name).toEqual(expected);
			expect((await markHost.listMarks(1)).map((m) => m.id), restore.name).toEqual(expected);
		}
	});
});
