import { describe, expect, it } from 'vitest';
import type { ClipEncoding } from '$contract/page_types';
import { encodingLabel, fileMatches, finishedOnlyText, isDraggedPath, makingText } from './dragText';

const mp4 = { clip_format: 'mp4' as const, clip_codec: null, clip_quality: null };
const mov = { clip_format: 'mov' as const, clip_codec: null, clip_quality: null };
const made = (file_path: string | null, encoding: ClipEncoding | null = null) => ({ file_path, encoding });

describe('the encoding the settings choose', () => {
	it.each([
		['an MP4 with no encoding noted, default settings', made('/c/1.mp4'), mp4, true],
		['an MP4 while the settings say MOV', made('/c/1.mp4'), mov, false],
		['a MOV with the defaults', made('/c/1.MOV'), mov, true],
		['a MOV in ProRes while the settings want DNxHR', made('/c/1.mov', { codec: 'prores', quality: 'proxy' }), mov, false],
		['an H.265 file while H.264 is chosen', made('/c/1.mp4', { codec: 'h265', quality: 'standard' }), mp4, false],
		['a high quality file while high is chosen', made('/c/1.mp4', { codec: 'h264', quality: 'high' }), { ...mp4, clip_quality: 'high' as const }, true],
		['sound only: the format alone counts', made('/c/1.m4a', { codec: 'h265', quality: 'high' }), mp4, true],
		['a .wav is a MOV', made('/c/1.wav'), mp4, false],
		['no file yet', made(null), mov, true],
	])('%s', (_name, file, settings, matches) => {
		expect(fileMatches(file, settings)).toBe(matches);
	});

	it.each([
		[mov, undefined, 'MOV DNxHR Proxy'],
		[mp4, undefined, 'MP4 H.264 Standard'],
		[{ clip_format: 'mov' as const, clip_codec: 'prores' as const, clip_quality: 'high' as const }, undefined, 'MOV ProRes High'],
		[mov, '/c/1.wav', 'MOV'],
	])('labels %j as %s', (settings, path, label) => {
		expect(encodingLabel(settings, path)).toBe(label);
	});
});

describe("the page's own outgoing files", () => {
	const dragged = ['/lib/clips/123-2.mp4', '/lib/clips/77.mov'];
	it.each([
		['a dragged file', '/lib/clips/77.mov', true],
		['inside the folder a numbered copy names', '/lib/clips/123/part.mp4', true],
		['inside the folder of a plain name', '/lib/clips/77/x.mp4', true],
		['beside them', '/lib/clips/124.mp4', false],
		['a folder sharing a prefix', '/lib/clips/1234/x.mp4', false],
	])('%s', (_name, path, own) => {
		expect(isDraggedPath(path, dragged)).toBe(own);
	});
});

describe('the toasts', () => {
	it('counts what is being made', () => {
		expect(makingText(1)).toBe("Making the clip. It'll be where you dropped it once it's made.");
		expect(makingText(3)).toBe("Making 3 clips. They'll be where you dropped them once they're made.");
	});
	it('names the receiver, or "That app"', () => {
		expect(finishedOnlyText(null, 1)).toBe(
			"That app takes finished files only. The clip is being made; drag it from the clip bar when it's ready.",
		);
		expect(finishedOnlyText('Kdenlive', 2)).toBe(
			"Kdenlive takes finished files only. The clips are being made; drag them from the clip bar when they're ready.",
		);
	});
});
