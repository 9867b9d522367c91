// The library pane with 1,000 VODs (made by library_bench) against the real
// program without a window: the list builds only the rows near its view, yet
// picking, select-all and the arrow keys reach rows that were never built, and
// a keyboard-focused row far from the view keeps working. A screenshot of the
// list mid-scroll.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { artifactPath, copyLibrary, openBrowser, openPage, placeModel, startProgram } from './program.mjs';

const VODS = 1000;
const rowsIn = (page) => page.evaluate(() => document.querySelectorAll('[aria-label="Library"] .vod-row').length);
const pickedText = (page) => page.locator('.picked .count').textContent();

describe('a library of 1,000 VODs', () => {
	const held = { program: null, browser: null, page: null, folder: null };
	before(async () => {
		const generator = process.env.WRENQUILL_LIBRARY_BENCH;
		if (!generator) throw new Error('WRENQUILL_LIBRARY_BENCH names library_bench, which makes the library');
		held.folder = mkdtempSync(join(tmpdir(), 'wrenquill-long-library-'));
		// Half an hour of speech in all and a few chat messages: the rows are what matters.
		execFileSync(generator, ['0.5', '10', held.folder, String(VODS)], { stdio: 'ignore' });
		held.program = await startProgram({
			prepare: ({ configDir, dataDir }) => {
				copyLibrary(held.folder, configDir);
				placeModel(dataDir);
			},
		});
		held.browser = await openBrowser({ colorScheme: 'light' });
		held.page = await openPage(held.browser, held.program, { width: 1280, height: 800 });
		await held.page.locator(`[aria-label="Library"] .vod-row[aria-setsize="${VODS}"]`).first().waitFor();
	});
	after(async () => {
		await held.browser?.close();
		await held.program?.stop();
		if (held.folder) rmSync(held.folder, { recursive: true, force: true });
	});

	it('builds only the rows near the view, and scrolls through all of them', async () => {
		const { page } = held;
		const list = page.getByRole('listbox', { name: 'Library' });
		const first = await rowsIn(page);
		assert.ok(first > 3 && first < 60, `${first} rows built at the top`);
		const { scrollHeight, clientHeight } = await list.evaluate((el) => ({
			scrollHeight: el.scrollHeight,
			clientHeight: el.clientHeight,
		}));
		assert.ok(scrollHeight > VODS * 60, `a scroll height of ${scrollHeight} px holds every row`);

		// Halfway down: the rows there are built, and they are the right ones.
		await list.evaluate((el) => (el.scrollTop = el.scrollHeight / 2));
		await page.waitForFunction(() => {
			const list = document.querySelector('[aria-label="Library"]');
			const box = list.getBoundingClientRect();
			const hit = document.elementFromPoint(box.left + 40, box.top + box.height / 2);
			return hit?.closest('.vod-row') !== null;
		});
		const middle = await list.evaluate((el) => {
			const box = el.getBoundingClientRect();
			const row = document.elementFromPoint(box.left + 40, box.top + box.height / 2).closest('.vod-row');
			return Number(row.getAttribute('aria-posinset'));
		});
		assert.ok(Math.abs(middle - VODS / 2) < VODS / 10, `row ${middle} is halfway down`);
		assert.ok((await rowsIn(page)) < 60);
		await page.screenshot({ path: artifactPath('library-long-mid-scroll.png') });

		// To the end: the last row is in view, as far down as the list goes.
		await list.evaluate((el) => (el.scrollTop = el.scrollHeight));
		const last = list.locator(`.vod-row[aria-posinset="${VODS}"]`);
		await last.waitFor();
		await page.waitForFunction(() => {
			const list = document.querySelector('[aria-label="Library"]');
			return list.scrollTop >= list.scrollHeight - list.clientHeight - 1;
		});
		const lastBox = await last.boundingBox();
		const listBox = await list.boundingBox();
		assert.ok(lastBox.y + lastBox.height <= listBox.y + listBox.height + 1, 'the last row ends inside the list');
		assert.ok(clientHeight > 0);
	});

	// Opens the page and reads what the list holds at the moment the page asks
	// to show the window: the rows built, the row at the bottom of the list's
	// view, and where the list lies in the window. `hold(sent)` holds the
	// page's stylesheet back; `sent` is kept once the show has been asked for.
	async function openAndReadShow(hold) {
		const page = await openPage(held.browser, held.program, { width: 1280, height: 800 }, {
			beforeLoad: async (next) => {
				if (hold) {
					const sent = new Promise((done) =>
						next.on('websocket', (socket) =>
							socket.on('framesent', ({ payload }) => {
								if (String(payload).includes('"name":"plugin:window|show"')) done();
							}),
						),
					);
					await next.route('**/*.css', async (route) => {
						await hold(sent);
						await route.continue();
					});
				}
				await next.addInitScript(() => {
					const send = WebSocket.prototype.send;
					WebSocket.prototype.send = function (message) {
						if (typeof message === 'string' && message.includes('"name":"plugin:window|show"') && !window.__atShow) {
							const list = document.querySelector('[aria-label="Library"][role="listbox"]');
							const box = list?.getBoundingClientRect();
							const bottom = box && document.elementFromPoint(box.left + 40, box.bottom - 4);
							window.__atShow = {
								built: [...document.querySelectorAll('[aria-label="Library"] .vod-row')].map((row) => row.dataset.key),
								bottom: bottom?.closest('.vod-row')?.dataset.key ?? null,
								list: box ? `${Math.round(box.top)}–${Math.round(box.bottom)} px` : 'none',
								window: window.innerHeight,
							};
						}
						return send.call(this, message);
					};
				});
			},
		});
		await page.waitForFunction(() => window.__atShow);
		const atShow = await page.evaluate(() => window.__atShow);
		const where = `${atShow.built.length} rows built, the list at ${atShow.list} of a window ${atShow.window} px tall`;
		assert.ok(atShow.bottom !== null, `a row at the bottom of the view when shown (${where})`);
		// Once the start has settled, the rows in view are those there at the show.
		await page.waitForFunction(() => !document.documentElement.classList.contains('starting'));
		const inView = await page.getByRole('listbox', { name: 'Library' }).evaluate((list) => {
			const box = list.getBoundingClientRect();
			return [...list.querySelectorAll('.vod-row')]
				.filter((row) => {
					const at = row.getBoundingClientRect();
					return at.bottom > box.top && at.top < box.bottom;
				})
				.map((row) => row.dataset.key);
		});
		assert.ok(inView.length > 3, `${inView.length} rows in view`);
		assert.deepEqual(inView.filter((key) => !atShow.built.includes(key)), []);
		await page.close();
	}

	it('is shown with the rows of its whole view already in the page', async () => {
		await openAndReadShow(null);
	});

	it('is shown laid out with its stylesheet, however late the stylesheet comes', async () => {
		// A busy machine's server sends the stylesheet after the scripts: here
		// it comes once the window has been asked to show, or after a while
		// for a page that waits for it.
		await openAndReadShow((sent) => Promise.race([sent, new Promise((done) => setTimeout(done, 1500))]));
	});

	it('is shown even when its stylesheet fails to come', async () => {
		// A stylesheet that never comes holds nothing back for good.
		let shown;
		const page = await openPage(held.browser, held.program, { width: 1280, height: 800 }, {
			beforeLoad: async (next) => {
				shown = new Promise((done) =>
					next.on('websocket', (socket) =>
						socket.on('framesent', ({ payload }) => {
							if (String(payload).includes('"name":"plugin:window|show"')) done();
						}),
					),
				);
				await next.route('**/*.css', (route) => route.abort());
			},
		});
		await shown;
		await page.locator('[aria-label="Library"] .vod-row').first().waitFor();
		await page.close();
	});

	it('picks rows that were never built: Shift-click across the list, and select-all', async () => {
		const { page } = held;
		const list = page.getByRole('listbox', { name: 'Library' });
		await list.evaluate((el) => (el.scrollTop = 0));
		const top = list.locator('.vod-row[aria-posinset="2"]');
		await top.locator('.title').click({ modifiers: ['Control'] });
		await list.evaluate((el) => (el.scrollTop = el.scrollHeight));
		const bottom = list.locator(`.vod-row[aria-posinset="${VODS - 1}"]`);
		await bottom.locator('.title').click({ modifiers: ['Shift'] });
		assert.equal(await pickedText(page), `${VODS - 2} VODs`);
		// A row from the middle, built only now, shows as picked, and its neighbour at the end doesn't.
		assert.equal(await list.locator(`.vod-row[aria-posinset="${VODS}"]`).getAttribute('aria-selected'), 'false');
		await list.evaluate((el) => (el.scrollTop = el.scrollHeight / 2));
		await page.waitForFunction(() => document.querySelector('[aria-label="Library"] .vod-row.chosen:not([aria-posinset="2"])'));
		const middle = list.locator('.vod-row').nth(3);
		assert.equal(await middle.getAttribute('aria-selected'), 'true');
		assert.match(await middle.locator('.badge').textContent(), /^\d+$/);

		// Select-all with the pointer over the library, then Esc lets go.
		const box = await list.boundingBox();
		await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
		await page.keyboard.press('Control+a');
		assert.equal(await pickedText(page), `${VODS} VODs`);
		await page.keyboard.press('Escape');
		await page.locator('.picked').waitFor({ state: 'detached' });
	});

	it('keeps a focused row far from the view, and the arrow keys bring the next one into view', async () => {
		const { page } = held;
		const list = page.getByRole('listbox', { name: 'Library' });
		await list.evaluate((el) => (el.scrollTop = 0));
		const first = list.locator('.vod-row[aria-posinset="1"]');
		await first.locator('button.main').focus();
		// Scrolled far away, the focused row stays built and keeps the focus.
		await list.evaluate((el) => (el.scrollTop = el.scrollHeight));
		await list.locator(`.vod-row[aria-posinset="${VODS}"]`).waitFor();
		assert.equal(await first.count(), 1);
		assert.equal(await page.evaluate(() => document.activeElement?.closest('.vod-row')?.getAttribute('aria-posinset')), '1');

		// Down: the second row is opened, focused and scrolled into view.
		await page.keyboard.press('ArrowDown');
		const second = list.locator('.vod-row[aria-posinset="2"]');
		await page.waitForFunction(() => document.activeElement?.closest('.vod-row')?.getAttribute('aria-posinset') === '2');
		const rowBox = await second.boundingBox();
		const listBox = await list.boundingBox();
		assert.ok(rowBox.y >= listBox.y - 1 && rowBox.y + rowBox.height <= listBox.y + listBox.height + 1, 'row 2 is in view');
		assert.match(await second.getAttribute('class'), /\bselected\b/);

		// Shift+Up from there extends to the first row, which is built again near the view.
		await page.keyboard.press('Shift+ArrowUp');
		assert.equal(await pickedText(page), '2 VODs');
		await page.keyboard.press('Escape');
	});
});
