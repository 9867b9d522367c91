// The length a clip's pill shows, against the real program without a
// window: clips of a 30 fps pattern whose ends lie on its frames, as keys
// and the timeline place them, each read off its pill as the user reads it.
import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { addPatternVideo, openStartedPage, readyProgram, scratchFolder } from './program.mjs';

describe("a clip's length on its pill", () => {
	const folder = scratchFolder('wrenquill-clip-lengths');
	const held = readyProgram();

	it('shows the whole seconds the clip lasts', async () => {
		const { page, api } = await openStartedPage(held.browser, held.program, { width: 1280, height: 800 });
		const vodId = await addPatternVideo(api, join(folder, 'Pier pattern.mp4'), 20);
		// Ten seconds from frame 192: its ends, read back in seconds, lie a
		// hair under ten apart.
		const cases = [
			{ start: 192 / 30, end: 492 / 30, shown: '0:10' },
			{ start: 2, end: 4, shown: '0:02' },
			{ start: 1, end: 3.5, shown: '0:02' },
		];
		const clips = [];
		for (const each of cases) clips.push({ ...each, id: (await api('addClip', vodId, each.start, each.end)).id });
		await page.locator('[aria-label="Library"] .vod-row', { hasText: 'Pier pattern' }).locator('.title').click();
		const bar = page.getByRole('group', { name: 'Clips' });
		for (const clip of clips) {
			const time = bar.locator(`[data-clip-id="${clip.id}"] .time`);
			await time.waitFor();
			assert.equal((await time.innerText()).trim(), clip.shown, `the clip from ${clip.start} s to ${clip.end} s`);
		}
	});
});
