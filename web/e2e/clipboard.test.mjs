// Copy, paste, undo and redo in the page against the real program: a clip of
// a short video is made and copied from its pill, pasted on the clip bar
// (ready at once: the clips job copies the file it was copied with), the
// pasted clip is deleted and its toast's Undo brings it back, and Ctrl+Z in
// the search box edits the text only. Without a display the program has no
// system clipboard, so the page's clipboard writes are answered in the page
// and remembered, and a paste event carries that text, as the system's
// paste would. Screenshots go to the artifacts.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { artifactPath, openBrowser, openPage, pageApi, startProgram, until, writePatternVideo } from './program.mjs';
import { placeTinyModel } from './speechModel.mjs';

/** Answers the page's writes to the system clipboard itself and keeps the
 * text in `window.__systemClipboard`; a clipboard `lateUntil` a key answers its
 * writes only once that key has been pressed, as a busy system's may. */
function standInClipboard(page, { lateUntil = null } = {}) {
	return page.addInitScript((late) => {
		let pressed = false;
		const waiting = [];
		if (late)
			window.addEventListener('keydown', (event) => {
				if (event.key !== late) return;
				pressed = true;
				waiting.splice(0).forEach((answer) => answer());
			}, { capture: true });
		const send = WebSocket.prototype.send;
		WebSocket.prototype.send = function (data) {
			if (typeof data === 'string' && data.includes('plugin:clipboard-manager|write_text')) {
				const call = JSON.parse(data);
				window.__systemClipboard = call.args.text;
				const answer = () =>
					setTimeout(() => this.dispatchEvent(new MessageEvent('message', { data: JSON.stringify({ id: call.id, value: null }) })));
				if (late && !pressed) waiting.push(answer);
				else answer();
				return;
			}
			return send.call(this, data);
		};
	}, lateUntil);
}

/** Keeps every toast's text as the screen shows it, in
 * `window.__toasts`. */
function keepToasts(page) {
	return page.addInitScript(() => {
		window.__toasts = [];
		new MutationObserver(() => {
			const text = document.querySelector('.toast .message')?.textContent ?? null;
			if (text && text !== window.__toasts.at(-1)) window.__toasts.push(text);
		}).observe(document, { childList: true, subtree: true, characterData: true });
	});
}

/** The paste the system would raise for its clipboard's text. */
function paste(page) {
	return page.evaluate(() => {
		const data = new DataTransfer();
		data.setData('text/plain', window.__systemClipboard ?? '');
		document.body.dispatchEvent(new ClipboardEvent('paste', { clipboardData: data, bubbles: true, cancelable: true }));
	});
}

