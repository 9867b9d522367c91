// The main column in a window too narrow for the pane's own column: the
// transcript's heading carries the tabs between the transcript and the
// chapters and highlights, and the edge strips' chevrons follow the player's
// stage; Back brings a view's scroll position back; the select-all key picks
// the library's rows. Screenshots to look at.
import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { addTone, artifactPath, openPage, readyProgram } from './program.mjs';

describe('narrow main column', () => {
	const held = readyProgram();

	it('puts the tabs in the transcript heading and keeps the chosen tab', async () => {
		const page = await openPage(held.browser, held.program, { width: 1200, height: 800 });
		await page.waitForFunction(() => !document.documentElement.classList.contains('starting'));
		await addTone(page, 'Harbour evening');
		await page.getByRole('listbox', { name: 'Library' }).locator('.vod button.main').first().click();

		const tabs = page.getByRole('tablist', { name: 'Transcript, or chapters & highlights' });
		await tabs.waitFor();
		const transcript = tabs.getByRole('tab', { name: 'Transcript' });
		assert.equal(await transcript.getAttribute('aria-selected'), 'true');
		// A VOD without chapters or highlights: the pane's tab can't be chosen.
		const pane = tabs.getByRole('tab', { name: 'Chapters & highlights' });
		assert.equal(await pane.isDisabled(), true);
		assert.equal(await pane.getAttribute('title'), 'No chapters or highlights here');
		// Only the open tab is in the tab order, and with nothing in the pane the arrows change nothing.
		assert.deepEqual([await transcript.getAttribute('tabindex'), await pane.getAttribute('tabindex')], ['0', '-1']);
		await transcript.focus();
		await page.keyboard.press('ArrowRight');
		assert.equal(await transcript.getAttribute('aria-selected'), 'true');
		await transcript.click();
		// The choice reaches the back end a moment later.
		await page.waitForFunction(async () => (await window.__wrenquillClient.api.keptChoices())['wrenquill.paneTab'] === 'transcript');

		// The chevrons sit at the middle of the player's stage, and halfway
		// down their strips while the player is hidden. The stage is measured
		// beside the chevron each time: it takes its size once the player
		// knows what the VOD holds (a sound-only stage is lower), which a
		// loaded machine tells later.
		const chevronAt = (want) =>
			page.waitForFunction((want) => {
				const box = document.querySelector('.strip.left .chevron').getBoundingClientRect();
				const stage = document.querySelector('[data-stage]')?.getBoundingClientRect();
				const middle = want === 'stage' ? stage && stage.top + stage.height / 2 : want;
				return middle !== undefined && Math.abs(box.top + box.height / 2 - middle) <= 1;
			}, want);
		await chevronAt('stage');
		await page.getByRole('button', { name: 'Hide player' }).click();
		await chevronAt(400);
		await page.getByRole('button', { name: 'Show player' }).click();
		await chevronAt('stage');
		await page.screenshot({ path: artifactPath('main-window-narrow-tabs.png') });

		// Wide enough for the pane's own column: no tabs.
		await page.setViewportSize({ width: 1500, height: 800 });
		await page.getByRole('tablist').waitFor({ state: 'detached' });
		await page.getByText('Transcript', { exact: true }).first().waitFor();
	});

	it('brings the scroll position back when Back returns to a view', async () => {
		// A window so low that the home view scrolls.
		const page = await openPage(held.browser, held.program, { width: 1500, height: 300 });
		await page.waitForFunction(() => !document.documentElement.classList.contains('starting'));
		await addTone(page, 'Morning ferry');
		await page.getByRole('heading', { name: 'Search every VOD' }).waitFor();
		const left = await page.evaluate(async () => {
			const home = document.querySelector('.home-scroll');
			home.scrollTop = home.scrollHeight;
			await new Promise((settled) => requestAnimationFrame(() => requestAnimationFrame(settled)));
			return home.scrollTop;
		});
		assert.ok(left > 0, 'the home view scrolls');
		await page.getByRole('listbox', { name: 'Library' }).locator('.vod button.main').first().click();
		await page.getByText('Transcript', { exact: true }).first().waitFor();
		await page.getByRole('button', { name: 'Back' }).click();
		await page.getByRole('heading', { name: 'Search every VOD' }).waitFor();
		await page.waitForFunction((want) => document.querySelector('.home-scroll')?.scrollTop === want, left);
	});

	it('picks every library row by the select-all key over the library, and Escape lets go', async () => {
		const page = await openPage(held.browser, held.program, { width: 1500, height: 800 });
		await page.waitForFunction(() => !document.documentElement.classList.contains('starting'));
		await addTone(page, 'Quiet pier');
		const rows = page.getByRole('listbox', { name: 'Library' }).locator('.vod');
		// The added VOD's row comes with its event, after the add has answered.
		await rows.filter({ hasText: 'Quiet pier' }).waitFor();
		const count = await rows.count();
		await rows.first().hover();
		await page.keyboard.press('Control+a');
		const picked = page.locator('.picked .count');
		await picked.waitFor();
		assert.equal(await picked.textContent(), `${count} VOD${count === 1 ? '' : 's'}`);
		await page.screenshot({ path: artifactPath('library-all-picked.png') });
		await page.keyboard.press('Escape');
		await picked.waitFor({ state: 'detached' });
	});
});
