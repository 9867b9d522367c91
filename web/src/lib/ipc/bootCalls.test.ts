import { describe, expect, it, vi } from 'vitest';

vi.mock('./api', () => ({ api: {} }));

describe('boot calls asked early', () => {
	it('hands each early answer to its first asker only, and asks the back end for the rest', async () => {
		vi.resetModules();
		const { askBootCallsEarly, takeBootAnswer } = await import('./bootCalls');
		const early = {
			libraryProblem: vi.fn(async () => 'the problem'),
			settings: vi.fn(async () => ({ theme: 'dark' })),
			setupStatus: vi.fn(async () => ({ model: true })),
		};
		askBootCallsEarly(early as never);
		const later = {
			libraryProblem: vi.fn(async () => null),
			settings: vi.fn(async () => ({ theme: 'light' })),
			setupStatus: vi.fn(async () => ({ model: false })),
		};

		expect(await takeBootAnswer('libraryProblem', later.libraryProblem as never)).toBe('the problem');
		expect(await takeBootAnswer('settings', later.settings as never)).toEqual({ theme: 'dark' });
		expect(await takeBootAnswer('setupStatus', later.setupStatus as never)).toEqual({ model: true });
		expect(later.libraryProblem).not.toHaveBeenCalled();
		expect(later.setupStatus).not.toHaveBeenCalled();
		expect(await takeBootAnswer('settings', later.settings as never)).toEqual({ theme: 'light' });
		expect(await takeBootAnswer('libraryProblem', later.libraryProblem as never)).toBeNull();
		expect(await takeBootAnswer('setupStatus', later.setupStatus as never)).toEqual({ model: false });
		expect(early.settings).toHaveBeenCalledTimes(1);
		expect(early.setupStatus).toHaveBeenCalledTimes(1);
	});

	it('leaves a failed early answer to its taker, who can ask again', async () => {
		vi.resetModules();
		const { askBootCallsEarly, takeBootAnswer } = await import('./bootCalls');
		askBootCallsEarly({ libraryProblem: async () => null, settings: async () => Promise.reject(new Error('unreadable')) } as never);
		await expect(takeBootAnswer('settings', (async () => ({})) as never)).rejects.toThrow('unreadable');
		await expect(takeBootAnswer('settings', (async () => ({ theme: 'system' })) as never)).resolves.toEqual({ theme: 'system' });
	});

	it('asks the back end when nothing was asked early', async () => {
		vi.resetModules();
		const { takeBootAnswer } = await import('./bootCalls');
		const ask = vi.fn(async () => 'problem');
		expect(await takeBootAnswer('libraryProblem', ask as never)).toBe('problem');
		expect(ask).toHaveBeenCalledTimes(1);
	});

	it.each([
		{ problem: null, settings: { theme: 'dark' }, done: ['theme dark', 'show'] },
		{ problem: null, settings: {}, done: ['theme system', 'show'] },
		{ problem: 'The library could not be opened', settings: { theme: 'dark' }, done: [] },
		{ problem: null, settings: new Error('unreadable'), done: [] },
	])('shows the window early in the settings theme only when the application comes up: $done', async ({ problem, settings, done }) => {
		vi.resetModules();
		const { askBootCallsEarly, showWindowEarly } = await import('./bootCalls');
		askBootCallsEarly({
			libraryProblem: async () => problem,
			settings: async () => (settings instanceof Error ? Promise.reject(settings) : settings),
		} as never);
		const happened: string[] = [];
		await showWindowEarly(
			(theme) => happened.push(`theme ${theme}`),
			async () => happened.push('show'),
		);
		expect(happened).toEqual(done);
	});

	it('shows nothing early when nothing was asked early', async () => {
		vi.resetModules();
		const { showWindowEarly } = await import('./bootCalls');
		const show = vi.fn(async () => null);
		await showWindowEarly(() => undefined, show);
		expect(show).not.toHaveBeenCalled();
	});
});
