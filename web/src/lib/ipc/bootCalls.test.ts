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
});
