import { describe, expect, it, vi } from 'vitest';
import type { EditRecord, VodRecord } from '$contract/page_types';
import { editSummary } from './editStatus';
import { editMenuEntries, vodMenuEntries } from './itemActions';
import { LatestFetch } from './latestFetch';
import { removalQuestion } from './removal';
import { VideoDownloadStore, type VideoProgress } from './videoDownloadStore.svelte';
import { deleteVideoQuestion, downloadTooltip, sizeEstimate } from './videoText';

const vod = (id: number, title: string, more: Partial<VodRecord> = {}) =>
	({ id, title, platform: 'twitch', platform_id: String(id), url: `https://www.twitch.tv/videos/${id}`, source_path: null, received: false, media: false, partial: false, duration: 1800, ...more }) as VodRecord;
const edit = (id: number, title: string, vodIds: number[], more: Partial<EditRecord> = {}) =>
	({ id, title, vod_ids: vodIds, status: 'waiting', file_path: null, pieces: 0, length: 0, current: false, ...more }) as EditRecord;

describe('removing rows', () => {
	const river = vod(1, 'River');
	const hill = vod(2, 'Hill');
	const pier = vod(3, 'Pier', { platform: 'local', source_path: '/v/pier.mp4' });
	const dropped = vod(4, 'Dropped', { platform: 'local', source_path: '/lib/media/received/4.mp4', received: true });
	const cut = edit(7, 'Cut', [1]);
	const reel = edit(8, 'Reel', [1, 2], { status: 'ready', file_path: '/v/reel.mp4' });
	const walk = edit(9, 'Walk', [3]);
	const folder = '~/.local/share/app.wrenquill/clips';
	const clips = (whose: string) =>
		` ${whose} clips leave Wrenquill. Clip files you showed in their folder or dragged out stay in ${folder}.`;
	const erased = (whose: string, more = '') => ` ${whose} and any downloaded audio or video are erased from this computer${more}.`;
	const kept = ' once no edit uses them';

	it.each([
		['one VOD no edit uses', [hill], [], [cut], `Remove “Hill”?${erased('Its transcript')}${clips('Its')}`, ['Remove', 'Keep']],
		['one edit with its video', [], [reel], [reel], 'Delete the edit “Reel” and its video?', ['Delete', 'Keep']],
		['two edits', [], [cut, reel], [cut, reel], 'Delete 2 edits and their videos?', ['Delete', 'Keep']],
		[
			'a VOD two edits use',
			[river],
			[],
			[cut, reel],
			`Remove “River”?${erased('Its transcript', kept)}${clips('Its')} Its pieces in the edits “Cut” and “Reel” stay. ` +
				'“Remove from the library” keeps what Wrenquill downloaded of it for the edits. “Remove and delete the video” keeps only the stretches the edits use.',
			['Remove from the library', 'Remove and delete the video', 'Keep'],
		],
		[
			'a VOD and one of the edits using it',
			[river],
			[cut],
			[cut, reel],
			`Remove 1 VOD and 1 edit?${erased("The VOD's transcript", kept)}${clips("The VOD's")} The edit is deleted. Its pieces in the edit “Reel” stay. ` +
				'“Remove from the library” keeps what Wrenquill downloaded of it for the edit. “Remove and delete the video” keeps only the stretches the edit uses.',
			['Remove from the library', 'Remove and delete the video', 'Keep'],
		],
		[
			'two VODs',
			[river, hill],
			[],
			[],
			`Remove 2 VODs?${erased("The VODs' transcripts")}${clips("The VODs'")}`,
			['Remove', 'Keep'],
		],
		['a local file', [pier], [], [], `Remove “Pier”?${erased('Its transcript')}${clips('Its')} Its file stays where it is.`, ['Remove', 'Keep']],
		['a received file, which is the library\'s', [dropped], [], [], `Remove “Dropped”?${erased('Its transcript')}${clips('Its')}`, ['Remove', 'Keep']],
		[
			'a local file an edit uses',
			[pier],
			[],
			[walk],
			`Remove “Pier”?${erased('Its transcript', kept)}${clips('Its')} Its pieces in the edit “Walk” stay, played from its file, which stays where it is.`,
			['Remove', 'Keep'],
		],
		[
			'a local file and a site VOD that edits use',
			[river, pier],
			[],
			[cut, walk],
			`Remove 2 VODs?${erased("The VODs' transcripts", kept)}${clips("The VODs'")} Local files stay where they are. Their pieces in the edits “Cut” and “Walk” stay. ` +
				'“Remove from the library” keeps what Wrenquill downloaded of them for the edits. “Remove and delete the video” keeps only the stretches the edits use.',
			['Remove from the library', 'Remove and delete the video', 'Keep'],
		],
	])('asks about %s', (_, vods, edits, all, text, buttons) => {
		expect(removalQuestion(vods, edits, all, folder)).toEqual({ text, buttons });
	});

	it('names the clips folder by its role when its place is unknown', () => {
		expect(removalQuestion([hill], [], [])?.text).toContain("stay in Wrenquill's clips folder.");
	});

	it('asks nothing when nothing is removed', () => {
		expect(removalQuestion([], [], [])).toBeNull();
	});
});

