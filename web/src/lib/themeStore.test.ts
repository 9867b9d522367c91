import { describe, expect, it, vi } from 'vitest';
import { flushSync } from 'svelte';
import { ThemeStore, type ThemeHost } from './themeStore.svelte';
import { platformOf } from './platform';

function fakeHost(platform: ThemeHost['platform'], prefersDark: boolean) {
	const attributes = new Map<string, string>();
	let listener: ((event: { matches: boolean }) => void) | undefined;
	const host: ThemeHost = {
		platform,
		root: {
			setAttribute: (name, value) => void attributes.set(name, value),
			removeAttribute: (name) => void attributes.delete(name),
		},
		systemDark: {
			matches: prefersDark,
			addEventListener: (_type, l) => (listener = l),
		},
		setWindowTheme: vi.fn(() => Promise.reject(new Error('no window'))),
	};
	return { host, attributes, changeSystem: (dark: boolean) => listener?.({ matches: dark }) };
}

describe('themeStore', () => {
	it('follows the system until a choice overrides it', () => {
		const { host, attributes, changeSystem } = fakeHost('linux', true);
		const store = new ThemeStore(host);
		expect(store.choice).toBe('system');
		expect(store.dark).toBe(true);

		store.apply('light');
		expect(attributes.get('data-theme')).toBe('light');
		expect(store.dark).toBe(false);

		changeSystem(false);
		store.apply('system');
		flushSync();
		expect(attributes.has('data-theme')).toBe(false);
		expect(store.dark).toBe(false);
		changeSystem(true);
		expect(store.dark).toBe(true);

		store.apply('dark');
		changeSystem(false);
		expect(store.dark).toBe(true);
	});

	it('asks the shell for the window theme only off Linux, ignoring failures', async () => {
		const linux = fakeHost('linux', false);
		new ThemeStore(linux.host).apply('dark');
		expect(linux.host.setWindowTheme).not.toHaveBeenCalled();

		const windows = fakeHost('windows', false);
		const store = new ThemeStore(windows.host);
		store.apply('dark');
		store.apply('system');
		expect(windows.host.setWindowTheme).toHaveBeenNthCalledWith(1, 'dark');
		expect(windows.host.setWindowTheme).toHaveBeenNthCalledWith(2, null);
		await Promise.resolve();
		expect(windows.attributes.has('data-theme')).toBe(false);
	});

	it.each([
		[undefined, 'linux'],
		['', 'linux'],
		['Linux x86_64', 'linux'],
		['Win32', 'windows'],
		['Windows', 'windows'],
		['MacIntel', 'macos'],
		['macOS', 'macos'],
		['Darwin', 'macos'],
	])('tells the platform from %j', (text, platform) => {
		expect(platformOf(text)).toBe(platform);
	});
});
