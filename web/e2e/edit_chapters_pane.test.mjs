// An edit's chapters and highlights against the real program without a
// window: an edit of a local test pattern with two chapters shows them in
// the pane of chapters and highlights, in a narrow window's tab and in a
// wide window's column, not an empty "Highlights 0". Screenshots in light
// and dark.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { artifactPath, openBrowser, openPage, pageApi, placeModel, scratchFolder, startProgram, until, writePatternVideo } from './program.mjs';

describe("an edit's chapters and highlights", () => {
	let program;
	let browser;
	const folder = scratchFolder('wrenquill-edit-chapters');
	before(async () => {
		program = await startProgram({ prepare: ({ dataDir }) => placeModel(dataDir) });
		browser = await openBrowser({ colorScheme: 'light' });
	});
	after(async () => {
		await browser?.close();
		await program?.stop();
	});

	it('shows its two chapters in the tab and in the column', async () => {
		const page = await openPage(browser, program, { width: 1280, height: 800 });
		await page.waitForFunction(() => !document.documentElement.classList.contains('starting'));
		const api = pageApi(page);
		const video = join(folder, 'Dock pattern.mp4');
		writePatternVideo(video, 8);
		const vodId = (await api('addFiles', [video])).vods[0].id;
		const edit = await api('createEdit');
		await api('putInEdit', edit.id, [{ kind: 'range', vodId, start: 0, end: 8 }], false);
		await api('renameEdit', edit.id, 'Dock tour');
		await api('addEditMark', edit.id, 0, 'chapter', 'Arrival');
		await api('addEditMark', edit.id, 4, 'chapter', 'Departure');
		await until('both chapters', async () => (await api('editMarks', edit.id)).filter((mark) => mark.kind === 'chapter').length === 2);

		await page.locator('[aria-label="Library"] .edit-row', { hasText: 'Dock tour' }).click();
		await page.locator('.edit-view').waitFor();
		const pane = page.getByRole('complementary', { name: 'Chapters and highlights' });
		// Named after what the edit has: its chapters.
		const tab = page.getByRole('tab', { name: 'Chapters', exact: true });
		await tab.and(page.locator(':enabled')).click();
		await pane.locator('.head', { hasText: 'Chapters 2' }).waitFor();
		for (const title of ['Arrival', 'Departure']) await pane.getByText(title, { exact: true }).waitFor();
		await page.mouse.move(700, 10);
		await page.screenshot({ path: artifactPath('edit-chapters-tab-light.png') });

		await page.setViewportSize({ width: 1800, height: 900 });
		await pane.locator('.head', { hasText: 'Chapters 2' }).waitFor();
		assert.equal(await pane.locator('.head', { hasText: 'Highlights 0' }).count(), 0);
		for (const title of ['Arrival', 'Departure']) await pane.getByText(title, { exact: true }).waitFor();
		await page.screenshot({ path: artifactPath('edit-chapters-column-light.png') });
		await page.emulateMedia({ colorScheme: 'dark' });
		await page.screenshot({ path: artifactPath('edit-chapters-column-dark.png') });
	});
});