describe('menus of rows', () => {
	const labels = (entries: { label: string }[]) => entries.map((entry) => entry.label);
	const remove = () => {};

	it('offers what fits the VOD', () => {
		expect(labels(vodMenuEntries(vod(1, 'A'), { remove }))).toEqual(['Open on Twitch', 'Copy link', 'Remove…']);
		const kept = vodMenuEntries(vod(1, 'A', { media: true }), { remove, time: 90, addToEdit: () => {} });
		expect(labels(kept)).toEqual(['Show in folder', 'Open on Twitch', 'Copy link to this moment', 'Add to edit…', 'Remove…']);
		expect(kept[1].href).toBe('https://www.twitch.tv/videos/1?t=0h1m30s');
		const kick = vod(3, 'K', { platform: 'kick', url: 'https://kick.com/video/abc' });
		expect(labels(vodMenuEntries(kick, { remove, time: 90 }))).toContain('Copy link');
		const local = vod(4, 'L', { platform: 'local', source_path: '/v/l.mp4' });
		expect(labels(vodMenuEntries(local, { remove }))).toEqual(['Show in folder', 'Remove…']);
	});

	it('shows an edit in its folder only once rendered', () => {
		const show = vi.fn();
		expect(labels(editMenuEntries(edit(1, 'E', [], { status: 'ready', file_path: '/e.mp4' }), { remove, show }))).toEqual([
			'Show in folder',
			'Delete edit…',
		]);
		expect(labels(editMenuEntries(edit(1, 'E', [], { status: 'cutting' }), { remove, show }))).toEqual(['Delete edit…']);
	});
});

describe('an edit row', () => {
	it.each([
		[{ pieces: 0 }, null, 'Empty'],
		[{ pieces: 1, length: 42, status: 'ready', current: true }, null, '1 piece · 0:42 · rendered'],
		[{ pieces: 3, length: 125, status: 'ready', current: false }, null, '3 pieces · 2:05 · changed since rendered'],
		[{ pieces: 2, length: 60, status: 'cutting' }, 0.416, '2 pieces · 1:00 · rendering 42%'],
		[{ pieces: 2, length: 60, status: 'cutting' }, null, '2 pieces · 1:00 · rendering…'],
		[{ pieces: 2, length: 60, status: 'waiting' }, null, '2 pieces · 1:00'],
		[{ pieces: 2, length: 60, status: 'waiting' }, 0, '2 pieces · 1:00 · rendering 0%'],
		[{ pieces: 2, length: 60, status: 'error' }, null, "2 pieces · 1:00 · couldn't render"],
	] as const)('reads %o as %s', (fields, fraction, text) => {
		expect(editSummary(edit(1, 'E', [], fields as Partial<EditRecord>), fraction)).toBe(text);
	});
});

