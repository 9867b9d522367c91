// Ten seconds of playback with the transcript following: the real program
// without a window, a two-minute test pattern (VP9 and Opus in WebM) that a
// stand-in worker "transcribes" into a line a second, played in the page's
// own video element while the transcript below follows the playhead.
// Prints Chromium's long-task entries (50 ms and over) and, from a trace of
// the page's main thread, each task's wall and thread time (on a busy
// machine the thread time is the figure to go by), the frames drawn, and
// the machine's load.
//
//   WRENQUILL_PROGRAM=build/desktop/wrenquill node bench/player_long_tasks.mjs
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { loadavg, tmpdir } from 'node:os';
import { join } from 'node:path';
import { openBrowser, openPage, placeModel, programWithStandIn, startProgram, until } from '../web/e2e/program.mjs';
import { longTaskFigures, traceTasks, watchLongTasks } from './task_trace.mjs';

const LENGTH = 120;
const PLAY_MS = 10_000;
const load = () => loadavg().map((v) => v.toFixed(1)).join(' ');

/** A line a second: "line <n> of the harbour log". */
function workerOutput() {
	const lines = [];
	for (let i = 0; i < LENGTH; i++) {
		const words = ['line', `n${i}`, 'of', 'the', 'harbour', 'log'].map((text, w) => ({
			start: i + w * 0.12,
			end: i + w * 0.12 + 0.1,
			text,
		}));
		lines.push(JSON.stringify({ words, end: i + 1 }));
	}
	return lines.join('\n');
}

const folder = mkdtempSync(join(tmpdir(), 'wrenquill-player-bench-'));
const media = join(folder, 'Harbour log.webm');
execFileSync('ffmpeg', [
	'-v', 'error', '-f', 'lavfi', '-i', `testsrc2=size=640x360:rate=25:duration=${LENGTH}`,
	'-f', 'lavfi', '-i', `sine=frequency=440:duration=${LENGTH}`,
	'-c:v', 'libvpx-vp9', '-deadline', 'realtime', '-cpu-used', '8', '-b:v', '300k', '-c:a', 'libopus', media,
]);
const program = await startProgram({
	program: programWithStandIn(folder, workerOutput()),
	prepare: ({ dataDir }) => placeModel(dataDir),
});
const browser = await openBrowser({ colorScheme: 'light' });
try {
	console.log(`load average at the start ${load()}`);
	await watchLongTasks(browser.context);
	const page = await openPage(browser, program, { width: 1280, height: 800 });
	await page.waitForFunction(() => !document.documentElement.classList.contains('starting'));
	const added = await page.evaluate((path) => window.__wrenquillClient.api.addFiles([path]), media);
	const id = added.vods[0].id;
	await until('the transcription', () =>
		page.evaluate(async (id) => (await window.__wrenquillClient.api.listVods()).find((v) => v.id === id)?.status === 'done', id),
	);
	await page.locator('[aria-label="Library"] .vod-row .title').first().click();
	await page.locator('button.line').first().waitFor();
	await page.getByRole('button', { name: 'Play Harbour log' }).click();
	await until('playing', () => page.evaluate(() => (document.querySelector('.stage video')?.currentTime ?? 0) > 0.2), 30_000);
	await page.evaluate(() => window.__longTasks.splice(0));

	const trace = await traceTasks(browser.context, page, program.origin);
	const before = await page.evaluate(() => ({
		time: document.querySelector('.stage video').currentTime,
		frames: document.querySelector('.stage video').getVideoPlaybackQuality().totalVideoFrames,
		line: document.querySelector('button.line.playing')?.dataset.time,
	}));
	await page.waitForTimeout(PLAY_MS);
	const after = await page.evaluate(() => ({
		time: document.querySelector('.stage video').currentTime,
		frames: document.querySelector('.stage video').getVideoPlaybackQuality().totalVideoFrames,
		dropped: document.querySelector('.stage video').getVideoPlaybackQuality().droppedVideoFrames,
		line: document.querySelector('button.line.playing')?.dataset.time,
	}));
	const tasks = await trace.stop();
	const entries = await page.evaluate(() => window.__longTasks.splice(0));
	console.log(
		`played ${(after.time - before.time).toFixed(1)} s (${after.frames - before.frames} frames, ${after.dropped} dropped); ` +
			`the transcript's playing line moved from the one at ${before.line} s to the one at ${after.line} s`,
	);
	console.log(`long-task entries: ${longTaskFigures(entries)}`);
	console.log(`  traced, wall time: ${longTaskFigures(tasks.map((t) => t.wall))}`);
	console.log(`  traced, thread time: ${longTaskFigures(tasks.map((t) => t.thread))}`);
	console.log(`load average at the end ${load()}`);
} finally {
	await browser.close();
	await program.stop();
	rmSync(folder, { recursive: true, force: true });
}
