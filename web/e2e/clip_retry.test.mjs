// A clip whose cut failed, against the real program without a window, with a
// stand-in FFmpeg that refuses cuts while told to: the pill offers its own
// Retry beside the sentence that says why it failed, and Retry makes that
// clip (the same pill turns ready) rather than a new clip of whatever is
// under the playhead. Screenshots in light and dark.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { artifactPath, openBrowser, openPage, pageApi, placeFfmpegStandIn, placeModel, scratchFolder, startProgram, until, writePatternVideo } from './program.mjs';

describe('a clip whose cut failed', () => {
	let program;
	let browser;
	let bin;
	const folder = scratchFolder('wrenquill-clip-retry');
	before(async () => {
		program = await startProgram({
			prepare: ({ dataDir }) => {
				placeModel(dataDir);
				bin = placeFfmpegStandIn(
					dataDir,
					`*" -progress "*)
  if [ -e "$here/fail" ]; then echo "the stand-in refuses to cut" >&2; exit 1; fi;;
`,
				);
				writeFileSync(join(bin, 'fail'), '');
			},
		});
		browser = await openBrowser({ colorScheme: 'light' });
	});
	after(async () => {
		await browser?.close();
		await program?.stop();
	});

	it('offers its own Retry, which makes that clip', async () => {
		const page = await openPage(browser, program, { width: 1280, height: 800 });
		await page.waitForFunction(() => !document.documentElement.classList.contains('starting'));
		const api = pageApi(page);
		const video = join(folder, 'Jetty pattern.mp4');
		writePatternVideo(video, 8);
		const vodId = (await api('addFiles', [video])).vods[0].id;
		const clip = await api('addClip', vodId, 2, 4);
		await page.locator('[aria-label="Library"] .vod-row', { hasText: 'Jetty pattern' }).locator('.title').click();
		const bar = page.getByRole('group', { name: 'Clips' });
		const pill = bar.locator(`[data-clip-id="${clip.id}"]`);
		await pill.and(page.locator('.error')).waitFor({ timeout: 120_000 });
		assert.match(await pill.getAttribute('title'), /· Couldn't make this clip: .*the stand-in refuses to cut\. Retry makes it again\./);
		const retry = pill.getByRole('button', { name: 'Retry' });
		await retry.waitFor();
		await page.mouse.move(700, 10);
		await page.screenshot({ path: artifactPath('clip-retry-failed-light.png') });
		await page.emulateMedia({ colorScheme: 'dark' });
		await page.screenshot({ path: artifactPath('clip-retry-failed-dark.png') });
		await page.emulateMedia({ colorScheme: 'light' });

		rmSync(join(bin, 'fail'));
		await retry.click();
		await pill.and(page.locator('.ready')).waitFor({ timeout: 120_000 });
		const clips = await api('listClips', vodId);
		assert.deepEqual(
			clips.map((each) => [each.id, each.start, each.end, each.status]),
			[[clip.id, 2, 4, 'ready']],
			'the same clip made, and no other',
		);
		assert.equal(await bar.locator('.chip').count(), 1);
		await page.screenshot({ path: artifactPath('clip-retry-ready-light.png') });
	});
});
