// The questions before removing VODs, against the real program without a
// window (the message boxes answered by the test's scripted answers): each
// says where the files really are, in short sentences, and what it says
// holds afterwards. Removing a VOD erases the clip files the user never took
// out and leaves those shown in their folder in the library's clips folder,
// which the question names; a local file stays where it is, and one that an
// edit uses stays for the edit, with nothing offered to delete it, and the
// edit no longer offers to open the VOD that left. Delete pressed twice at
// once asks once.
import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { addPatternVideo, openStartedPage, readyProgram, scratchFolder, until } from './program.mjs';

describe('the questions before removing VODs', () => {
	const folder = scratchFolder('wrenquill-removal');
	const dialogs = join(folder, 'dialogs');
	mkdirSync(dialogs);
	const answer = (label) => writeFileSync(join(dialogs, 'answers.json'), JSON.stringify({ message: label }));
	const asked = () => {
		const path = join(dialogs, 'asked.jsonl');
		if (!existsSync(path)) return [];
		return readFileSync(path, 'utf8').split('\n').filter(Boolean).map((line) => JSON.parse(line));
	};
	const questions = () => asked().filter((entry) => entry.dialog === 'message');
	answer(null);
	const held = readyProgram({ env: { WRENQUILL_TEST_DIALOGS: dialogs } });

	/** Every sentence of a question is short. */
	function assertShortSentences(text) {
		for (const sentence of text.split(/(?<=[.?!])\s+/)) {
			const words = sentence.split(/\s+/).length;
			assert.ok(words <= 24, `${words} words: "${sentence}"`);
		}
	}

	it("names the library's clips folder, where the clip files shown stay once the VOD is gone", async () => {
		const { page, api } = await openStartedPage(held.browser, held.program, { width: 1280, height: 800 });
		const video = join(folder, 'Quay pattern.mp4');
		const vodId = await addPatternVideo(api, video, 6);
		const shown = await api('addClip', vodId, 1, 2);
		// A second clip, never taken out.
		await api('addClip', vodId, 3, 4);
		await until('both clips made', async () => (await api('listClips', vodId)).every((clip) => clip.status === 'ready'));
		await api('showClip', shown.id);
		const handedOut = await until('the clip shown in its folder', () => asked().find((entry) => entry.opener === 'reveal')?.path);
		const renders = (await api('listClips', vodId)).map((clip) => clip.file_path);

		const row = page.locator('[aria-label="Library"] .vod-row', { hasText: 'Quay pattern' });
		const ask = async (label) => {
			answer(label);
			const before = questions().length;
			await row.hover();
			await row.getByRole('button', { name: 'Remove', exact: true }).click();
			return until('the question', () => questions()[before]);
		};
		const question = await ask('Keep');
		const clipsFolder = '~/data/app.wrenquill/clips';
		assert.doesNotMatch(question.message, /Videos folder/);
		assert.ok(question.message.includes(`stay in ${clipsFolder}.`), question.message);
		assert.match(question.message, /Its file stays where it is\./);
		assertShortSentences(question.message);
		assert.deepEqual(question.buttons, ['Remove', 'Keep']);

		// Removed: what the question said holds.
		await ask('Remove');
		await row.waitFor({ state: 'detached' });
		assert.ok(handedOut.startsWith(join(held.program.home, clipsFolder.slice(2))), handedOut);
		assert.ok(existsSync(handedOut), 'the clip file shown stays in the clips folder');
		for (const render of renders) await until(`${render} to go`, () => !existsSync(render));
		assert.ok(existsSync(video), 'the local file stays where it is');
		await page.close();
	});

	it('keeps a local file that an edit uses for the edit, with nothing to delete', async () => {
		const { page, api } = await openStartedPage(held.browser, held.program, { width: 1280, height: 800 });
		const video = join(folder, 'Pier pattern.mp4');
		const vodId = await addPatternVideo(api, video, 6);
		const edit = await api('createEdit');
		await api('putInEdit', edit.id, [{ kind: 'range', vodId, start: 1, end: 3 }], false);
		await api('renameEdit', edit.id, 'Pier cut');
		const row = page.locator('[aria-label="Library"] .vod-row', { hasText: 'Pier pattern' });
		await page.locator('[aria-label="Library"] .edit-row', { hasText: 'Pier cut' }).waitFor();
		answer('Keep');
		const before = questions().length;
		await row.hover();
		await row.getByRole('button', { name: 'Remove', exact: true }).click();
		const question = await until('the question', () => questions()[before]);
		assert.match(question.message, /Its pieces in the edit “Pier cut” stay, played from its file, which stays where it is\./);
		assert.doesNotMatch(question.message, /delete/i);
		assertShortSentences(question.message);
		assert.deepEqual(question.buttons, ['Remove', 'Keep']);
		await page.close();
	});
	it("no longer offers to open a removed VOD from the edit that keeps its piece", async () => {
		const { page, api } = await openStartedPage(held.browser, held.program, { width: 1280, height: 800 });
		const video = join(folder, 'Wharf pattern.mp4');
		const vodId = await addPatternVideo(api, video, 6);
		const edit = await api('createEdit');
		await api('putInEdit', edit.id, [{ kind: 'range', vodId, start: 1, end: 3 }], false);
		await api('renameEdit', edit.id, 'Wharf cut');
		const editRow = page.locator('[aria-label="Library"] .edit-row', { hasText: 'Wharf cut' });
		await editRow.click();
		const view = page.locator('.edit-view');
		// While the VOD is in the library its source link opens it.
		await view.getByRole('button', { name: 'Wharf pattern · 1 piece' }).waitFor();

		answer('Remove');
		const row = page.locator('[aria-label="Library"] .vod-row', { hasText: 'Wharf pattern' });
		await row.hover();
		await row.getByRole('button', { name: 'Remove', exact: true }).click();
		await row.waitFor({ state: 'detached' });
		const source = view.locator('.source', { hasText: 'Wharf pattern · 1 piece' });
		await source.waitFor();
		assert.equal(await view.getByRole('button', { name: 'Wharf pattern · 1 piece' }).count(), 0);
		assert.match(await source.getAttribute('title'), /“Wharf pattern”, which left the library/);
		// A click on it leaves the edit open.
		await source.click();
		await page.evaluate(() => new Promise((settled) => requestAnimationFrame(() => requestAnimationFrame(settled))));
		assert.equal(await view.getByRole('textbox', { name: 'Edit name' }).inputValue(), 'Wharf cut');
		await page.close();
	});

	it('asks once when Delete is pressed twice at once on the picked rows', async () => {
		const { page, api } = await openStartedPage(held.browser, held.program, { width: 1280, height: 800 });
		await addPatternVideo(api, join(folder, 'Dock pattern.mp4'), 2);
		await addPatternVideo(api, join(folder, 'Slip pattern.mp4'), 2);
		const list = page.getByRole('listbox', { name: 'Library' });
		const row = (title) => list.locator('.vod-row', { hasText: title });
		await row('Dock pattern').locator('.title').click();
		await row('Slip pattern').locator('.title').click({ modifiers: ['Control'] });
		await page.locator('.picked .count').filter({ hasText: '2 VODs' }).waitFor();

		answer('Remove');
		const before = questions().length;
		await page.keyboard.press('Delete');
		await page.keyboard.press('Delete');
		await row('Dock pattern').waitFor({ state: 'detached' });
		await row('Slip pattern').waitFor({ state: 'detached' });
		const asked = questions().slice(before);
		assert.equal(asked.length, 1, asked.map((question) => question.message).join('\n'));
		assert.match(asked[0].message, /^Remove 2 VODs\?/);
		assert.equal(await page.getByRole('alert').count(), 0);
		await page.close();
	});
});
