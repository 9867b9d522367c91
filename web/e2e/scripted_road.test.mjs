// The main road once more with a stand-in worker that prints real words: a
// five-minute file is added, "transcribed" into sixty lines beginning with
// "hello world this is a test", found by a phrase search with its words
// marked, and opened in the transcript, where lines are selected by
// Shift-click and by a drag past the bottom edge, and the minimap scrolls
// the list to the end. A click on a hit keeps it in place while the layout above moves.
// Results scrolled down stay where the reader left them while the library
// changes under them: a file added, then transcribed into hits of its own.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { artifactPath, openBrowser, openPage, placeModel, programWithStandIn, startProgram, until } from './program.mjs';

const LINES = 60;
const GAP = 5;

/** The worker's JSON lines: a phrase, then "number <n> goes here." every 5 s. */
function workerOutput() {
	const words = (start, texts) => texts.map((text, i) => ({ start: start + i * 0.4, end: start + i * 0.4 + 0.35, text }));
	const out = [{ words: words(0.5, ['hello', 'world', 'this', 'is', 'a', 'test.']), end: 4 }];
	for (let i = 1; i < LINES; i++) out.push({ words: words(i * GAP, ['number', `n${i}`, 'goes', 'here.']), end: i * GAP + 4 });
	return out.map((line) => JSON.stringify(line)).join('\n');
}

