import { afterEach, describe, expect, it, vi } from 'vitest';

// The start hook with the back end's answers in the test's hands: each ask
// waits until the test answers it.
function deferred<T>() {
	let resolve!: (value: T) => void;
	let reject!: (error: unknown) => void;
	const promise = new Promise<T>((yes, no) => ((resolve = yes), (reject = no)));
	return { promise, resolve, reject };
}

const asked = vi.hoisted(() => ({
	happened: [] as string[],
	kept: null as null | { resolve: (value: unknown) => void },
	problem: null as null | { resolve: (value: unknown) => void },
	settings: null as null | { resolve: (value: unknown) => void; reject: (error: unknown) => void },
}));

vi.mock('$lib/ipc/api', () => ({
	api: {
		libraryProblem: () => {
			const answer = deferred<unknown>();
			asked.problem = answer;
			return answer.promise;
		},
		getSettings: () => {
			const answer = deferred<unknown>();
			asked.settings = answer;
			return answer.promise;
		},
		// Asked early as well, for the application; the hook never waits for it.
		setupStatus: () => deferred<unknown>().promise,
	},
}));
// The page's stylesheets are the browser's; this hook only starts watching them.
vi.mock('$lib/common/stylesheets', () => ({ watchStylesheets: () => () => {}, stylesheetsIn: () => Promise.resolve() }));
vi.mock('$lib/ipc', () => ({
	keptChoices: {
		load: () => {
			const answer = deferred<unknown>();
			asked.kept = answer;
			return answer.promise.then(() => void asked.happened.push('kept choices in'));
		},
	},
}));
vi.mock('$lib/ipc/shell', () => ({
	installShellTheme: () => undefined,
	installShellDialogs: () => undefined,
	shell: { showWindow: async () => void asked.happened.push('show asked') },
}));
vi.mock('$lib/ipc/transport', () => ({ invoke: async () => null, callsWaiting: () => [] }));
vi.mock('$lib/ipc/earlyLibrary', () => ({ askLibraryEarly: () => undefined }));
vi.mock('$lib/ipc/channelAddress', () => ({ channelFromAddress: async () => null }));
vi.mock('$lib/themeStore.svelte', () => ({
	themeStore: { apply: (theme: string) => void asked.happened.push(`theme ${theme}`) },
}));

const settle = () => new Promise((done) => setTimeout(done, 0));

afterEach(() => {
	delete (globalThis as Record<string, unknown>).__WRENQUILL__;
	delete (globalThis as Record<string, unknown>).__wrenquillClient;
});

describe('the start hook in the program window', () => {
	// The framework imports and runs the application's node only once the
	// hook ends; the application shows the window once its first view is
	// built, so the hook waits for nothing but the kept choices, and shows
	// nothing, in whatever theme, whatever the settings and library say.
	it.each([
		{ settings: { theme: 'dark' }, problem: null },
		{ settings: new Error('unreadable'), problem: null },
		{ settings: { theme: 'dark' }, problem: 'The library is locked' },
	])('ends once the kept choices are in and leaves the window hidden: $problem', async ({ settings, problem }) => {
		vi.resetModules();
		asked.happened = [];
		(globalThis as Record<string, unknown>).__WRENQUILL__ = { channel: 'http://127.0.0.1:1', secret: 's' };
		const { init } = await import('./hooks.client');
		const ended = Promise.resolve(init()).then(() => void asked.happened.push('hook ended'));
		await settle();
		asked.kept!.resolve({});
		await ended;
		expect(asked.happened).toEqual(['kept choices in', 'hook ended']);
		asked.problem!.resolve(problem);
		if (settings instanceof Error) asked.settings!.reject(settings);
		else asked.settings!.resolve(settings);
		await settle();
		expect(asked.happened).toEqual(['kept choices in', 'hook ended']);
	});
});
