// Search results against the real program without a window, with a stand-in
// worker that hears the same words in any file: when both speech and chat
// are searched, a local file's group says in its Chat column why it is
// empty, rather than leaving it blank. Screenshots in light and dark.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { artifactPath, openBrowser, openPage, pageApi, placeModel, programWithStandIn, scratchFolder, startProgram, until, writePatternVideo } from './program.mjs';

describe('the chat column of search results', () => {
	let program;
	let browser;
	const folder = scratchFolder('wrenquill-results-chat');
	before(async () => {
		const words = JSON.stringify({ words: [{ start: 1, end: 1.5, text: 'lighthouse' }, { start: 1.6, end: 2, text: 'beam.' }], end: 6 });
		program = await startProgram({ program: programWithStandIn(folder, words), prepare: ({ dataDir }) => placeModel(dataDir) });
		browser = await openBrowser({ colorScheme: 'light' });
	});
	after(async () => {
		await browser?.close();
		await program?.stop();
	});

	it("says a local file has no chat where its chat would be", async () => {
		const page = await openPage(browser, program, { width: 1280, height: 800 });
		await page.waitForFunction(() => !document.documentElement.classList.contains('starting'));
		const api = pageApi(page);
		const video = join(folder, 'Cliff pattern.mp4');
		writePatternVideo(video, 6);
		const vodId = (await api('addFiles', [video])).vods[0].id;
		await until('the transcription', async () => (await api('listVods')).find((vod) => vod.id === vodId)?.status === 'done');
		await page.getByRole('searchbox').first().fill('lighthouse');
		const results = page.locator('.results');
		await results.locator('.head-row', { hasText: 'Chat' }).waitFor();
		const line = results.locator('.group .line').first();
		await line.locator('.audio .hit').waitFor();
		assert.equal(await line.locator('.chat-cell').innerText().then((text) => text.trim()), 'A local file has no chat.');
		await page.mouse.move(700, 10);
		await page.screenshot({ path: artifactPath('results-local-no-chat-light.png') });
		await page.emulateMedia({ colorScheme: 'dark' });
		await page.screenshot({ path: artifactPath('results-local-no-chat-dark.png') });
	});
});
