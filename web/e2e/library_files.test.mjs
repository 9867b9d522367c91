// Adding a file through the shell's file dialog against the real program
// without a window (the dialog answered by the test's scripted answers), with
// a stand-in worker the test steps through: the row appears, its progress
// rises batch by batch and it ends transcribed, all from events, without the
// page reloading. "Remove…" asks first: kept, the row stays; removed, the row
// and the VOD go.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { artifactPath, openBrowser, openPage, placeModel, startProgram, until } from './program.mjs';
import { SECONDS, gatedWorker, scriptedDialogs } from './gatedWorker.mjs';

describe('adding files through the file dialog', () => {
	let program;
	let browser;
	let folder;
	let worker;
	let dialogs;
	before(async () => {
		folder = mkdtempSync(join(tmpdir(), 'wrenquill-files-'));
		worker = gatedWorker(folder);
		dialogs = scriptedDialogs(folder);
		program = await startProgram({ program: worker.program, env: dialogs.env, prepare: ({ dataDir }) => placeModel(dataDir) });
		browser = await openBrowser({ colorScheme: 'light' });
	});
	after(async () => {
		await browser?.close();
		await program?.stop();
		rmSync(folder, { recursive: true, force: true });
	});

	it('adds the chosen file, follows its transcription and removes it after asking', async () => {
		const media = join(folder, 'Harbour call.wav');
		execFileSync('ffmpeg', ['-v', 'error', '-f', 'lavfi', '-i', `sine=frequency=300:duration=${SECONDS}`, '-ar', '8000', media]);
		const page = await openPage(browser, program, { width: 1280, height: 800 });
		await page.waitForFunction(() => !document.documentElement.classList.contains('starting'));
		// Marks this document: a reload would lose it.
		await page.evaluate(() => (window.__sameDocument = true));
		const list = page.getByRole('listbox', { name: 'Library' });
		const addFiles = page.getByRole('button', { name: 'add video files…' });

		// A cancelled dialog adds nothing and reports nothing.
		dialogs.answer({ open: null });
		await addFiles.click();
		await until('the dialog to be asked', () => dialogs.asked().length === 1);
		const [asked] = dialogs.asked();
		assert.equal(asked.dialog, 'open');
		assert.equal(asked.multiple, true);
		assert.equal(asked.directory, false);
		assert.equal(asked.filters.length, 1);
		assert.equal(asked.filters[0].name, 'Video and audio');
		for (const extension of ['wav', 'mp4', 'mkv']) assert.ok(asked.filters[0].extensions.includes(extension), extension);
		await page.getByRole('button', { name: 'add video files…' }).and(page.locator(':enabled')).waitFor();
		assert.equal(await list.getByRole('option').count(), 0);
		assert.equal(await page.locator('.add-error').count(), 0);

		dialogs.answer({ open: [media] });
		await addFiles.click();
		const row = list.getByRole('option').filter({ hasText: 'Harbour call' });
		await row.waitFor();
		// The first VOD added opens.
		await list.locator('.selected').filter({ hasText: 'Harbour call' }).waitFor();

		// Each batch the worker reports moves the row's progress on.
		const bar = row.getByRole('progressbar');
		const status = row.locator('.status .line');
		for (const quarters of [1, 2, 3]) {
			worker.open(media, quarters);
			const percent = quarters * 25;
			await until(`${percent}%`, async () => (await bar.getAttribute('aria-valuenow').catch(() => null)) === String(percent), 60_000);
			assert.equal((await status.textContent()).trim(), `Transcribing ${percent}%`);
			if (quarters === 2) await page.screenshot({ path: artifactPath('library-file-transcribing.png') });
		}
		worker.open(media, 4);
		await row.getByRole('button', { name: 'Transcribe again' }).waitFor({ timeout: 60_000 });
		assert.equal(await bar.count(), 0);
		assert.equal(await status.count(), 0);
		const [vod] = await page.evaluate(() => window.__wrenquillClient.api.listVods());
		assert.equal(vod.status, 'done');
		assert.equal(vod.transcribed, 'all');

		// "Remove…" asks; kept, nothing changes.
		const remove = async (answer) => {
			dialogs.answer({ message: answer });
			const before = dialogs.asked().length;
			await row.click({ button: 'right', position: { x: 200, y: 10 } });
			await page.getByRole('menu', { name: 'VOD menu' }).getByRole('menuitem', { name: 'Remove…' }).click();
			await until('the question', () => dialogs.asked().length === before + 1);
			return dialogs.asked().at(-1);
		};
		const question = await remove('Keep');
		assert.equal(question.dialog, 'message');
		assert.deepEqual(question.buttons, ['Remove', 'Keep']);
		assert.match(question.message, /^Remove “Harbour call”\? Its transcript and any downloaded audio or video are erased/);
		await page.getByRole('menu', { name: 'VOD menu' }).waitFor({ state: 'detached' });
		assert.equal(await row.count(), 1);
		assert.equal((await page.evaluate(() => window.__wrenquillClient.api.listVods())).length, 1);

		await remove('Remove');
		await row.waitFor({ state: 'detached' });
		assert.deepEqual(await page.evaluate(() => window.__wrenquillClient.api.listVods()), []);
		await list.getByText('No VODs yet. Paste a link above to add one.').waitFor();
		assert.equal(await page.evaluate(() => window.__sameDocument), true);
	});
});
