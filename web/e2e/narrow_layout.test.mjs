// The main column in a window too narrow for the pane's own column: the
// transcript's heading carries the tabs between the transcript and the
// chapters and highlights, and the edge strips' chevrons follow the player's
// stage; Back brings a view's scroll position back; the select-all key picks
// the library's rows; at the window's smallest size the toolbar and an
// edit's head keep every control where a click finds it. Screenshots to look
// at.
import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { addTone, artifactPath, openPage, pageApi, readyProgram, until } from './program.mjs';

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

	it('keeps the search box and every head control reachable at the smallest window', async () => {
		// The window's smallest size with the library shown leaves the main
		// column about 400 px.
		const page = await openPage(held.browser, held.program, { width: 760, height: 480 });
		await page.waitForFunction(() => !document.documentElement.classList.contains('starting'));
		const api = pageApi(page);
		await addTone(page, 'Narrow quay');
		const [vod] = (await api('listVods')).filter((each) => each.title === 'Narrow quay');
		await page.getByRole('listbox', { name: 'Library' }).locator('.vod button.main', { hasText: 'Narrow quay' }).click();
		// The filter names the open VOD, its longest summary.
		await page.locator('.filter-button', { hasText: 'This VOD' }).waitFor();

		/** For each control, whether a click at its centre reaches it, and
		 * whether it lies whole inside the window and clear of the others. */
		const reached = async (named) => {
			const controls = await Promise.all(
				Object.entries(named).map(([name, locator]) =>
					locator.evaluate((control, name) => {
						const box = control.getBoundingClientRect();
						const hit = document.elementFromPoint(box.left + box.width / 2, box.top + box.height / 2);
						return {
							name,
							box: { left: box.left, right: box.right, top: box.top, bottom: box.bottom },
							inside: box.width > 0 && box.left >= 0 && box.right <= innerWidth && control.contains(hit),
						};
					}, name),
				),
			);
			const apart = (a, b) => a.right <= b.left || b.right <= a.left || a.bottom <= b.top || b.bottom <= a.top;
			return controls.map((control) => {
				const over = controls.filter((other) => other !== control && !apart(control.box, other.box));
				return `${control.name}: ${control.inside ? 'reached' : 'missed'}${over.map((other) => `, over ${other.name}`).join('')}`;
			});
		};
		const toolbar = page.getByRole('toolbar', { name: 'Main' });
		const box = toolbar.getByRole('searchbox', { name: 'Search' });
		const tools = {
			Back: toolbar.getByRole('button', { name: 'Back' }),
			Search: box,
			Filter: toolbar.locator('.filter-button'),
			Settings: toolbar.getByRole('button', { name: 'Settings' }),
		};
		await page.keyboard.press('Control+f');
		await page.keyboard.type('lantern quay');
		assert.equal(await box.inputValue(), 'lantern quay');
		// What was typed shows whole in the box.
		assert.ok(
			await box.evaluate((input) => input.clientWidth > 0 && input.scrollWidth <= input.clientWidth),
			'the typed words fit the search box',
		);
		const toolsReached = await reached(tools);
		assert.deepEqual(toolsReached, Object.keys(tools).map((name) => `${name}: reached`));
		await page.screenshot({ path: artifactPath('smallest-window-toolbar.png') });
		await page.keyboard.press('Escape');

		// An edit's head, rendered: its name, Rendered, Render again and Delete.
		const edit = await api('createEdit');
		await api('renameEdit', edit.id, 'Narrow cut');
		await api('putInEdit', edit.id, [{ kind: 'range', vodId: vod.id, start: 0, end: 2 }], false);
		await api('renderEditNow', edit.id);
		await until('the edit rendered', async () => (await api('getEdit', edit.id)).edit.status === 'ready');
		await page.locator('[aria-label="Library"] .edit-row', { hasText: 'Narrow cut' }).click();
		const head = page.locator('.edit-view .head');
		await head.locator('button.rendered').waitFor();
		const heads = {
			Name: head.getByRole('textbox', { name: 'Edit name' }),
			Rendered: head.locator('button.rendered'),
			Render: head.locator('button.render'),
			Delete: head.getByRole('button', { name: 'Delete edit' }),
		};
		assert.deepEqual(await reached(heads), Object.keys(heads).map((name) => `${name}: reached`));
		await page.screenshot({ path: artifactPath('smallest-window-edit-light.png') });
		await page.emulateMedia({ colorScheme: 'dark' });
		await page.screenshot({ path: artifactPath('smallest-window-edit-dark.png') });
		await page.close();
	});
});
