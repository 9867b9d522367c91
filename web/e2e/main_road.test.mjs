// The main road against the real program without a window: a speech file
// made with espeak-ng is added, the real worker transcribes it with the tiny
// model (which hears one fixed word), the search finds that word, and a
// double-click on the hit opens the transcript at its time. Screenshots of
// the results and the transcript are saved to be looked at.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { artifactPath, openBrowser, openPage, startProgram, until } from './program.mjs';
import { placeTinyModel } from './speechModel.mjs';

const WORD = 'quillfeather';

describe('the main road', () => {
	let program;
	let browser;
	let folder;
	let speech;
	before(async () => {
		folder = mkdtempSync(join(tmpdir(), 'wrenquill-speech-'));
		speech = join(folder, 'Ferry talk.wav');
		execFileSync('espeak-ng', ['-w', speech, 'The ferry leaves at nine. Bring the maps and the lantern, and wait by the pier.']);
		program = await startProgram({ prepare: ({ dataDir }) => placeTinyModel(dataDir, WORD) });
		browser = await openBrowser({ colorScheme: 'light' });
	});
	after(async () => {
		await browser?.close();
		await program?.stop();
		rmSync(folder, { recursive: true, force: true });
	});

	it('transcribes an added file, finds its word and opens the transcript at the hit', async () => {
		const page = await openPage(browser, program, { width: 1280, height: 800 });
		await page.waitForFunction(() => !document.documentElement.classList.contains('starting'));
		const added = await page.evaluate((path) => window.__wrenquillClient.api.addFiles([path]), speech);
		assert.deepEqual(added.errors, []);
		const id = added.vods[0].id;
		// The row follows the vod events until the VOD is transcribed.
		const vod = await until('the transcription', () =>
			page.evaluate(async (id) => {
				const vods = await window.__wrenquillClient.api.listVods();
				const vod = vods.find((each) => each.id === id);
				return vod?.status === 'done' ? vod : null;
			}, id),
		);
		assert.equal(vod.transcribed, 'all');

		const box = page.getByRole('searchbox', { name: 'Search' });
		await box.pressSequentially(WORD, { delay: 30 });
		const hit = page.locator('.hit').first();
		await hit.waitFor();
		assert.match(await hit.locator('mark').first().textContent(), new RegExp(`^${WORD}( ${WORD})*$`));
		assert.match(await page.locator('.results .summary').textContent(), new RegExp(`for “${WORD}” in 1 VOD`));
		await page.screenshot({ path: artifactPath('main-road-results.png') });

		const time = await hit.locator('.time').textContent();
		// A click plays the hit: the player opens above the results. Once it is
		// in, a double-click opens the transcript there.
		await hit.click();
		await page.locator('.stage .player').waitFor();
		// Under load a double-click can land while the page is still busy
		// with the player; it is given again until the transcript opens.
		const line = page.locator('button.line.playing');
		await until('the transcript at the hit', async () => {
			if (await hit.isVisible()) await hit.dblclick();
			return await line
				.waitFor({ timeout: 10_000 })
				.then(() => true)
				.catch(() => false);
		});
		await line.waitFor();
		assert.equal(await line.locator('.time').textContent(), time);
		assert.match(await line.textContent(), new RegExp(WORD));
		// A window narrower than the pane's column carries the pane's tab beside "Transcript".
		assert.match(await page.locator('header.head').textContent(), /Transcript\s*(Chapters & highlights\s*|Chapters\s*|Highlights\s*)?·\s*\d+ lines?/);
		await page.screenshot({ path: artifactPath('main-road-transcript.png') });

		// Clicking the search box brings the same results back.
		await box.click();
		await page.locator('.hit').first().waitFor();
	});
});
