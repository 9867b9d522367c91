// A VOD with more chapters and highlights than the page draws in one task,
// against the real program without a window: the timeline draws its bands
// and emoji over a few tasks, and ends with every chapter's band (its title,
// its handle) and every highlight in an emoji group; the pane counts them all.
import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { annotatedProgram } from './annotatedLibrary.mjs';
import { artifactPath, openPage, until } from './program.mjs';

const CHAPTERS = 150;
const HIGHLIGHTS = 120;
const KINDS = ['funny', 'hype', 'fail'];

function longFile() {
	return {
		format: 'wrenquill-annotations',
		version: 1,
		source: { platform: 'twitch', id: '3333', channel: 'Caster', title: 'Long harbour night', duration: 60 },
		transcript: { segments: [] },
		chapters: Array.from({ length: CHAPTERS }, (_, i) => ({ start: (i * 60) / CHAPTERS, title: `Berth ${i + 1}` })),
		highlights: Array.from({ length: HIGHLIGHTS }, (_, i) => ({
			start: 0.2 + (i * 59) / HIGHLIGHTS,
			end: 0.4 + (i * 59) / HIGHLIGHTS,
			title: `Wave ${i + 1}`,
			kind: KINDS[i % KINDS.length],
			why: '',
			cast: [],
		})),
		cast: [],
		activity: [],
	};
}

describe('a VOD with many chapters and highlights', () => {
	const held = annotatedProgram([longFile()]);

	it('draws a band for every chapter and every highlight in an emoji group', async () => {
		const page = await openPage(held.browser, held.program, { width: 1600, height: 900 });
		await page.waitForFunction(() => !document.documentElement.classList.contains('starting'));
		await page.locator('[aria-label="Library"] .vod-row .title').first().click();
		const bands = page.locator('.timeline .chapter[data-part="band"]');
		await until('every chapter band', async () => (await bands.count()) === CHAPTERS);
		const titles = await bands.evaluateAll((all) => all.map((band) => band.getAttribute('title')));
		assert.deepEqual(titles, Array.from({ length: CHAPTERS }, (_, i) => `Berth ${i + 1}`));
		assert.equal(await page.locator('.timeline .handle').count(), CHAPTERS);
		// Each group counts its highlights on a badge; a lone one has none.
		const counted = async () =>
			page.locator('.timeline .emoji').evaluateAll((all) => all.reduce((sum, group) => sum + Number(group.querySelector('.badge')?.textContent ?? 1), 0));
		await until('every highlight in an emoji group', async () => (await counted()) === HIGHLIGHTS);
		const heading = await page.locator('aside.annotations-pane h2').textContent();
		assert.match(heading.replace(/\s+/g, ''), new RegExp(`Chapters${CHAPTERS}·Highlights${HIGHLIGHTS}`));
		await page.mouse.move(5, 5);
		await page.locator('.timeline').first().screenshot({ path: artifactPath('long-annotations-timeline.png') });
		await page.close();
	});
});
