// Toasts against the real program without a window, on a desktop with
// neither a file manager on its session bus nor a program that opens
// folders: "Show in folder" on a clip then says which folder holds the file,
// the folder first, so that a narrow toast cuts the sentence's tail and not
// the path; the message stays until dismissed and shows its whole text as a
// tooltip. No tooltip (the toast's own, its Dismiss button's, or one of the
// controls just above the toast) covers the toast's text or its Dismiss
// button. Screenshots in light and dark, wide and narrow.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { artifactPath, openBrowser, openPage, pageApi, placeModel, scratchFolder, startProgram, until, writePatternVideo } from './program.mjs';

/** Whether two rectangles share some area. */
const overlap = (a, b) => a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;

/** Rests the pointer on the middle of `target` and answers the rectangle of
 * the tooltip that comes up, with its text. */
async function tooltipOf(page, target, { clock = false } = {}) {
	const box = await target.boundingBox();
	await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
	if (clock) await page.clock.runFor(2_000);
	const tip = page.locator('.page-tooltip');
	await tip.waitFor();
	return { text: await tip.textContent(), rect: await tip.boundingBox() };
}

/** Moves the pointer where nothing has a tooltip. */
async function restAway(page) {
	const spot = await page.evaluate(() => {
		for (let y = 60; y < innerHeight; y += 20)
			for (let x = 10; x < innerWidth; x += 40)
				if (!document.elementFromPoint(x, y)?.closest('[title]')) return { x, y };
		return null;
	});
	await page.mouse.move(spot.x, spot.y);
}

