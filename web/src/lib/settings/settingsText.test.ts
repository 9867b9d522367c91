import { describe, expect, it } from 'vitest';
import type { GpuStatus, SetupProgress } from '$contract/page_types';
import { formatHint, gpuBusy, gpuReason, progressLine } from './settingsText';

const ready: GpuStatus = {
	gpu: { name: 'RTX 4070', total_mb: 12000, free_mb: 9000 },
	supported: true,
	installed: true,
	installing: false,
	progress: null,
	worker: true,
	min_free_mb: 3000,
	download_bytes: 2_400_000_000,
};

describe('settings texts', () => {
	it.each([
		['unknown', null, 'Checking…'],
		['unsupported', { ...ready, supported: false }, 'Not available on this kind of computer.'],
		['no worker', { ...ready, worker: false }, "This version of Wrenquill can't use graphics cards."],
		['no card', { ...ready, gpu: null }, 'No NVIDIA graphics card found.'],
		['no add-on', { ...ready, installed: false }, 'Needs the GPU add-on, a one-time download of about 2.4 GB.'],
		['ready', ready, null],
	])('the graphics card choice when %s', (_name, status, want) => {
		expect(gpuReason(status as GpuStatus | null)).toBe(want);
	});

	it('tells a busy card only when it is ready', () => {
		expect(gpuBusy({ ...ready, gpu: { ...ready.gpu!, free_mb: 100 } })).toBe(true);
		expect(gpuBusy({ ...ready, installed: false, gpu: { ...ready.gpu!, free_mb: 100 } })).toBe(false);
		expect(gpuBusy(ready)).toBe(false);
	});

	it('hints at the chosen format, or why it fails', () => {
		expect(formatHint('dnxhr', [], true)).toBe('Large files that scrub smoothly in DaVinci Resolve and Premiere.');
		expect(formatHint('prores', ['prores'], false)).toBe(
			"Your system's ffmpeg can't make MOV ProRes. Clips and edits fail until you pick another format.",
		);
	});

	const progress = (fields: Partial<SetupProgress>): SetupProgress => ({
		step: 'Downloading the GPU add-on',
		done: 0,
		total: null,
		file_done: 0,
		file_size: null,
		part: 1,
		parts: 1,
		...fields,
	});

	it.each([
		['waiting', null, 'Downloading the GPU add-on', 'Downloading the GPU add-on…'],
		['nothing', null, null, null],
		['parts and megabytes', progress({ part: 2, parts: 3, file_done: 120_400_000, file_size: 480_000_000 }), null, `Downloading the GPU add-on (2 of 3)… 120 / 480 MB`],
		['no size yet', progress({ file_done: 1_600_000 }), null, 'Downloading the GPU add-on… 2 MB'],
		['not a download', progress({ step: 'Checking', file_done: 5_000_000 }), null, 'Checking…'],
	])('writes the progress line when %s', (_name, value, waiting, want) => {
		expect(progressLine(value, waiting)).toBe(want);
	});
});
