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

	it.each(['linux', 'windows'] as const)('asks the shell on %s for the window theme chosen, ignoring failures', async (platform) => {
		const shell = fakeHost(platform, false);
		const store = new ThemeStore(shell.host);
		store.apply('dark');
		store.apply('system');
		store.apply('light');
		expect(vi.mocked(shell.host.setWindowTheme).mock.calls).toEqual([['dark'], [null], ['light']]);
		await Promise.resolve();
		expect(shell.attributes.get('data-theme')).toBe('light');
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