describe('copy, paste, undo and redo', () => {
	let program;
	let browser;
	let folder;
	let video;
	before(async () => {
		folder = mkdtempSync(join(tmpdir(), 'wrenquill-clipboard-'));
		const speech = join(folder, 'speech.wav');
		execFileSync('espeak-ng', ['-w', speech, 'The harbour bell rings at dawn. Ships come in with the tide.']);
		video = join(folder, 'Harbour talk.webm');
		execFileSync('ffmpeg', [
			'-v', 'error', '-y', '-f', 'lavfi', '-i', 'testsrc2=size=640x360:rate=30', '-i', speech,
			'-shortest', '-c:v', 'libvpx-vp9', '-deadline', 'realtime', '-cpu-used', '8', '-b:v', '400k',
			'-c:a', 'libopus', video,
		]);
		program = await startProgram({ prepare: ({ dataDir }) => placeTinyModel(dataDir, 'bell.') });
		browser = await openBrowser({ colorScheme: 'light' });
	});
	after(async () => {
		await browser?.close();
		await program?.stop();
		rmSync(folder, { recursive: true, force: true });
	});

	it('copies a pill, pastes it ready, and undoes a delete from its toast', async () => {
		const page = await openPage(browser, program, { width: 1280, height: 860 }, { beforeLoad: standInClipboard });
		await page.waitForFunction(() => !document.documentElement.classList.contains('starting'));
		const api = pageApi(page);
		const added = await api('addFiles', [video]);
		assert.deepEqual(added.errors, []);
		const id = added.vods[0].id;
		await until('the transcription', async () => (await api('listVods')).find((v) => v.id === id)?.status === 'done');
		await page.locator('[aria-label="Library"] .vod-row', { hasText: 'Harbour talk' }).click();
		await page.locator('.stage').waitFor();

		await api('addClip', id, 0.5, 2.5, true);
		const bar = page.getByRole('group', { name: 'Clips' });
		const pills = bar.locator('.chip');
		await pills.first().and(page.locator('.ready')).waitFor({ timeout: 120_000 });
		const toast = page.locator('.toast');
		const errors = [];
		page.on('pageerror', (error) => errors.push(error.message));
		const said = (text) => toast.locator('.message').filter({ hasText: text }).waitFor();

		// Copy the picked pill: its line goes to the system clipboard.
		await pills.first().click();
		await page.keyboard.press('Control+c');
		await said(/^Copied “/);
		const copied = await page.evaluate(() => window.__systemClipboard);
		assert.match(copied, /^.+ \(0:00–0:02\) — “Harbour talk”$/);

		// Pasted on the bar, the copy is ready at once: its file is copied.
		const bounds = await bar.boundingBox();
		await page.mouse.move(bounds.x + bounds.width - 4, bounds.y + bounds.height / 2);
		await paste(page);
		await said('Pasted 1 clip');
		await until('two pills', async () => (await pills.count()) === 2);
		await bar.locator('.chip.ready').nth(1).waitFor({ timeout: 60_000 });
		const clips = await api('listClips', id);
		assert.equal(clips.length, 2);
		assert.equal(execFileSync('cmp', [clips[0].file_path, clips[1].file_path]).length, 0, 'the same bytes');
		await page.mouse.move(0, 0);
		await page.screenshot({ path: artifactPath('clipboard-pasted-light.png') });

		// A paste of a text that isn't the copy's does nothing.
		await page.evaluate(() => (window.__systemClipboard = 'something else'));
		await paste(page);
		assert.equal((await api('listClips', id)).length, 2);

		// Delete the pasted pill; the toast's Undo brings it back.
		await pills.nth(1).click();
		await page.keyboard.press('Delete');
		await said('1 clip deleted');
		await until('one pill', async () => (await pills.count()) === 1);
		await toast.getByRole('button', { name: 'Undo' }).click();
		await said('Undone: Clip deleted');
		await until('the pill back', async () => (await pills.count()) === 2);
		await page.mouse.move(0, 0);
		await page.screenshot({ path: artifactPath('clipboard-undone-light.png') });

		// Ctrl+Z while typing in the search box edits the text only.
		const search = page.getByRole('searchbox', { name: 'Search' });
		await search.click();
		await search.pressSequentially('bell');
		await page.keyboard.press('Control+z');
		assert.equal((await api('listClips', id)).length, 2);
		await search.press('Escape');

		// Redo takes it again; with nothing left, the toast says so.
		await page.keyboard.press('Control+Shift+z');
		await said('Redone: Clip deleted');
		await until('one pill again', async () => (await pills.count()) === 1);
		await page.keyboard.press('Control+Shift+z');
		await said('Nothing to redo');
		await page.screenshot({ path: artifactPath('clipboard-nothing-light.png') });
		assert.deepEqual(errors, []);
	});

	// Ctrl+X and Ctrl+Z typed at once: the undo waits for the cut, on a VOD's
	// bar and on an edit's, and takes back the cut, not the change before it.
	const cutThenUndo = [
		{
			what: "a VOD's bar",
			label: 'Clip cut',
			open: async (page, api) => {
				const file = join(folder, 'Cut and undone.mp4');
				writePatternVideo(file, 8);
				const { vods } = await api('addFiles', [file]);
				await api('addClip', vods[0].id, 0.5, 2.5, true);
				await api('addClip', vods[0].id, 4, 6, true);
				await page.locator('[aria-label="Library"] .vod-row', { hasText: 'Cut and undone' }).click();
			},
		},
		{
			what: "an edit's bar",
			label: 'Clips cut',
			open: async (page, api) => {
				const [vod] = (await api('listVods')).filter((each) => each.title === 'Harbour talk');
				const edit = await api('createEdit');
				await api('renameEdit', edit.id, 'Cut from its bar');
				await api('putInEdit', edit.id, [{ kind: 'range', vodId: vod.id, start: 0, end: 3 }], false);
				for (const start of [0, 1.5])
					await api('putInEdit', edit.id, [{ kind: 'span', clip: edit.id, from: start, to: start + 1 }], true);
				await page.locator('[aria-label="Library"] .edit-row', { hasText: 'Cut from its bar' }).click();
			},
		},
	];
	for (const { what, label, open } of cutThenUndo)
		it(`undoes a cut typed just before on ${what}`, async () => {
			const page = await openPage(browser, program, { width: 1280, height: 860 }, {
				beforeLoad: (page) => Promise.all([standInClipboard(page, { lateUntil: 'z' }), keepToasts(page)]),
			});
			await page.waitForFunction(() => !document.documentElement.classList.contains('starting'));
			const api = pageApi(page);
			await open(page, api);
			const pills = page.getByRole('group', { name: 'Clips' }).locator('.chip');
			await until('two pills', async () => (await pills.count()) === 2);
			const shown = () => pills.allTextContents();
			const before = await shown();
			await pills.first().click();
			await page.keyboard.press('Control+x');
			await page.keyboard.press('Control+z');
			const toasts = () => page.evaluate(() => window.__toasts);
			await until('the cut and an undo', async () => {
				const said = await toasts();
				return said.some((text) => text.startsWith('Cut ')) && said.some((text) => text.startsWith('Undone'));
			});
			const said = (await toasts()).filter((text) => /^(Cut |Undone)/.test(text));
			assert.deepEqual(said, ['Cut 1 clip', `Undone: ${label}`]);
			await until('both pills back', async () => (await pills.count()) === 2);
			assert.deepEqual(await shown(), before);
			await page.close();
		});
});
