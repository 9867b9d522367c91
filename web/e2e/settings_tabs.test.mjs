// The settings dialog's section tabs against the real program without a
// window. A tab that shows its name says nothing more when the pointer rests
// on it (its tooltip repeated the name over the next tab); in a narrow
// window, where the tabs are icons in a row, its name comes up as a tooltip
// clear of the other tabs. The page's timers are the test's, so that a
// tooltip that would come has had its time. Screenshots in light and dark.
import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { artifactPath, openPage, readyProgram } from './program.mjs';

const overlap = (a, b) => a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;

describe("the settings dialog's tabs", () => {
	const held = readyProgram();

	async function openSettings(viewport) {
		const page = await openPage(held.browser, held.program, viewport);
		await page.waitForFunction(() => !document.documentElement.classList.contains('starting'));
		await page.getByRole('button', { name: 'Settings', exact: true }).click();
		const tabs = page.getByRole('navigation', { name: 'Settings sections' }).getByRole('button');
		await tabs.first().waitFor();
		await page.clock.install();
		return { page, tabs };
	}

	/** Rests the pointer on the middle of `target` past a tooltip's delay. */
	async function rest(page, target) {
		const box = await target.boundingBox();
		await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2, { steps: 3 });
		await page.clock.runFor(2_000);
	}

	it('shows no tooltip on a tab that shows its name', async () => {
		const { page, tabs } = await openSettings({ width: 1280, height: 800 });
		const tip = page.locator('.page-tooltip');
		// A control whose tooltip says something: the dialog's close button.
		await rest(page, page.getByRole('button', { name: 'Close' }));
		assert.equal(await tip.textContent(), 'Close (Esc)');
		for (let at = 0; at < (await tabs.count()); at++) {
			await rest(page, tabs.nth(at));
			assert.equal(await tip.count(), 0, `a tooltip on "${await tabs.nth(at).innerText()}"`);
		}
		await page.screenshot({ path: artifactPath('settings-tabs-wide-light.png') });
		await page.close();
	});

	it('names an icon tab in a narrow window, off the other tabs', async () => {
		const { page, tabs } = await openSettings({ width: 480, height: 800 });
		const tip = page.locator('.page-tooltip');
		const count = await tabs.count();
		const boxes = [];
		for (let at = 0; at < count; at++) boxes.push(await tabs.nth(at).boundingBox());
		for (let at = 0; at < count; at++) {
			await rest(page, tabs.nth(at));
			assert.equal(await tip.textContent(), await tabs.nth(at).getAttribute('title'));
			const rect = await tip.boundingBox();
			for (const [other, box] of boxes.entries())
				if (other !== at) assert.ok(!overlap(rect, box), `the tooltip of tab ${at} covers tab ${other}`);
			if (at === 1) {
				await page.screenshot({ path: artifactPath('settings-tabs-narrow-light.png') });
				await page.emulateMedia({ colorScheme: 'dark' });
				await page.screenshot({ path: artifactPath('settings-tabs-narrow-dark.png') });
				await page.emulateMedia({ colorScheme: 'light' });
			}
		}
		await page.close();
	});
});
