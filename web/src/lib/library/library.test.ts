import { describe, expect, it, vi } from 'vitest';
import type { VodRecord } from '$contract/page_types';
import { AddQueue, sortEntries, type AddBackEnd } from './addQueue.svelte';
import { autoScroll, keyMove, tidyOrder } from './reorder.svelte';
import { jobsSummary, shownJobs, rearrangeWaiting } from './jobs';
import { splitDrop } from './dropped';

const vod = (id: number) => ({ vod: { id } as VodRecord });

function deferred<T>() {
	let resolve!: (value: T) => void;
	let reject!: (reason: unknown) => void;
	const promise = new Promise<T>((a, b) => ((resolve = a), (reject = b)));
	return { promise, resolve, reject };
}

describe('adding to the library', () => {
	it('sorts dropped entries into links, files and what is neither', () => {
		const long = 'x'.repeat(100);
		expect(sortEntries(['  see https://www.twitch.tv/videos/1 here', '', '/v/a.mp4'], true)).toEqual({
			links: ['https://www.twitch.tv/videos/1'],
			files: ['/v/a.mp4'],
			errors: [],
		});
		expect(sortEntries([long], false).errors).toEqual([`“${'x'.repeat(80)}…” isn't a link.`]);
	});

	it('adds links then files in order and opens only the first VOD added', async () => {
		const calls: string[] = [];
		const backEnd: AddBackEnd = {
			addVod: vi.fn(async (url: string) => (calls.push(url), url.endsWith('bad') ? Promise.reject('No such VOD.') : vod(calls.length))),
			addFiles: vi.fn(async (paths: string[]) => (calls.push(paths[0]), { vods: [{ id: 9 } as VodRecord], errors: [] })),
			cancelAdd: vi.fn(async () => null),
		};
		const open = vi.fn();
		const queue = new AddQueue(backEnd, open);
		await queue.items(['https://a.tv/bad', 'https://a.tv/2', '/x/file.mkv'], true);
		expect(calls).toEqual(['https://a.tv/bad', 'https://a.tv/2', '/x/file.mkv']);
		expect(open.mock.calls).toEqual([[2]]);
		expect([queue.adding, queue.error, queue.pending]).toEqual([false, 'No such VOD.', []]);
	});

	it('shows the errors of two overlapping pastes together, and never a cancelled one', async () => {
		const first = deferred<{ vod: VodRecord }>();
		const backEnd: AddBackEnd = {
			addVod: vi.fn().mockReturnValueOnce(first.promise).mockRejectedValueOnce('Second failed.').mockRejectedValueOnce('Cancelled one.'),
			addFiles: vi.fn(),
			cancelAdd: vi.fn(async () => null),
		};
		const queue = new AddQueue(backEnd, vi.fn());
		const one = queue.link('https://a.tv/1');
		const two = queue.link('https://www.b.tv/2');
		await new Promise((resolve) => setTimeout(resolve));
		expect(queue.pending.map((p) => [p.label, p.started])).toEqual([
			['b.tv/2', false],
			['a.tv/1', true],
		]);
		expect(queue.adding).toBe(true);
		first.reject('First failed.');
		expect(await Promise.all([one, two])).toEqual([false, false]);
		expect(queue.error).toBe('First failed.\nSecond failed.');

		// Cancelled before it starts: nothing is asked. Cancelled while running: no error.
		const running = deferred<{ vod: VodRecord }>();
		backEnd.addVod = vi.fn().mockReturnValueOnce(running.promise);
		const three = queue.link('https://a.tv/3');
		await new Promise((resolve) => setTimeout(resolve));
		const four = queue.link('https://a.tv/4');
		queue.cancel(queue.pending[0].key);
		queue.cancel(queue.pending[0].key);
		expect(queue.pending).toEqual([]);
		running.reject('canceled');
		await Promise.all([three, four]);
		expect(backEnd.addVod).toHaveBeenCalledTimes(1);
		expect(backEnd.cancelAdd).toHaveBeenCalledTimes(2);
		expect(queue.error).toBeNull();
	});
});

describe('reorder', () => {
	it('tidies, scrolls and moves by key', () => {
		expect(tidyOrder([3, 1, 2], [1, 2, 4])).toEqual([4, 1, 2]);
		expect(autoScroll(10, 0, 500)).toBe(-7);
		expect(autoScroll(250, 0, 500)).toBe(0);
		expect(autoScroll(490, 0, 500)).toBe(7);
		expect(keyMove([1, 2, 3], 1, 'ArrowUp')).toBeNull();
		expect(keyMove([1, 2, 3], 1, 'ArrowDown')).toEqual([2, 1, 3]);
	});
});

describe('jobs bar', () => {
	const job = (kind: 'clip' | 'edit' | 'erase' | 'receive', id: number, running = false) => ({ kind, id, label: `${kind} ${id}`, running, progress: null });
	it('sums up the jobs and shows the first three', () => {
		expect(jobsSummary([job('clip', 1, true), job('clip', 2), job('erase', 3)])).toBe('Making 2 clips · Erasing 1 removed VOD');
		const jobs = [job('edit', 1), job('edit', 2), job('clip', 9, true), job('edit', 3), job('erase', 4), job('edit', 5), job('edit', 6)];
		expect(shownJobs(jobs, false).map((j) => j.id)).toEqual([9, 1, 2]);
		expect(shownJobs(jobs, true).map((j) => j.id)).toEqual([9, 1, 2, 3, 5, 6, 4]);
		expect(rearrangeWaiting(jobs, ['edit-5', 'edit-1', 'edit-2', 'edit-3', 'edit-6']).map((j) => j.id)).toEqual([5, 1, 9, 2, 4, 3, 6]);
	});
});

describe('dropping onto the window', () => {
	it('takes links and files, leaving out comments and other machines', () => {
		expect(
			splitDrop(
				'# a list\r\nhttps://www.twitch.tv/videos/1\nfile:///home/me/My%20stream.mp4\n\nfile://localhost/v/a.mkv\nfile://server/share/b.mp4\n  see https://youtu.be/x  ',
			),
		).toEqual({
			links: ['https://www.twitch.tv/videos/1', 'file://server/share/b.mp4', 'see https://youtu.be/x'],
			paths: ['/home/me/My stream.mp4', '/v/a.mkv'],
		});
	});
});
