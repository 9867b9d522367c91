import { describe, expect, it } from 'vitest';
import type { SetupStatus } from '$contract/page_types';
import { canDownloadSome, setupReady, setupRows } from './setupRows';

const everything: SetupStatus = {
	ffmpeg: true,
	ffmpeg_managed: false,
	yt_dlp: true,
	yt_dlp_managed: true,
	js_runtime: true,
	js_runtime_managed: false,
	model: true,
	model_managed: true,
	model_bytes: 670_576_784,
	can_install_tools: true,
	running: false,
	not_downloadable: [],
	model_folder: '/home/someone/.config/app.wrenquill/models/parakeet-tdt-0.6b-v3-int8wo',
	model_files: ['encoder.int8.onnx', 'tokens.txt'],
};

describe('setup rows', () => {
	it('is ready without the optional helper, and not while a setup runs', () => {
		expect(setupReady({ ...everything, js_runtime: false })).toBe(true);
		expect(setupReady({ ...everything, running: true })).toBe(false);
		// A run while the library shows (the helper from Settings) keeps it.
		expect(setupReady({ ...everything, running: true }, true)).toBe(true);
		expect(setupReady({ ...everything, running: true, model: false }, true)).toBe(false);
		expect(setupReady({ ...everything, model: false })).toBe(false);
		expect(setupReady(null)).toBe(false);
	});

	it('offers no download when only a reader that cannot be downloaded is missing', () => {
		const rows = setupRows({ ...everything, ffmpeg: false, can_install_tools: false }, 'linux');
		expect(rows.find((row) => row.key === 'ffmpeg')).toMatchObject({ done: false, downloads: false, optional: false });
		expect(canDownloadSome(rows)).toBe(false);
	});

	it('never offers what the build has no checked download for', () => {
		const rows = setupRows({ ...everything, model: false, not_downloadable: ['model'] }, 'linux');
		expect(rows.find((row) => row.key === 'model')?.downloads).toBe(false);
		expect(canDownloadSome(rows)).toBe(false);
		expect(rows.map((row) => row.number)).toEqual([1, 2, 3, 4]);
		expect(rows[2].what).toBe('turns speech into text, about 671 MB');
	});
});
