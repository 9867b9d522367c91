// The library pane against the real program without a window: files added
// through the page's client appear as rows as the back end reports them, new
// ones first, with their status; a pasted text that is not a link shows the
// back end's sentence and stays in the box. Screenshots in light and dark.
import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { artifactPath, openPage, readyProgram } from './program.mjs';

function tone(folder, name, seconds) {
	const path = join(folder, `${name}.wav`);
	execFileSync('ffmpeg', ['-v', 'error', '-f', 'lavfi', '-i', `sine=frequency=440:duration=${seconds}`, path]);
	return path;
}

describe('library pane', () => {
	const held = readyProgram();

	it('shows added files as rows, newest first, and an add error under the box', async () => {
		const folder = mkdtempSync(join(tmpdir(), 'wrenquill-files-'));
		const first = tone(folder, 'Harbour evening', 3);
		const second = tone(folder, 'Morning ferry', 5);
		const page = await openPage(held.browser, held.program, { width: 1280, height: 800 });
		await page.waitForFunction(() => !document.documentElement.classList.contains('starting'));
		const list = page.getByRole('listbox', { name: 'Library' });
		await list.getByText('No VODs yet. Paste a link above to add one.').waitFor();

		for (const path of [first, second]) {
			const added = await page.evaluate((path) => window.__wrenquillClient.api.addFiles([path]), path);
			assert.deepEqual(added.errors, []);
		}
		const titles = list.locator('.vod .title');
		await page.waitForFunction(() => document.querySelectorAll('[aria-label="Library"] .vod').length === 2);
		assert.deepEqual(await titles.allTextContents(), ['Morning ferry', 'Harbour evening']);
		const row = list.locator('.vod').first();
		assert.match(await row.locator('.meta').textContent(), /Local file/);
		assert.equal(await row.locator('.duration').textContent(), '0:05');

		// A text that is not a link: the back end's sentence, the text kept.
		const box = page.getByRole('textbox', { name: 'VOD link' });
		await box.fill('not a link');
		await page.getByRole('button', { name: 'Add', exact: true }).click();
		const error = page.locator('.add-error');
		await error.waitFor();
		assert.ok((await error.textContent()).trim().length > 0);
		assert.equal(await box.inputValue(), 'not a link');
		await page.screenshot({ path: artifactPath('library-light.png') });
		await page.emulateMedia({ colorScheme: 'dark' });
		await page.screenshot({ path: artifactPath('library-dark.png') });
	});
});
