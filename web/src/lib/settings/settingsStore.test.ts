import { describe, expect, it } from 'vitest';
import type { Settings } from '$contract/page_types';
import { SettingsStore, settingOn, wrenquillingChoice, type SettingsHost } from './settingsStore.svelte';

const base = { theme: 'system', video_height: 1080, key_bindings: {} } as unknown as Settings;

/** A back end whose answers the test releases one at a time. */
function fakeHost(options: { failGet?: number; kept?: Record<string, string> } = {}) {
	const sent: Settings[] = [];
	const pending: { resolve: () => void; reject: (e: unknown) => void }[] = [];
	const kept = new Map(Object.entries(options.kept ?? {}));
	let gets = 0;
	const host: SettingsHost = {
		get: async () => {
			gets++;
			if (gets <= (options.failGet ?? 0)) throw 'The settings could not be read.';
			return structuredClone(base);
		},
		set: (settings) => {
			sent.push(structuredClone(settings));
			return new Promise<void>((resolve, reject) => pending.push({ resolve, reject }));
		},
		reset: async () => ({ ...base, theme: 'light' }) as Settings,
		keptChoice: { get: (key) => kept.get(key) ?? null, set: (key, value) => void kept.set(key, value) },
	};
	const settle = async (ok = true) => {
		await new Promise((r) => setTimeout(r, 0));
		const next = pending.shift();
		if (!next) throw new Error('no write is waiting');
		if (ok) next.resolve();
		else next.reject('The disk is full.');
		await new Promise((r) => setTimeout(r, 0));
	};
	return { host, sent, settle, kept, gets: () => gets };
}

describe('settingsStore', () => {
	it('shows changes at once and writes them one at a time, in order, each with the whole record', async () => {
		const { host, sent, settle } = fakeHost();
		const store = new SettingsStore(host);
		const saved: Settings[] = [];
		store.onSaved((s) => saved.push(s));
		const first = store.update({ theme: 'dark' });
		const second = store.update((s) => ({ video_height: s.theme === 'dark' ? 720 : 480 }));
		await new Promise((r) => setTimeout(r, 0));
		expect(store.value?.theme).toBe('dark');
		expect(store.value?.video_height).toBe(720);
		expect(sent).toHaveLength(1);
		await settle();
		await first;
		await settle();
		await second;
		// Each write carries the record as it is at its turn: both changes.
		expect(sent.map((s) => [s.theme, s.video_height])).toEqual([
			['dark', 720],
			['dark', 720],
		]);
		expect(saved).toHaveLength(2);
	});

	it('runs a function change once, so a toggle flips once and stays flipped', async () => {
		const { host, sent, settle } = fakeHost();
		const store = new SettingsStore(host);
		const toggle = (s: Settings) => ({ show_keys: !s.show_keys });
		const on = store.update(toggle);
		await new Promise((r) => setTimeout(r, 0));
		expect(store.value?.show_keys).toBe(true);
		await settle();
		await on;
		expect([store.value?.show_keys, sent.at(-1)?.show_keys]).toEqual([true, true]);
		// Two quick toggles come back to where they began, on screen and in the file.
		const off = store.update(toggle);
		const onAgain = store.update(toggle);
		await settle();
		await off;
		await settle();
		await onAgain;
		expect([store.value?.show_keys, sent.map((s) => s.show_keys)]).toEqual([true, [true, true, true]]);
	});

	it('keeps a change made while a reset waits for its turn', async () => {
		const { host, sent, settle } = fakeHost();
		const store = new SettingsStore(host);
		await store.load();
		const reset = store.reset();
		const dark = store.update({ theme: 'dark' });
		await reset;
		await settle();
		await dark;
		expect([store.value?.theme, sent.at(-1)?.theme]).toEqual(['dark', 'dark']);
	});

	it('keeps a failed change on screen with the error, and the next save clears it', async () => {
		const { host, settle } = fakeHost();
		const store = new SettingsStore(host);
		const failing = store.update({ theme: 'dark' });
		await settle(false);
		await failing;
		expect(store.error).toBe('The disk is full.');
		expect(store.value?.theme).toBe('dark');
		const next = store.update({ theme: 'light' });
		await settle();
		await next;
		expect(store.error).toBeNull();
		await store.reset();
		expect(store.value?.theme).toBe('light');
	});

	it('asks again after a failed load', async () => {
		const { host, gets } = fakeHost({ failGet: 2 });
		const store = new SettingsStore(host);
		await store.load();
		expect([store.value, store.error]).toEqual([null, 'The settings could not be read.']);
		await store.update({ theme: 'dark' }); // loads again, fails again: nothing happens
		expect(store.value).toBeNull();
		await Promise.all([store.load(), store.load()]);
		expect(store.value?.theme).toBe('system');
		expect(gets()).toBe(3);
	});

	it('moves an old kept choice into the settings once', async () => {
		const { host, sent, settle, kept } = fakeHost({ kept: { 'wrenquill.clipNoteHidden': 'true' } });
		const store = new SettingsStore(host);
		await store.load();
		await settle();
		expect(sent[0].ask_before_downloading).toBe(false);
		expect(kept.get('wrenquill.clipNoteHidden')).toBe('in settings');
		const again = new SettingsStore(host);
		await again.load();
		await new Promise((r) => setTimeout(r, 0));
		expect(sent).toHaveLength(1);
	});

	it('reads missing settings as on and an unknown Wrenquilling choice as ask', () => {
		expect(settingOn(null, 'ask_before_downloading')).toBe(true);
		expect(settingOn({ ...base, ask_before_downloading: false }, 'ask_before_downloading')).toBe(false);
		expect(wrenquillingChoice({ ...base, use_wrenquilling: null })).toBe('ask');
		expect(wrenquillingChoice({ ...base, use_wrenquilling: 'never' })).toBe('never');
	});
});