describe('toasts', () => {
	let program;
	let browser;
	const folder = scratchFolder('wrenquill-toasts');
	const empty = join(folder, 'nothing');
	mkdirSync(empty);
	before(async () => {
		program = await startProgram({
			prepare: ({ dataDir }) => placeModel(dataDir),
			// No session bus to find a file manager on, no program for folders.
			env: { DBUS_SESSION_BUS_ADDRESS: `unix:path=${join(folder, 'no-bus')}`, XDG_DATA_DIRS: empty },
		});
		browser = await openBrowser({ colorScheme: 'light' });
	});
	after(async () => {
		await browser?.close();
		await program?.stop();
	});

	it("names the clip's folder first, keeps the message up and shows all of it as a tooltip above the toast", async () => {
		const page = await openPage(browser, program, { width: 1280, height: 800 });
		await page.waitForFunction(() => !document.documentElement.classList.contains('starting'));
		const api = pageApi(page);
		const video = join(folder, 'Harbour pattern.mp4');
		writePatternVideo(video, 6);
		const added = await api('addFiles', [video]);
		assert.deepEqual(added.errors, []);
		const vodId = added.vods[0].id;
		const clip = await api('addClip', vodId, 1, 3);
		await until('the clip made', async () => (await api('listClips', vodId)).find((each) => each.id === clip.id)?.status === 'ready');
		await page.locator('[aria-label="Library"] .vod-row', { hasText: 'Harbour pattern' }).locator('.title').click();
		const pill = page.getByRole('group', { name: 'Clips' }).locator(`[data-clip-id="${clip.id}"]`);
		await pill.and(page.locator('.ready')).waitFor();

		// Timers from here on are the test's: the toast must outlast an
		// ordinary toast's six seconds.
		await page.clock.install();
		await pill.getByRole('button', { name: 'Show in folder' }).click();
		const toast = page.locator('.toast');
		await toast.waitFor();
		const message = toast.locator('.message');
		const text = await message.textContent();
		const clipFolder = `~/data/app.wrenquill/clips/${clip.id}`;
		assert.ok(text.includes(clipFolder), `"${text}" names ${clipFolder}`);
		await page.clock.runFor(7_000);
		assert.equal(await toast.count(), 1, 'the message stays until dismissed');
		await restAway(page);
		await page.screenshot({ path: artifactPath('toast-folder-wide-light.png') });

		// Narrow, the line is cut, after the folder.
		await page.setViewportSize({ width: 420, height: 800 });
		const cut = await message.evaluate((element, folder) => {
			const node = element.firstChild;
			const at = node.data.indexOf(folder);
			const range = document.createRange();
			range.setStart(node, at);
			range.setEnd(node, at + folder.length);
			return {
				cut: element.scrollWidth > element.clientWidth,
				folderEnd: range.getBoundingClientRect().right,
				shownEnd: element.getBoundingClientRect().right,
			};
		}, clipFolder);
		assert.ok(cut.cut, 'a narrow toast cuts the line');
		assert.ok(cut.folderEnd <= cut.shownEnd, `the folder ends at ${cut.folderEnd}, within the line shown (${cut.shownEnd})`);

		// Its whole text as a tooltip, which covers neither the text nor Dismiss.
		const dismiss = toast.getByRole('button', { name: 'Dismiss' });
		const parts = [await message.boundingBox(), await dismiss.boundingBox()];
		const tip = await tooltipOf(page, message, { clock: true });
		assert.equal(tip.text, text);
		for (const part of parts) assert.ok(!overlap(tip.rect, part), `the tooltip ${JSON.stringify(tip.rect)} covers ${JSON.stringify(part)}`);
		await page.screenshot({ path: artifactPath('toast-folder-narrow-light.png') });
		await page.emulateMedia({ colorScheme: 'dark' });
		await page.screenshot({ path: artifactPath('toast-folder-narrow-dark.png') });
		await page.emulateMedia({ colorScheme: 'light' });
		await page.close();
	});

	it("keeps every tooltip near the toast off the toast's text and Dismiss button", async () => {
		const page = await openPage(browser, program, { width: 1280, height: 800 });
		await page.waitForFunction(() => !document.documentElement.classList.contains('starting'));
		await page.locator('[aria-label="Library"] .vod-row', { hasText: 'Harbour pattern' }).locator('.title').click();
		const bar = page.getByRole('group', { name: 'Clips' });
		await bar.locator('.chip.ready').waitFor();
		// A toast up: the folder note again.
		await bar.locator('.chip.ready').getByRole('button', { name: 'Show in folder' }).click();
		const toast = page.locator('.toast');
		await toast.waitFor();
		const parts = [await toast.locator('.message').boundingBox(), await toast.getByRole('button', { name: 'Dismiss' }).boundingBox()];
		const toastBox = await toast.boundingBox();

		// Every element whose tooltip says more than its words that ends within
		// 80 px above the toast, over its width (here the transcript's line of
		// the failed transcription, whose tooltip is the error), and the
		// toast's Dismiss.
		const near = await page.evaluate((toast) => {
			const found = [];
			for (const element of document.querySelectorAll('[title]')) {
				const box = element.getBoundingClientRect();
				const words = (text) => text.replace(/\s+/g, ' ').trim();
				if (!box.width || !element.title || words(element.title) === words(element.innerText) || element.closest('.toast')) continue;
				if (box.bottom > toast.y || box.bottom < toast.y - 80) continue;
				if (box.right < toast.x || box.left > toast.x + toast.width) continue;
				element.dataset.nearToast = String(found.length);
				found.push(element.title);
			}
			return found;
		}, toastBox);
		assert.ok(near.length >= 1, `controls just above the toast: ${near.join(', ')}`);
		const targets = [toast.getByRole('button', { name: 'Dismiss' })];
		for (const [at] of near.entries()) targets.push(page.locator(`[data-near-toast="${at}"]`));
		for (const target of targets) {
			const tip = await tooltipOf(page, target);
			for (const part of parts)
				assert.ok(!overlap(tip.rect, part), `"${tip.text}" at ${JSON.stringify(tip.rect)} covers ${JSON.stringify(part)}`);
			await restAway(page);
			await page.locator('.page-tooltip').waitFor({ state: 'detached' });
		}
		await targets.at(-1).hover();
		await page.locator('.page-tooltip').waitFor();
		await page.screenshot({ path: artifactPath('toast-tooltips-light.png') });
		await page.emulateMedia({ colorScheme: 'dark' });
		await page.screenshot({ path: artifactPath('toast-tooltips-dark.png') });
	});
});
