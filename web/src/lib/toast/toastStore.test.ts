import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { ToastStore } from './toastStore.svelte';

describe('toastStore', () => {
	let store: ToastStore;
	beforeEach(() => {
		vi.useFakeTimers();
		store = new ToastStore();
	});
	afterEach(() => vi.useRealTimers());

	it('gives a newer ordinary toast its full six seconds', () => {
		store.show('one');
		vi.advanceTimersByTime(4000);
		const second = store.show('two');
		vi.advanceTimersByTime(5999);
		expect(store.shown?.seq).toBe(second);
		vi.advanceTimersByTime(1);
		expect(store.shown).toBeNull();
	});

	it('keeps an ordinary toast with the same message without restarting its timer', () => {
		const first = store.show('Saved');
		vi.advanceTimersByTime(3000);
		expect(store.showUnlessUp('Saved')).toBe(first);
		vi.advanceTimersByTime(3000);
		expect(store.shown).toBeNull();
	});

	it('replaces an error with the same message by an ordinary toast', () => {
		const error = store.error('Saved');
		const ordinary = store.showUnlessUp('Saved');
		expect(ordinary).not.toBe(error);
		expect(store.shown).toEqual({ message: 'Saved', seq: ordinary });
	});

	it('keeps errors and staying toasts until replaced or dismissed', () => {
		store.show('timed');
		store.error('broken');
		vi.advanceTimersByTime(60_000);
		expect(store.shown?.message).toBe('broken');
		const staying = store.stay('working');
		vi.advanceTimersByTime(60_000);
		expect(store.shown?.seq).toBe(staying);
		store.hide();
		expect(store.shown).toBeNull();
	});

	it('drops only its own toast', () => {
		const old = store.show('old');
		const current = store.show('new', { label: 'Undo', run: () => undefined });
		store.drop(old);
		expect(store.shown?.seq).toBe(current);
		store.drop(current);
		expect(store.shown).toBeNull();
	});
});
