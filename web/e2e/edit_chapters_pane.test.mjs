// An edit's chapters and highlights against the real program without a
// window: an edit of a local test pattern with two chapters shows them in
// the pane of chapters and highlights, in a narrow window's tab and in a
// wide window's column, not an empty "Highlights 0". Screenshots in light
// and dark.
import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { addPatternVideo, artifactPath, openStartedPage, readyProgram, scratchFolder, until } from './program.mjs';

describe("an edit's chapters and highlights", () => {
	const folder = scratchFolder('wrenquill-edit-chapters');
	const held = readyProgram();

	it('shows its two chapters in the tab and in the column', async () => {
		const { page, api } = await openStartedPage(held.browser, held.program, { width: 1280, height: 800 });
		const vodId = await addPatternVideo(api, join(folder, 'Dock pattern.mp4'), 8);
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

		// Every head the pane shows from here on, as the page changes it: the
		// wider window moves the pane into its column.
		await page.evaluate(() => {
			window.paneHeads = [];
			const note = () => {
				for (const head of document.querySelectorAll('[aria-label="Chapters and highlights"] .head'))
					window.paneHeads.push(head.textContent.replace(/\s+/g, ' ').trim());
			};
			new MutationObserver(note).observe(document.body, { subtree: true, childList: true, characterData: true });
		});
		await page.setViewportSize({ width: 1800, height: 900 });
		await until('the pane in its column', async () => (await page.locator('.annotations-pane.full').count()) === 1);
		await pane.locator('.head', { hasText: 'Chapters 2' }).waitFor();
		assert.equal(await pane.locator('.head', { hasText: 'Highlights 0' }).count(), 0);
		const heads = await page.evaluate(() => window.paneHeads);
		// A head still waiting for the marks may name nothing; none names another count.
		assert.deepEqual(heads.filter((head) => head && !head.startsWith('Chapters 2')), [], 'no other head was shown meanwhile');
		for (const title of ['Arrival', 'Departure']) await pane.getByText(title, { exact: true }).waitFor();
		await page.screenshot({ path: artifactPath('edit-chapters-column-light.png') });
		await page.emulateMedia({ colorScheme: 'dark' });
		await page.screenshot({ path: artifactPath('edit-chapters-column-dark.png') });
	});
});
