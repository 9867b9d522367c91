// The questions before removing VODs, against the real program without a
// window (the message boxes answered by the test's scripted answers): each
// says where the files really are, in short sentences, and what it says
// holds afterwards. Removing a VOD erases the clip files the user never took
// out and leaves those shown in their folder in the library's clips folder,
// which the question names; a local file stays where it is, and one that an
// edit uses stays for the edit, with nothing offered to delete it.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { openBrowser, openPage, pageApi, placeModel, scratchFolder, startProgram, until, writePatternVideo } from './program.mjs';

describe('the questions before removing VODs', () => {
	let program;
	let browser;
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
	before(async () => {
		answer(null);
		program = await startProgram({ prepare: ({ dataDir }) => placeModel(dataDir), env: { WRENQUILL_TEST_DIALOGS: dialogs } });
		browser = await openBrowser({ colorScheme: 'light' });
	});
	after(async () => {
		await browser?.close();
		await program?.stop();
	});

	/** Every sentence of a question is short. */
	function assertShortSentences(text) {
		for (const sentence of text.split(/(?<=[.?!])\s+/)) {
			const words = sentence.split(/\s+/).length;
			assert.ok(words <= 24, `${words} words: "${sentence}"`);
		}
	}

	it("names the library's clips folder, where the clip files shown stay once the VOD is gone", async () => {
		const page = await openPage(browser, program, { width: 1280, height: 800 });
		await page.waitForFunction(() => !document.documentElement.classList.contains('starting'));
		const api = pageApi(page);
		const video = join(folder, 'Quay pattern.mp4');
		writePatternVideo(video, 6);
		const added = await api('addFiles', [video]);
		assert.deepEqual(added.errors, []);
		const vodId = added.vods[0].id;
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
		assert.ok(handedOut.startsWith(join(program.home, clipsFolder.slice(2))), handedOut);
		assert.ok(existsSync(handedOut), 'the clip file shown stays in the clips folder');
		for (const render of renders) await until(`${render} to go`, () => !existsSync(render));
		assert.ok(existsSync(video), 'the local file stays where it is');
		await page.close();
	});

	it('keeps a local file that an edit uses for the edit, with nothing to delete', async () => {
		const page = await openPage(browser, program, { width: 1280, height: 800 });
		await page.waitForFunction(() => !document.documentElement.classList.contains('starting'));
		const api = pageApi(page);
		const video = join(folder, 'Pier pattern.mp4');
		writePatternVideo(video, 6);
		const added = await api('addFiles', [video]);
		const vodId = added.vods[0].id;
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
});
