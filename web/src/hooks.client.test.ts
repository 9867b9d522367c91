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
vi.mock('$lib/ipc/transport', () => ({ invoke: async () => null }));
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
	// The framework imports and runs the application's node as soon as the
	// hook ends, which keeps the page busy for tens of milliseconds: a show
	// still waiting for the settings' answer then waited behind that work.
	it.each([
		{ settings: { theme: 'dark' }, problem: null, done: ['kept choices in', 'theme dark', 'show asked', 'hook ended'] },
		{ settings: new Error('unreadable'), problem: null, done: ['kept choices in', 'hook ended'] },
		{ settings: { theme: 'dark' }, problem: 'The library is locked', done: ['kept choices in', 'hook ended'] },
	])('ends only after the early show, when the settings come after the kept choices: $done', async ({ settings, problem, done }) => {
		vi.resetModules();
		asked.happened = [];
		(globalThis as Record<string, unknown>).__WRENQUILL__ = { channel: 'http://127.0.0.1:1', secret: 's' };
		const { init } = await import('./hooks.client');
		const ended = Promise.resolve(init()).then(() => void asked.happened.push('hook ended'));
		await settle();
		asked.problem!.resolve(problem);
		asked.kept!.resolve({});
		await settle();
		expect(asked.happened).toEqual(['kept choices in']);
		if (settings instanceof Error) asked.settings!.reject(settings);
		else asked.settings!.resolve(settings);
		await ended;
		expect(asked.happened).toEqual(done);
	});
});
