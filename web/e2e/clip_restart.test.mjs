// A crash in the middle of a cut: the program is killed while FFmpeg writes
// the clip under its hidden temporary name; no file sits at the clip's final
// name, and the next start queues the clip again and makes it.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { openBrowser, openPage, placeModel, startProgram, until } from './program.mjs';

describe('a cut cut short', () => {
	let program;
	let browser;
	let folder;
	before(async () => {
		folder = mkdtempSync(join(tmpdir(), 'wrenquill-restart-'));
		browser = await openBrowser();
	});
	after(async () => {
		await browser?.close();
		await program?.stop();
		rmSync(folder, { recursive: true, force: true });
	});

	it('is made again after a restart and leaves no half file', async () => {
		const video = join(folder, 'Long take.mp4');
		execFileSync('ffmpeg', [
			'-v', 'error', '-y', '-f', 'lavfi', '-i', 'testsrc2=size=640x360:rate=30:duration=20', '-f', 'lavfi', '-i',
			'sine=frequency=440:duration=20', '-c:v', 'libx264', '-preset', 'ultrafast', '-c:a', 'aac', '-shortest', video,
		]);
		const prepare = ({ configDir, dataDir }) => {
			placeModel(dataDir);
			mkdirSync(configDir, { recursive: true });
			// The slowest export, so the cut is still running when the program dies.
			writeFileSync(join(configDir, 'settings.json'), JSON.stringify({ clip_codec: 'h265', clip_quality: 'high' }));
		};
		program = await startProgram({ prepare });
		let page = await openPage(browser, program, { width: 1000, height: 700 });
		const added = await page.evaluate((path) => window.__wrenquillClient.api.addFiles([path]), video);
		assert.deepEqual(added.errors, []);
		const clip = await page.evaluate((id) => window.__wrenquillClient.api.addClip(id, 0, 20), added.vods[0].id);
		const clips = join(program.dataDir, 'clips');
		const final = join(clips, `${clip.id}-1.mp4`);
		await until('the cut to write its temporary file', () => existsSync(clips) && readdirSync(clips).some((name) => name.endsWith('.part')));
		await page.close();
		await program.crash();
		assert.ok(!existsSync(final), 'nothing at the final name');

		// The cut made again needn't be slow: the export read as it starts is
		// the quickest, which a loaded machine still ends in seconds, not the
		// minutes the slowest one takes there.
		writeFileSync(join(program.configDir, 'settings.json'), JSON.stringify({ clip_codec: 'h264', clip_quality: 'standard' }));
		program = await startProgram({ home: program.home });
		page = await openPage(browser, program, { width: 1000, height: 700 });
		const made = await until('the clip made again', async () => {
			const [listed] = await page.evaluate((id) => window.__wrenquillClient.api.listClips(id), added.vods[0].id);
			return listed?.status === 'ready' || listed?.status === 'error' ? listed : null;
		}, 180_000);
		assert.equal(made.status, 'ready', made.error);
		assert.equal(made.file_path, final);
		assert.ok(existsSync(final));
		assert.deepEqual(readdirSync(clips).filter((name) => name.endsWith('.part')), []);
	});
});