describe('the main road with a stand-in worker', () => {
	let program;
	let browser;
	let folder;
	let media;
	before(async () => {
		folder = mkdtempSync(join(tmpdir(), 'wrenquill-standin-'));
		media = join(folder, 'Harbour call.wav');
		execFileSync('ffmpeg', ['-v', 'error', '-f', 'lavfi', '-i', 'sine=frequency=300:duration=300', '-ar', '8000', media]);
		program = await startProgram({ program: programWithStandIn(folder, workerOutput()), prepare: ({ dataDir }) => placeModel(dataDir) });
		browser = await openBrowser({ colorScheme: 'light' });
	});
	after(async () => {
		await browser?.close();
		await program?.stop();
		rmSync(folder, { recursive: true, force: true });
	});

	it('finds a phrase, opens it, and selects lines in the transcript', async () => {
		const page = await openPage(browser, program, { width: 1280, height: 800 });
		await page.waitForFunction(() => !document.documentElement.classList.contains('starting'));
		const added = await page.evaluate((path) => window.__wrenquillClient.api.addFiles([path]), media);
		assert.deepEqual(added.errors, []);
		const id = added.vods[0].id;
		await until('the transcription', () =>
			page.evaluate(async (id) => {
				const vod = (await window.__wrenquillClient.api.listVods()).find((each) => each.id === id);
				return vod?.status === 'done';
			}, id),
		);

		// Hits of a common word fill the column; a clicked one stays put while
		// the layout above it grows.
		const box = page.getByRole('searchbox', { name: 'Search' });
		await box.pressSequentially('goes', { delay: 20 });
		await until('the word hits', async () => (await page.locator('.hit').count()) === LINES - 1);
		// Drawn a slice per frame, the hits end up in the answer's order.
		const ids = await page.locator('.hit').evaluateAll((hits) => hits.map((hit) => Number(hit.dataset.hit.split('-')[1])));
		assert.deepEqual(ids, [...ids].sort((a, b) => a - b));
		const held = page.locator('.hit').nth(6);
		const before = (await held.boundingBox()).y;
		const after = await page.evaluate(async (index) => {
			const hit = document.querySelectorAll('.hit')[index];
			hit.dispatchEvent(new PointerEvent('pointerdown', { bubbles: true }));
			hit.click();
			const results = document.querySelector('.results');
			const grown = document.createElement('div');
			grown.style.height = '180px';
			results.prepend(grown);
			await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
			const top = hit.getBoundingClientRect().top;
			grown.remove();
			return top;
		}, 6);
		assert.ok(Math.abs(after - before) < 1, `the hit moved from ${before} to ${after}`);

		// A phrase: the words typed together, marked together.
		await box.fill('hello world');
		await until('the phrase hit', async () => (await page.locator('.hit').count()) === 1);
		const hit = page.locator('.hit');
		assert.equal(await hit.locator('mark').allTextContents().then((marks) => marks.join(' ')), 'hello world');
		assert.match(await hit.textContent(), /hello world this is a test/);
		await page.screenshot({ path: artifactPath('scripted-road-results.png') });

		await hit.dblclick();
		const playing = page.locator('button.line.playing');
		await playing.waitFor();
		assert.match(await playing.textContent(), /hello world this is a test/);
		assert.match(await page.locator('header.head').textContent(), /60 lines/);

		// Shift-click picks the lines from the one nearest the selection's start.
		const lines = page.locator('button.line');
		await lines.nth(0).click({ modifiers: ['Shift'] });
		assert.deepEqual(await pickedStarts(page), [0.5]);
		await lines.nth(3).click({ modifiers: ['Shift'] });
		assert.deepEqual(await pickedStarts(page), [0.5, 5, 10, 15]);
		// A plain click lets the selection go.
		await lines.nth(1).click();
		assert.deepEqual(await pickedStarts(page), []);

		// A drag held past the bottom edge scrolls on and extends the range
		// beyond the lines that were in view.
		const scroller = page.locator('.scroll:has(#transcript)');
		const area = await scroller.boundingBox();
		const lastInView = await lines.evaluateAll(
			(nodes, bottom) => Math.max(...nodes.filter((n) => n.getBoundingClientRect().top < bottom).map((n) => Number(n.dataset.time))),
			area.y + area.height,
		);
		const from = await lines.nth(2).boundingBox();
		await page.mouse.move(from.x + 120, from.y + from.height / 2);
		await page.mouse.down();
		await page.mouse.move(from.x + 120, from.y + 40, { steps: 4 });
		await page.mouse.move(from.x + 120, area.y + area.height + 30, { steps: 4 });
		await until('the list to scroll while dragging', () => scroller.evaluate((node) => node.scrollTop > 400));
		await page.mouse.up();
		const picked = await pickedStarts(page);
		assert.equal(picked[0], 10);
		assert.ok(picked.at(-1) > lastInView, `the range ends at ${picked.at(-1)}, in the first view (${lastInView})`);
		assert.deepEqual(
			picked,
			picked.map((_, i) => 10 + i * GAP),
		);
		await page.screenshot({ path: artifactPath('scripted-road-selection.png') });

		// Pressing the minimap's foot brings the end of the VOD into view and
		// stops following; "Follow along" points back up.
		const rail = await page.getByRole('scrollbar').boundingBox();
		await page.mouse.click(rail.x + rail.width / 2, rail.y + rail.height - 2);
		await page.locator('button.line', { hasText: `n${LINES - 1} ` }).waitFor();
		await until('the last line in view', () =>
			page
				.locator('button.line', { hasText: `n${LINES - 1} ` })
				.evaluate((node, bottom) => node.getBoundingClientRect().bottom <= bottom, area.y + area.height),
		);
		await page.getByRole('button', { name: 'Follow along' }).waitFor();
		await page.screenshot({ path: artifactPath('scripted-road-transcript.png') });
	});

	it('keeps the results where they were scrolled to while the library changes', async () => {
		// The searches the page sends and those answered, as they cross its socket.
		const sent = [];
		const answered = new Set();
		const watch = (page) =>
			page.on('websocket', (socket) => {
				socket.on('framesent', ({ payload }) => {
					if (typeof payload === 'string' && payload.includes('"name":"search"')) sent.push(JSON.parse(payload).id);
				});
				socket.on('framereceived', ({ payload }) => {
					if (typeof payload === 'string' && payload.startsWith('{"id":')) answered.add(JSON.parse(payload).id);
				});
			});
		browser.context.once('page', watch);
		const page = await openPage(browser, program, { width: 1280, height: 800 });
		await page.waitForFunction(() => !document.documentElement.classList.contains('starting'));
		await page.getByRole('searchbox', { name: 'Search' }).pressSequentially('goes', { delay: 20 });
		await until('the word hits', async () => (await page.locator('.hit').count()) === LINES - 1);
		await until('every search answered', () => sent.every((id) => answered.has(id)));
		const column = page.locator('.scroll:has(.results)');
		const area = await column.boundingBox();
		await page.mouse.move(area.x + area.width / 2, area.y + area.height / 2);
		await page.mouse.wheel(0, 1200);
		await until('the results scrolled', () => column.evaluate((node) => node.scrollTop >= 1000));
		/** The first hit wholly in view, and how far below the column's top it stands. */
		const firstInView = () =>
			column.evaluate((node) => {
				const top = node.getBoundingClientRect().top;
				const hit = [...node.querySelectorAll('.hit')].find((each) => each.getBoundingClientRect().top >= top);
				return { hit: hit.dataset.hit, below: hit.getBoundingClientRect().top - top };
			});
		const read = await firstInView();
		const assertKept = ({ hit, below }) => {
			assert.equal(hit, read.hit);
			assert.ok(Math.abs(below - read.below) < 1, `the hit stands ${below} px below the top, not ${read.below}`);
		};
		/** A search sent after the first `count` has its answer drawn. */
		const settled = async (count) => {
			await until('the search run again', () => sent.slice(count).some((id) => answered.has(id)));
			await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
		};

		// A file added searches again, though nothing of it is said yet.
		const seen = sent.length;
		const path = join(folder, 'Quay call.wav');
		execFileSync('ffmpeg', ['-v', 'error', '-f', 'lavfi', '-i', 'sine=frequency=500:duration=300', '-ar', '8000', path]);
		const added = await page.evaluate((path) => window.__wrenquillClient.api.addFiles([path]), path);
		assert.deepEqual(added.errors, []);
		await settled(seen);
		assertKept(await firstInView());

		// Its words come in as hits of their own, in a group before the first.
		await until('the hits of the second file', async () => (await page.locator('.hit').count()) === 2 * (LINES - 1));
		assertKept(await firstInView());
		await page.screenshot({ path: artifactPath('scripted-road-results-kept.png') });
	});
});

/** The starts of the lines shown as picked (the built ones). */
function pickedStarts(page) {
	return page.locator('button.line.picked').evaluateAll((nodes) => nodes.map((node) => Number(node.dataset.time)));
}
