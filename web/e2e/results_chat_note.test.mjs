// Search results against the real program without a window, with a stand-in
// worker that hears the same words in any file: when both speech and chat
// are searched, a local file's group says in its Chat column why it is
// empty, rather than leaving it blank. Screenshots in light and dark.
import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { addPatternVideo, artifactPath, channelGate, openPage, openStartedPage, pageApi, programWithStandIn, readyProgram, scratchFolder, until } from './program.mjs';

describe('the chat column of search results', () => {
	const folder = scratchFolder('wrenquill-results-chat');
	const words = JSON.stringify({ words: [{ start: 1, end: 1.5, text: 'lighthouse' }, { start: 1.6, end: 2, text: 'beam.' }], end: 6 });
	const held = readyProgram({ program: programWithStandIn(folder, words) });
	let added = null;
	/** The one VOD, added and transcribed by the first test that asks. */
	async function transcribed(api) {
		added ??= addPatternVideo(api, join(folder, 'Cliff pattern.mp4'), 6);
		const vodId = await added;
		await until('the transcription', async () => (await api('listVods')).find((vod) => vod.id === vodId)?.status === 'done');
		return vodId;
	}

	it("says a local file has no chat where its chat would be", async () => {
		const { page, api } = await openStartedPage(held.browser, held.program, { width: 1280, height: 800 });
		await transcribed(api);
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

	it('opens the transcript at a hit double-clicked before any player is open', async () => {
		const { page, api } = await openStartedPage(held.browser, held.program, { width: 1280, height: 800 });
		await transcribed(api);
		await page.getByRole('searchbox').first().fill('lighthouse');
		const hit = page.locator('.results .hit').first();
		await hit.waitFor();
		const box = await hit.boundingBox();
		await page.mouse.dblclick(box.x + box.width / 2, box.y + box.height / 2);
		// The transcript takes the results' place with the hit's line playing.
		await page.locator('button.line.playing', { hasText: 'lighthouse beam' }).waitFor();
		assert.equal(await page.locator('.results').count(), 0);
		await page.screenshot({ path: artifactPath('results-double-click-transcript.png') });
	});

	it("keeps typing in the search box after a filter's chip is removed", async () => {
		const { page, api } = await openStartedPage(held.browser, held.program, { width: 1280, height: 800 });
		await transcribed(api);
		const box = page.getByRole('searchbox').first();
		await box.click();
		await page.keyboard.type('lighthouse within:30s');
		const remove = page.getByRole('button', { name: 'Remove within:30s from the search' });
		const at = await remove.boundingBox();
		await page.mouse.click(at.x + at.width / 2, at.y + at.height / 2);
		await remove.waitFor({ state: 'detached' });
		await page.keyboard.type(' beam');
		assert.equal(await box.inputValue(), 'lighthouse beam');
	});

	it('leaves the search box on Escape with the text its results answer', async () => {
		const { page, api } = await openStartedPage(held.browser, held.program, { width: 1280, height: 800 });
		await transcribed(api);
		const box = page.getByRole('searchbox').first();
		await box.click();
		await page.keyboard.type('lighthouse');
		await page.locator('.results .hit').waitFor();
		await page.keyboard.press('Escape');
		assert.equal(await page.evaluate(() => document.activeElement?.tagName), 'BODY');
		assert.equal(await box.inputValue(), 'lighthouse');
		assert.match(await page.locator('.results .summary').innerText(), /for “lighthouse”/);
	});

	it('names the text its hits answer while a newer text is searched', async () => {
		let gate = null;
		const page = await openPage(held.browser, held.program, { width: 1280, height: 800 }, {
			beforeLoad: async (page) => void (gate = await channelGate(page)),
		});
		await page.waitForFunction(() => !document.documentElement.classList.contains('starting'));
		await transcribed(pageApi(page));
		const box = page.getByRole('searchbox').first();
		await box.click();
		await page.keyboard.type('lighthouse');
		const summary = page.locator('.results .summary');
		await summary.filter({ hasText: '“lighthouse”' }).waitFor();
		// The newer text's answer is kept back: the hits shown still answer the old one.
		const answer = gate.hold('search', 'answer');
		await page.keyboard.insertText(' beam');
		await answer.reached;
		assert.match(await summary.innerText(), /^1 match for “lighthouse” in 1 VOD/);
		await answer.release();
		await summary.filter({ hasText: '“lighthouse beam”' }).waitFor();
		assert.equal(await box.inputValue(), 'lighthouse beam');
	});

	it('names the VOD its missing matches were looked for in while the next VOD is searched', async () => {
		let gate = null;
		const page = await openPage(held.browser, held.program, { width: 1280, height: 800 }, {
			beforeLoad: async (page) => void (gate = await channelGate(page)),
		});
		await page.waitForFunction(() => !document.documentElement.classList.contains('starting'));
		const api = pageApi(page);
		await transcribed(api);
		const second = await addPatternVideo(api, join(folder, 'Reef pattern.mp4'), 6);
		await until(
			'the second transcription',
			async () => (await api('listVods')).find((vod) => vod.id === second)?.status === 'done',
		);
		const row = (title) => page.locator('[aria-label="Library"] .vod-row', { hasText: title });
		await row('Cliff pattern').click();
		await page.getByRole('searchbox').first().click();
		await page.keyboard.type('foghorn');
		const none = page.locator('.results .none p').first();
		await none.filter({ hasText: 'No matches for “foghorn” in Cliff pattern.' }).waitFor();
		// The other VOD's answer is kept back: what shows still answers the first.
		const answer = gate.hold('search', 'answer');
		await row('Reef pattern').click();
		await answer.reached;
		assert.equal((await none.innerText()).replace(/\s+/g, ' '), 'No matches for “foghorn” in Cliff pattern.');
		await answer.release();
		await none.filter({ hasText: 'in Reef pattern.' }).waitFor();
	});
});
