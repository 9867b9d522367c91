import { describe, expect, it } from 'vitest';
import { menuKeyTarget } from './menu';
import { putInEdit, type CarryItem, type EditPlace } from './putInEdit';

describe('menu keys', () => {
	it.each([
		['ArrowUp', 0, 3, 2],
		['ArrowDown', 2, 3, 0],
		['End', 0, 3, 2],
		['Home', 2, 3, 0],
		['ArrowDown', -1, 3, 0],
		['ArrowUp', -1, 3, 2],
		['ArrowDown', -1, 0, null],
		['Enter', 1, 3, null],
	])('%s from %i of %i goes to %j', (key, current, count, want) => {
		expect(menuKeyTarget(key, current, count)).toBe(want);
	});
});

describe('putting into an edit', () => {
	function place(ok: boolean) {
		const calls: [number, CarryItem[], boolean][] = [];
		const undone: number[] = [];
		const store: EditPlace = {
			edits: [],
			error: ok ? null : 'The edit is gone.',
			create: async () => ({ id: 9, title: 'New edit' }),
			put: async (id, items, bar) => (calls.push([id, items, bar]), ok),
			undoLast: (id) => undone.push(id),
		};
		const toasts: { shown: [string, { label: string; run: () => void } | undefined][]; errors: string[] } = {
			shown: [],
			errors: [],
		};
		const toaster = {
			show: (m: string, a?: { label: string; run: () => void }) => toasts.shown.push([m, a]),
			error: (m: string) => toasts.errors.push(m),
		};
		return { store, calls, undone, toasts, toaster };
	}

	it('puts nothing and shows nothing for an edit added to itself', async () => {
		const p = place(true);
		await putInEdit(p.store, p.toaster, { id: 4, title: 'Mine' }, false, [
			{ kind: 'clip', id: 4 },
			{ kind: 'span', clip: 4, from: 0, to: 3 },
		]);
		expect([p.calls, p.toasts.shown]).toEqual([[], []]);
	});

	it('keeps its own spans for the clip bar and offers Undo', async () => {
		const p = place(true);
		const span: CarryItem = { kind: 'span', clip: 4, from: 0, to: 3 };
		await putInEdit(p.store, p.toaster, { id: 4, title: 'Mine' }, true, [{ kind: 'clip', id: 4 }, span]);
		expect(p.calls).toEqual([[4, [span], true]]);
		expect(p.toasts.shown[0][0]).toBe('Added to “Mine”, on its clip bar');
		p.toasts.shown[0][1]!.run();
		expect(p.undone).toEqual([4]);
	});

	it("names the store's error when putting fails", async () => {
		const p = place(false);
		await putInEdit(p.store, p.toaster, { id: 2, title: 'Other' }, false, [{ kind: 'vod', vodId: 1 }]);
		expect(p.toasts.errors).toEqual(["Couldn't add to “Other”: The edit is gone."]);
	});
});