describe('the whole video', () => {
	it('estimates sizes and words the download button', () => {
		expect(sizeEstimate(720, 1800)).toBe('0.8 to 1.3 GB');
		expect(sizeEstimate(480, 600)).toBe('120 to 200 MB');
		expect(sizeEstimate(720, null)).toBeNull();
		const twitch = vod(1, 'A');
		expect(downloadTooltip(twitch, { progress: null, error: null, height: 720 })).toBe(
			'Download the video, up to 720p, about 0.8 to 1.3 GB. It then plays here, exact to the frame.',
		);
		expect(downloadTooltip({ ...twitch, platform: 'vimeo', duration: null }, { progress: null, error: null, height: 480 })).toBe(
			'Download the video, up to 480p. It plays here as it downloads.',
		);
		expect(downloadTooltip(twitch, { progress: 0.426, error: null, height: 720 })).toBe('Downloading the video, 43%. Click to stop.');
		expect(downloadTooltip(twitch, { progress: null, error: 'Gone.', height: 720 })).toBe(
			"Couldn't download the video: Gone. Click to try again.",
		);
	});

	it('names the edits that use a video before deleting it', () => {
		expect(deleteVideoQuestion(vod(1, 'Night'), ['Cut', 'Reel'])).toBe(
			'Delete the video of “Night” to free up space? The transcript stays, and the video plays on Twitch instead.' +
				" Its clips in the edits “Cut” and “Reel” stay as they are, but can't be made longer without downloading again.",
		);
	});

	it('follows downloads from their events and the running list', async () => {
		let send!: (event: VideoProgress) => void;
		const keep = vi.fn(async (id: number) => (id === 3 ? Promise.reject('No room.') : null));
		const store = new VideoDownloadStore({
			onProgress: async (handler) => {
				send = handler;
				handler({ id: 1, progress: 0.5, error: null, streamed: false });
			},
			downloads: async () => [1, 2],
			keep,
			stop: async () => null,
		});
		await store.start();
		expect([...store.progress]).toEqual([
			[1, 0.5],
			[2, 0],
		]);
		expect(store.playsOnceIn.has(1)).toBe(true);
		send({ id: 1, progress: null, error: 'Cut off.', streamed: false });
		expect(store.progress.has(1)).toBe(false);
		expect(store.playsOnceIn.has(1)).toBe(false);
		expect(store.errors.get(1)).toBe('Cut off.');
		await store.keep(1, 720);
		expect(store.errors.has(1)).toBe(false);
		expect(store.progress.get(1)).toBe(0);
		await store.keep(3, null);
		expect(store.progress.has(3)).toBe(false);
		expect(store.errors.get(3)).toBe('No room.');
	});
});

describe('fetching the latest wanted picture', () => {
	it('keeps only the answer of the request still wanted, one fetch at a time', async () => {
		const answers: Record<number, (value: string) => void> = {};
		const fetch = vi.fn((n: number) => new Promise<string>((resolve) => (answers[n] = resolve)));
		const got: string[] = [];
		const freed: string[] = [];
		const latest = new LatestFetch<number, string>({
			fetch,
			got: (value) => got.push(value),
			free: (value) => freed.push(value),
			failed: () => {},
		});
		latest.want(1);
		latest.want(2);
		latest.want(3);
		expect(fetch).toHaveBeenCalledTimes(1);
		answers[1]('one');
		await vi.waitFor(() => expect(fetch).toHaveBeenCalledTimes(2));
		expect(fetch).toHaveBeenLastCalledWith(3);
		expect(freed).toEqual(['one']);
		answers[3]('three');
		await vi.waitFor(() => expect(got).toEqual(['three']));
		latest.clear();
		expect(freed).toEqual(['one', 'three']);
	});
});
