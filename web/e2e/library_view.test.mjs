// The library and the view it opens, against the real program without a
// window: a click on the open VOD's row keeps the whole VOD view (its row
// picked, its head, player and transcript, or the search results over it),
// never the home page under the VOD's player; and row lines too long for the
// column end in an ellipsis, not in a cut glyph: a YouTube VOD with a long channel name (from a stand-in
// yt-dlp) and an edit whose render failed (a stand-in FFmpeg refuses).
// Screenshots in light and dark.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import {
	artifactPath,
	openBrowser,
	openPage,
	pageApi,
	placeGatedFfmpeg,
	placeModel,
	placeYtDlp,
	scratchFolder,
	startProgram,
	until,
	writePatternVideo,
} from './program.mjs';

const STAND_IN = `#!/usr/bin/env python3
import json, sys
url = sys.argv[-1]
sys.stdout.write(json.dumps({'extractor_key': 'Youtube', 'id': 'dQw4w9WgXcQ', 'title': 'Harbour live', 'duration': 600,
    'webpage_url': url, 'channel': 'The Harbour Master and the Lighthouse Keepers', 'uploader': 'The Harbour Master and the Lighthouse Keepers'}))
`;

const row = (page, title) => page.locator('[aria-label="Library"] .entry', { hasText: title });
const settled = (page) => page.waitForFunction(() => !document.documentElement.classList.contains('starting'));

describe('the library and the view it opens', () => {
	let program;
	let browser;
	let bin;
	const folder = scratchFolder('wrenquill-library-view');
	before(async () => {
		program = await startProgram({
			prepare: ({ dataDir }) => {
				placeModel(dataDir);
				placeYtDlp(dataDir, STAND_IN);
				bin = placeGatedFfmpeg(dataDir);
			},
		});
		browser = await openBrowser({ colorScheme: 'light' });
	});
	after(async () => {
		await browser?.close();
		await program?.stop();
	});

	it("keeps the open VOD's whole view when its row is clicked again", async () => {
		const page = await openPage(browser, program, { width: 1280, height: 800 });
		await settled(page);
		const video = join(folder, 'Harbour pattern.mp4');
		writePatternVideo(video, 6);
		assert.deepEqual((await pageApi(page)('addFiles', [video])).errors, []);
		const vodRow = row(page, 'Harbour pattern');
		const home = page.getByRole('heading', { name: 'Search every VOD' });
		await vodRow.locator('.title').click();
		const view = page.locator('.vod-view');
		await view.locator('.stage').waitFor();
		await page.locator('[aria-label="Transcript"], .transcript').first().waitFor();
		assert.equal(await home.count(), 0);

		// The row again, on its title and on its thumbnail: still the VOD's view.
		const frames = () => page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
		for (const part of ['.title', '.thumb']) {
			await vodRow.locator(part).click();
			await frames();
			assert.equal(await page.locator('.toolbar').getByText('This VOD').count(), 1, 'the search is still of this VOD');
			assert.equal(await home.count(), 0, `a click on the ${part} showed the home page under the VOD`);
			assert.match(await vodRow.getAttribute('class'), /\bselected\b/);
			assert.equal(await view.locator('.stage').count(), 1);
		}
		await page.mouse.move(700, 10);
		await page.screenshot({ path: artifactPath('library-open-row-again-light.png') });

		// With results over the VOD, the row brings the VOD back with them.
		await page.getByRole('searchbox').first().fill('harbour');
		const results = page.locator('.results');
		await results.waitFor();
		await vodRow.locator('.title').click();
		await results.waitFor();
		assert.equal(await home.count(), 0);
		assert.equal(await view.locator('.stage').count(), 1);
		assert.match(await vodRow.getAttribute('class'), /\bselected\b/);
		await page.emulateMedia({ colorScheme: 'dark' });
		await page.screenshot({ path: artifactPath('library-open-row-again-dark.png') });
		await page.close();
	});

	it('ends row lines too long for the column with an ellipsis', async () => {
		const page = await openPage(browser, program, { width: 1280, height: 800 });
		await settled(page);
		const api = pageApi(page);
		// A public address needs no name lookup, which the test's machine may lack.
		await api('addVod', 'https://151.101.2.1/youtube/1');
		const vods = await api('listVods');
		const local = vods.find((vod) => vod.title === 'Harbour pattern');
		// An edit of the local VOD whose render fails.
		writeFileSync(join(bin, 'fail'), '');
		const edit = await api('createEdit');
		await api('putInEdit', edit.id, Array.from({ length: 12 }, () => ({ kind: 'vod', vodId: local.id })), false);
		await api('renameEdit', edit.id, 'Harbour cut');
		await api('renderEditNow', edit.id);
		await until('the render to fail', async () => (await api('listEdits')).find((each) => each.id === edit.id)?.status === 'error');
		const editRow = row(page, 'Harbour cut');
		await editRow.locator('.meta', { hasText: "couldn't render" }).waitFor();
		await row(page, 'Harbour live').locator('.meta', { hasText: 'YouTube' }).waitFor();

		// Every text of a row's one-line parts (its meta and status lines) that
		// runs past the line's end is cut by its own box, which draws an
		// ellipsis there.
		const cuts = await page.evaluate(() => {
			const found = [];
			for (const meta of document.querySelectorAll('[aria-label="Library"] .meta, [aria-label="Library"] .status .line')) {
				const edge = meta.getBoundingClientRect().right;
				const walker = document.createTreeWalker(meta, NodeFilter.SHOW_TEXT);
				for (let node = walker.nextNode(); node; node = walker.nextNode()) {
					const range = document.createRange();
					range.selectNodeContents(node);
					if (range.getBoundingClientRect().right <= edge + 0.5) continue;
					const holder = node.parentElement;
					const style = getComputedStyle(holder);
					found.push({
						text: node.data,
						cutByItself: holder.scrollWidth > holder.clientWidth,
						ellipsis: style.textOverflow === 'ellipsis' && !/flex|grid/.test(style.display),
					});
				}
			}
			return found;
		});
		assert.ok(cuts.some((cut) => /couldn't render/.test(cut.text)), JSON.stringify(cuts));
		assert.ok(cuts.some((cut) => /Lighthouse/.test(cut.text)), JSON.stringify(cuts));
		for (const cut of cuts) assert.ok(cut.cutByItself && cut.ellipsis, `"${cut.text}" is cut without an ellipsis`);
		await page.mouse.move(700, 10);
		await page.getByRole('complementary', { name: 'Library' }).screenshot({ path: artifactPath('library-rows-cut-light.png') });
		await page.emulateMedia({ colorScheme: 'dark' });
		await page.getByRole('complementary', { name: 'Library' }).screenshot({ path: artifactPath('library-rows-cut-dark.png') });
		await page.close();
	});
});
