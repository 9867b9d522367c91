// Adding by link against the real program without a window, with a stand-in
// yt-dlp in the library's bin folder that describes any link as a Twitch VOD
// (and takes its time over links ending in "slow"). The links name a public
// address rather than a host, so that checking them looks nothing up. A
// pasted link becomes a row, a cancelled add leaves nothing behind, an
// order set with Alt+↓ survives a reload of the page, Alt+↓ typed
// several times at once moves the row one place per press, and links and a
// file dropped together go in as one add that opens only its first VOD, and a
// double-click on a pending add's Cancel cancels that add alone.
import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { join } from 'node:path';
import { artifactPath, openPage, pageApi, placeYtDlp, readyProgram, scratchFolder, until } from './program.mjs';

const STAND_IN = `#!/usr/bin/env python3
import json, sys, time
url = sys.argv[-1]
number = url.rstrip('/').split('/')[-1]
if number.endswith('slow'):
    time.sleep(60)
sys.stdout.write(json.dumps({
    'extractor_key': 'TwitchVod', 'id': 'v' + number, 'title': 'Stream ' + number,
    'duration': 3600, 'webpage_url': url
}))
`;

describe('adding by link', () => {
	const held = readyProgram({ prepare: ({ dataDir }) => placeYtDlp(dataDir, STAND_IN) });

	it('adds a pasted link, cancels an add, and keeps an Alt+↓ order through a reload', async () => {
		const page = await openPage(held.browser, held.program, { width: 1280, height: 800 });
		await page.waitForFunction(() => !document.documentElement.classList.contains('starting'));
		const list = page.getByRole('listbox', { name: 'Library' });
		const box = page.getByRole('textbox', { name: 'VOD link' });
		const add = async (link) => {
			await box.fill(link);
			await box.press('Enter');
		};
		const titles = () => list.locator('.vod .title').allTextContents();

		// Adds start a process each: a loaded machine may take its time.
		const slowly = { timeout: 120_000 };
		await add('https://151.101.2.1/videos/4001');
		const first = list.getByRole('option').filter({ hasText: 'Stream 4001' });
		await first.or(page.locator('.add-error')).waitFor(slowly);
		assert.equal(await page.locator('.add-error').count(), 0, await page.locator('.add-error').allTextContents().then(String));
		assert.match(await first.locator('.meta').textContent(), /^Twitch/);
		// The row comes with the VOD's event; the box empties when the add answers.
		await until('the link box emptied', async () => (await box.inputValue()) === '');
		// The first VOD added opens.
		await list.locator('.selected').filter({ hasText: 'Stream 4001' }).waitFor(slowly);

		// A slow add shows as pending and can be cancelled; the add after it runs once it has ended.
		await add('https://151.101.2.1/videos/4002slow');
		const pending = list.locator('.pending');
		await pending.getByText('Adding…').waitFor(slowly);
		await page.screenshot({ path: artifactPath('library-adding.png') });
		await pending.getByRole('button', { name: /^Cancel adding/ }).click();
		await pending.waitFor({ state: 'detached' });
		await add('https://151.101.2.1/videos/4003');
		await list.getByRole('option').filter({ hasText: 'Stream 4003' }).waitFor(slowly);
		assert.deepEqual(await titles(), ['Stream 4003', 'Stream 4001']);
		assert.equal(await page.locator('.add-error').count(), 0);
		const listed = await page.evaluate(() => window.__wrenquillClient.api.listVods());
		assert.deepEqual(listed.map((vod) => vod.title).sort(), ['Stream 4001', 'Stream 4003']);

		// A site VOD's menu offers its site.
		await first.click({ button: 'right', position: { x: 200, y: 10 } });
		const menu = page.getByRole('menu', { name: 'VOD menu' });
		assert.deepEqual(
			(await menu.getByRole('menuitem').allTextContents()).map((text) => text.trim()),
			['Open on Twitch', 'Copy link', 'Add to edit…', 'Refresh details', 'Check for a Wrenquilling', 'Check all VODs for Wrenquillings', 'Remove…'],
		);
		await page.keyboard.press('Escape');

		// Alt+↓ moves the top row down; the order is the library's, so a reload keeps it.
		await list.getByRole('option').filter({ hasText: 'Stream 4003' }).locator('button.main').focus();
		await page.keyboard.press('Alt+ArrowDown');
		await page.waitForFunction(
			() => document.querySelector('[aria-label="Library"] .vod .title')?.textContent === 'Stream 4001',
		);
		const moved = listed.find((vod) => vod.title === 'Stream 4001').id;
		await until('the new order is kept', () =>
			page.evaluate(async (moved) => (await window.__wrenquillClient.api.libraryOrder())[0]?.id === moved, moved),
		);
		await page.reload({ waitUntil: 'load' });
		await page.waitForFunction(() => document.querySelectorAll('[aria-label="Library"] .vod').length === 2);
		assert.deepEqual(await titles(), ['Stream 4001', 'Stream 4003']);
	});

	it('moves a row one place for each Alt+↓ typed at once', async () => {
		const page = await openPage(held.browser, held.program, { width: 1280, height: 800 });
		await page.waitForFunction(() => !document.documentElement.classList.contains('starting'));
		const list = page.getByRole('listbox', { name: 'Library' });
		const box = page.getByRole('textbox', { name: 'VOD link' });
		for (const number of [4101, 4102, 4103, 4104, 4105, 4106, 4107]) {
			await box.fill(`https://151.101.2.1/videos/${number}`);
			await box.press('Enter');
			await list.getByRole('option').filter({ hasText: `Stream ${number}` }).waitFor({ timeout: 120_000 });
		}
		const titles = () => list.locator('.vod .title').allTextContents();
		const before = await titles();
		const moved = before[0];

		await list.getByRole('option').filter({ hasText: moved }).locator('button.main').focus();
		// Alt held and ↓ tapped six times, all sent before any of them is
		// answered, as keys typed at once arrive.
		const input = await page.context().newCDPSession(page);
		const arrow = (type) =>
			input.send('Input.dispatchKeyEvent', { type, modifiers: 1, key: 'ArrowDown', code: 'ArrowDown', windowsVirtualKeyCode: 40 });
		await page.keyboard.down('Alt');
		await Promise.all(Array.from({ length: 6 }, () => [arrow('rawKeyDown'), arrow('keyUp')]).flat());
		await page.keyboard.up('Alt');
		const expected = [...before.slice(1, 7), moved, ...before.slice(7)];
		// Settled once the library's own order, which the page saves after
		// each move, is the order the list shows.
		const api = pageApi(page);
		const vods = new Map((await api('listVods')).map((vod) => [vod.id, vod.title]));
		const shown = await until('the library keeping the order shown', async () => {
			const kept = (await api('libraryOrder')).map((item) => vods.get(item.id));
			const now = await titles();
			return kept.join() === now.join() && now;
		});
		assert.deepEqual(shown, expected);
	});

	it('adds two links and a file dropped together in the order dropped, opening only the first VOD added', async () => {
		const path = join(scratchFolder('wrenquill-files'), 'Dropped quay.wav');
		execFileSync('ffmpeg', ['-v', 'error', '-f', 'lavfi', '-i', 'sine=frequency=440:duration=2', path]);
		const page = await openPage(held.browser, held.program, { width: 1280, height: 800 });
		await page.waitForFunction(() => !document.documentElement.classList.contains('starting'));
		const list = page.getByRole('listbox', { name: 'Library' });
		// Every row the list shows as the open one, in turn, from the drop on.
		await page.evaluate(() => {
			const opened = (window.__opened = []);
			const shown = () => document.querySelector('[aria-label="Library"] .selected .title')?.textContent ?? null;
			let last = shown();
			new MutationObserver(() => {
				const now = shown();
				if (now !== last && now !== null) opened.push(now);
				last = now;
			}).observe(document.body, { subtree: true, childList: true, attributes: true, attributeFilter: ['class'] });
		});
		// As the web view hands over links and a file from the file manager dragged together.
		await drop(page, ['https://151.101.2.1/videos/4201', 'https://151.101.2.1/videos/4202', `file://${encodeURI(path)}`]);
		const dropped = ['Stream 4201', 'Stream 4202', 'Dropped quay'];
		for (const title of dropped) await list.getByRole('option').filter({ hasText: title }).waitFor({ timeout: 120_000 });
		await until('no add pending', async () => (await list.locator('.pending').count()) === 0);
		assert.equal(await page.locator('.add-error').count(), 0, await page.locator('.add-error').allTextContents().then(String));
		// Newest first: the rows on top are the drop's, the last added on top.
		const titles = await list.locator('.vod .title').allTextContents();
		assert.deepEqual(titles.slice(0, 3), [...dropped].reverse());
		assert.deepEqual(await page.evaluate(() => window.__opened), ['Stream 4201']);
	});

	it('cancels only the add whose Cancel is double-clicked, where the next pending row moves under the pointer', async () => {
		const page = await openPage(held.browser, held.program, { width: 1280, height: 800 });
		await page.waitForFunction(() => !document.documentElement.classList.contains('starting'));
		const pending = page.getByRole('listbox', { name: 'Library' }).locator('.pending');
		const labels = async () => (await pending.locator('.title').allTextContents()).map((label) => label.split('/').pop());
		await drop(page, ['4301slow', '4302slow', '4303slow'].map((number) => `https://151.101.2.1/videos/${number}`));
		await until('three adds pending', async () => (await pending.count()) === 3);
		assert.deepEqual(await labels(), ['4303slow', '4302slow', '4301slow']);

		const box = await pending.first().getByRole('button', { name: /^Cancel adding/ }).boundingBox();
		const x = box.x + box.width / 2;
		const y = box.y + box.height / 2;
		await page.mouse.move(x, y);
		await page.mouse.down();
		await page.mouse.up();
		await until('the cancelled row gone', async () => (await pending.count()) === 2);
		const under = await page.evaluate(([x, y]) => document.elementFromPoint(x, y)?.closest('button')?.getAttribute('aria-label'), [x, y]);
		assert.equal(under, 'Cancel adding 151.101.2.1/videos/4302slow', 'what the second click lands on');
		await page.mouse.down({ clickCount: 2 });
		await page.mouse.up({ clickCount: 2 });
		// A call after the clicks: a cancel they sent has been answered before it.
		await pageApi(page)('listVods');
		assert.deepEqual(await labels(), ['4302slow', '4301slow']);
		await page.screenshot({ path: artifactPath('library-pending-cancel-double-clicked.png') });
		for (let left = 2; left > 0; --left) {
			await pending.first().getByRole('button', { name: /^Cancel adding/ }).click();
			await until('the add cancelled', async () => (await pending.count()) === left - 1);
		}
	});
});

/** Drops `links` on the page as the web view hands over links dragged from another program. */
async function drop(page, links) {
	await page.evaluate((text) => {
		const data = new DataTransfer();
		data.setData('text/uri-list', text);
		const at = { clientX: 400, clientY: 300, bubbles: true, cancelable: true, dataTransfer: data };
		document.body.dispatchEvent(new DragEvent('dragover', at));
		document.body.dispatchEvent(new DragEvent('drop', at));
	}, links.join('\r\n'));
}
