// The chapters and highlights pane against the real program without a
// window: a VOD whose annotations the library generator stores as an import
// would (chapters, highlights with categories, reasons and people, a cast,
// activity), played in the page's own video. The pane as the window's third
// column and, in a narrow window, as the transcript's second tab; lit rows
// following the playhead, groups, details and people, the keys, and
// "Copy chapters" without a clipboard; a long title wraps beside its count,
// and gives way before the VOD's title in the head once played.
import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { annotatedProgram, harbourFile, tomoFile } from './annotatedLibrary.mjs';
import { artifactPath, openPage, until } from './program.mjs';

const pane = (page) => page.locator('aside.annotations-pane');
const row = (page, name) => pane(page).locator('.pane-row', { has: page.locator('.name', { hasText: name }) });
const main = (page, name) => row(page, name).locator('button.main');
const focusedRow = (page) => page.evaluate(() => document.activeElement?.getAttribute('data-row') ?? null);

describe('the chapters and highlights pane', () => {
	const held = annotatedProgram([harbourFile(), tomoFile()]);

	it('lists the groups, lights the rows that play, opens details and moves by keys', async () => {
		const page = await openPage(held.browser, held.program, { width: 1600, height: 900 });
		await page.locator('[aria-label="Library"] .vod-row', { hasText: 'Harbour night' }).locator('.title').click();
		await pane(page).waitFor();

		// The header counts; the highlight at 0:05 sits before the first chapter,
		// the one at exactly 0:20 under that chapter.
		const head = (await pane(page).locator('h2').innerText()).replace(/\s+/g, ' ');
		assert.match(head, /Chapters 3 · Highlights 4 Copy chapters/);
		// The rows are built once the pane's height is measured, a frame or more
		// after its header.
		const expected = ['Before the first chapter', 'Early wave', 'Harbour', 'Ships', 'Ship horn', 'Rope snap', 'Dawn', 'Sunrise'];
		let order = [];
		await until('the rows', async () => {
			order = await pane(page).locator('.pane-row .name').allInnerTexts();
			return order.length > 0;
		}, 30_000);
		assert.deepEqual(order, expected);
		assert.equal(await row(page, 'Ships').locator('.number').getAttribute('title'), '2 highlights');
		assert.equal(await row(page, 'Dawn').locator('.emoji').innerText(), '🌅');

		// Six people: four discs and "+2", titled with every label.
		const discs = row(page, 'Ship horn').locator('.discs');
		assert.equal(await discs.locator('.ring').count(), 4);
		assert.equal(await discs.locator('.more').innerText(), '+2');
		// The cast comes with the VOD's stored annotations, asked for once the pane shows.
		await until('the cast', async () => (await discs.getAttribute('title')) === 'Caster, Tomo (Kai), Bee, Dee, Eve, Fay', 30_000);
		// Played without an end, the highlight runs to the VOD's end; an edit's
		// hint only shows with something to add.
		assert.match(await main(page, 'Rope snap').getAttribute('title'), /^Play from 0:30 · drag it into an edit, or press A to add it to one$/);
		assert.equal(await main(page, 'Rope snap').getAttribute('aria-keyshortcuts'), 'A');

		// The activity of the annotations colours the timeline's band.
		assert.equal(await page.locator('.timeline .activity .slice').count(), 2);

		// Details: why, then a chip per person in the cast's colour; a text-to-speech
		// voice is never a button.
		await row(page, 'Ship horn').getByRole('button', { name: 'Show what “Ship horn” is' }).click();
		await row(page, 'Ship horn').locator('.why', { hasText: 'Everyone jumped' }).waitFor();
		const chips = row(page, 'Ship horn').locator('.chip');
		assert.deepEqual(await chips.locator('b').allInnerTexts(), ['Caster', 'Tomo', 'Bee', 'Dee', 'Eve', 'Fay']);
		assert.equal(await chips.nth(1).getAttribute('title'), 'Tomo (Kai)');
		assert.equal(await chips.nth(1).evaluate((chip) => getComputedStyle(chip.querySelector('b')).color), 'rgb(217, 83, 79)');
		assert.equal(await row(page, 'Ship horn').locator('.when').innerText(), '0:20 · 6 s · hype');
		await row(page, 'Sunrise').getByRole('button', { name: 'Show what “Sunrise” is' }).click();
		const voice = row(page, 'Sunrise').locator('.chip');
		assert.equal(await voice.evaluate((chip) => chip.tagName), 'SPAN');

		// Playing a chapter lights it and the highlight playing there; the list
		// follows the playhead.
		await main(page, 'Ships').click();
		await until('Ships lit', () => main(page, 'Ships').evaluate((b) => b.getAttribute('aria-current') === 'true'), 30_000);
		await until('Ship horn lit', () => main(page, 'Ship horn').evaluate((b) => b.getAttribute('aria-current') === 'true'), 30_000);
		await page.screenshot({ path: artifactPath('annotations-pane-light.png') });
		await main(page, 'Dawn').click();
		await until('Dawn lit', () => main(page, 'Dawn').evaluate((b) => b.getAttribute('aria-current') === 'true'), 30_000);
		assert.equal(await main(page, 'Ship horn').getAttribute('aria-current'), null);
		assert.equal(await pane(page).locator('.pane-row.lit').count(), 1);

		// Keys: down to the next row, left from a highlight to its chapter, left
		// again closes the chapter, right opens it.
		await main(page, 'Ship horn').focus();
		await page.keyboard.press('ArrowDown');
		await until('Rope snap focused', async () => (await focusedRow(page))?.startsWith('highlight-'));
		assert.equal(await page.evaluate(() => document.activeElement.closest('.pane-row').querySelector('.name').textContent), 'Rope snap');
		await page.keyboard.press('ArrowLeft');
		await until('Ships focused', async () => (await focusedRow(page))?.startsWith('chapter-'));
		await page.keyboard.press('ArrowLeft');
		await until('Ships closed', async () => (await row(page, 'Rope snap').count()) === 0);
		assert.equal(await row(page, 'Ships').locator('.chevron').getAttribute('aria-expanded'), 'false');
		await page.keyboard.press('ArrowRight');
		await row(page, 'Rope snap').waitFor();
		await page.keyboard.press('End');
		await until('the last row focused', async () => (await page.evaluate(() => document.activeElement?.textContent ?? '')).includes('Sunrise'));

		// Without a display there is no clipboard: the toast says so.
		await pane(page).getByRole('button', { name: 'Copy chapters' }).click();
		await page.locator('.toast', { hasText: "Couldn't copy them: The clipboard isn't available without a display." }).waitFor();

		await page.emulateMedia({ colorScheme: 'dark' });
		await main(page, 'Ships').click();
		await until('Ships lit again', () => main(page, 'Ships').evaluate((b) => b.getAttribute('aria-current') === 'true'), 30_000);
		await page.screenshot({ path: artifactPath('annotations-pane-dark.png') });
		await page.close();
	});

	it('opens a person’s card from the pane, whose link to their own stream opens it in the library', async () => {
		const page = await openPage(held.browser, held.program, { width: 1600, height: 900 });
		await page.locator('[aria-label="Library"] .vod-row', { hasText: 'Harbour night' }).locator('.title').click();
		await row(page, 'Ship horn').getByRole('button', { name: 'Show what “Ship horn” is' }).click();
		await until('the cast', async () => (await row(page, 'Ship horn').locator('button.chip').count()) === 6);
		await row(page, 'Ship horn').locator('button.chip', { hasText: 'Tomo' }).click();
		// Without the file host's card the card shows what the click handed over.
		const card = page.locator('.card[data-settled="true"]');
		await card.waitFor();
		assert.equal(await card.locator('.name').innerText(), 'Tomo (Kai)');
		assert.equal(await card.locator('.also').innerText(), 'also T');
		const pov = card.locator('a.pov');
		assert.equal(await pov.innerText(), 'Their stream at 1:20');
		assert.equal(await pov.getAttribute('title'), "Kai's stream at 1:20 · in your library");
		assert.equal(await card.locator('a', { hasText: 'twitch.tv/tomo_kai' }).getAttribute('title'), 'https://www.twitch.tv/tomo_kai');
		await page.screenshot({ path: artifactPath('streamer-card.png') });
		await pov.click();
		await until('the card closed', async () => (await card.count()) === 0);
		await page.locator('.head strong.title', { hasText: "Tomo's night" }).waitFor();
		await page.close();
	});

	it('takes the transcript’s place in a narrow window', async () => {
		const page = await openPage(held.browser, held.program, { width: 1100, height: 800 });
		await page.locator('[aria-label="Library"] .vod-row', { hasText: 'Harbour night' }).locator('.title').click();
		const tab = page.getByRole('tab', { name: 'Chapters & highlights' });
		await until('the tab enabled', () => tab.isEnabled());
		assert.equal(await pane(page).count(), 0);
		await tab.click();
		await pane(page).waitFor();
		assert.equal(await page.getByRole('tabpanel', { name: 'Chapters and highlights' }).count(), 1);
		await main(page, 'Early wave').click();
		await until('Early wave lit', () => main(page, 'Early wave').evaluate((b) => b.getAttribute('aria-current') === 'true'), 30_000);
		await page.screenshot({ path: artifactPath('annotations-pane-narrow.png') });
		// The choice is kept; back on the transcript the list returns.
		await page.getByRole('tab', { name: 'Transcript' }).click();
		await until('the pane gone', async () => (await pane(page).count()) === 0);
		await page.close();
	});

	it('wraps a long chapter title inside the pane, beside its count, in a wide and a narrow window', async () => {
		const title = 'Ships of every harbour on the coast come in one by one before the dawn breaks over the water';
		for (const { width, tab } of [{ width: 1600, tab: false }, { width: 760, tab: true }]) {
			const page = await openPage(held.browser, held.program, { width, height: 800 });
			await page.locator('[aria-label="Library"] .vod-row', { hasText: 'Harbour night' }).locator('.title').click();
			if (tab) {
				const switcher = page.getByRole('tab', { name: 'Chapters & highlights' });
				await until('the tab enabled', () => switcher.isEnabled());
				await switcher.click();
			}
			// Named once, in the chapter editor its band opens.
			if ((await row(page, title).count()) === 0) {
				await page.locator('.timeline .chapter[data-part="band"]', { hasText: 'Ships' }).dblclick();
				const editor = page.getByRole('dialog', { name: 'Chapter title' });
				await editor.waitFor();
				await page.keyboard.press('Control+a');
				await page.keyboard.type(title);
				await page.keyboard.press('Enter');
				await editor.waitFor({ state: 'detached' });
			}
			const name = row(page, title).locator('.name');
			await name.waitFor();
			const [box, count, list] = await Promise.all([
				name.boundingBox(),
				row(page, title).locator('.number').boundingBox(),
				pane(page).boundingBox(),
			]);
			// More than one line, ending before the count, which ends inside the pane.
			assert.ok(box.height > 24, `the title is ${box.height} px high`);
			assert.ok(box.x + box.width <= count.x + 0.5, `the title ends at ${box.x + box.width}, the count begins at ${count.x}`);
			assert.ok(count.x + count.width <= list.x + list.width + 0.5, `the count ends at ${count.x + count.width}, the pane at ${list.x + list.width}`);
			await page.screenshot({ path: artifactPath(`annotations-pane-long-title-${width}.png`) });

			// Played into, the chapter gives way in the VOD's head before the VOD's title does:
			// while the title is cut, the chapter shows nothing.
			await main(page, title).click();
			const chapter = page.locator('.head:has(> strong.title) .chapter');
			await chapter.waitFor({ state: 'attached' });
			const titleCut = await page
				.locator('.head > strong.title', { hasText: 'Harbour night' })
				.evaluate((element) => {
					// Cut by even a fraction of a pixel, a title ends in "…".
					const text = document.createRange();
					text.selectNodeContents(element);
					return text.getBoundingClientRect().width > element.getBoundingClientRect().width + 0.01;
				});
			const chapterShown = await chapter.evaluate((element) => element.getBoundingClientRect().width);
			assert.ok(!titleCut || chapterShown < 1, `at ${width} px the title is cut beside ${chapterShown} px of the chapter`);
			await page.screenshot({ path: artifactPath(`annotations-head-long-chapter-${width}.png`) });
			await page.close();
		}
	});
});
