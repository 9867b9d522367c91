// The timeline under a ten-hour VOD with 10,000 marks and a million chat
// messages, its transcript and chat shown: the real program without a window
// on a library that `library_bench --long-vod` writes, over a ten-hour file
// (a minute of a small test pattern looped without re-encoding). Prints, for
// each of: scrubbing the whole bar for 5 s, wheel-zooming 10 h → 10 s → 10 h,
// and 10 s of playback, Chromium's long-task entries (50 ms and over) and each
// traced task's wall and thread time; how many scrub moves had the playhead
// under the pointer by the next frame; and how long a cut key press took to
// be drawn.
//
//   WRENQUILL_PROGRAM=build/desktop/wrenquill WRENQUILL_LIBRARY_BENCH=build/bench/library_bench \
//     node bench/timeline_long_tasks.mjs [seconds = 36000] [marks = 10000] [chat messages = 1000000]
import { execFileSync } from 'node:child_process';
import { cpSync, mkdtempSync, rmSync } from 'node:fs';
import { loadavg, tmpdir } from 'node:os';
import { join } from 'node:path';
import { copyLibrary, openBrowser, openPage, placeModel, startProgram, until } from '../web/e2e/program.mjs';
import { measureLongTasks, watchLongTasks } from './task_trace.mjs';

const [SECONDS = '36000', MARKS = '10000', MESSAGES = '1000000'] = process.argv.slice(2);
const load = () => loadavg().map((v) => v.toFixed(1)).join(' ');
const generator = process.env.WRENQUILL_LIBRARY_BENCH;
if (!generator) throw new Error('WRENQUILL_LIBRARY_BENCH names library_bench, which writes the library');

const folder = mkdtempSync(join(tmpdir(), 'wrenquill-timeline-bench-'));
const ffmpeg = (...args) => execFileSync('ffmpeg', ['-v', 'error', '-y', ...args]);
const piece = join(folder, 'piece.webm');
const media = join(folder, 'Harbour log.webm');
ffmpeg('-f', 'lavfi', '-i', 'testsrc2=size=128x72:rate=25:duration=60', '-f', 'lavfi', '-i', 'sine=frequency=440:duration=60',
	'-c:v', 'libvpx-vp9', '-deadline', 'realtime', '-cpu-used', '8', '-b:v', '20k', '-g', '250', '-c:a', 'libopus', '-b:a', '8k', '-ac', '1', piece);
ffmpeg('-stream_loop', String(Math.ceil(Number(SECONDS) / 60) - 1), '-i', piece, '-c', 'copy', media);
console.log(execFileSync(generator, ['--long-vod', join(folder, 'library'), media, SECONDS, MARKS, MESSAGES], { encoding: 'utf8' }).trim());

const program = await startProgram({
	prepare: ({ configDir, dataDir }) => {
		copyLibrary(join(folder, 'library'), configDir);
		cpSync(join(folder, 'library', 'data', 'peaks'), join(dataDir, 'peaks'), { recursive: true });
		placeModel(dataDir);
	},
});
const browser = await openBrowser({ colorScheme: 'light' });

const measured = (page, what, body) => measureLongTasks(browser.context, page, program.origin, what, body);

const barView = (page) =>
	page.locator('.timeline .bar').evaluate((bar) => {
		const box = bar.getBoundingClientRect();
		return { span: Number(bar.dataset.span), left: box.left, top: box.top, width: box.width, height: box.height };
	});

try {
	console.log(`load average at the start ${load()}`);
	await watchLongTasks(browser.context);
	const page = await openPage(browser, program, { width: 1280, height: 800 });
	await page.waitForFunction(() => !document.documentElement.classList.contains('starting'));
	const opened = Date.now();
	await page.locator('[aria-label="Library"] .vod-row .title').first().click();
	await page.locator('.timeline .bar').waitFor();
	await page.locator('.timeline .cut').first().waitFor();
	await page.locator('button.line').first().waitFor();
	await page.locator('.chat-cell [data-message]').first().waitFor({ timeout: 60_000 });
	console.log(`the VOD opened with its timeline, transcript and chat in ${Date.now() - opened} ms`);
	const whole = (await barView(page)).span;

	// Scrubbing: the button held while the pointer crosses the bar in 5 s, a
	// move a frame; after each move, whether the playhead stands under the
	// pointer in the next frame drawn.
	await measured(page, 'scrubbing the whole bar for 5 s', async () => {
		const { left, top, width, height } = await barView(page);
		const { onTime, moves } = await page.evaluate(
			async ([left, y, width]) => {
				const bar = document.querySelector('.timeline .bar');
				const frame = () => new Promise((resolve) => requestAnimationFrame(resolve));
				const pointer = (type, x, buttons) =>
					new PointerEvent(type, { clientX: x, clientY: y, button: 0, buttons, bubbles: true, pointerType: 'mouse', isPrimary: true });
				const under = (x) =>
					[...bar.querySelectorAll('.playhead')].some((head) => Math.abs(head.getBoundingClientRect().left - x) <= 2);
				bar.dispatchEvent(pointer('pointerdown', left + 1, 1));
				const started = performance.now();
				let onTime = 0;
				let moves = 0;
				while (performance.now() - started < 5000) {
					const x = left + 1 + ((performance.now() - started) / 5000) * (width - 2);
					window.dispatchEvent(pointer('pointermove', x, 1));
					await frame();
					moves++;
					if (under(x)) onTime++;
				}
				window.dispatchEvent(pointer('pointerup', left + width - 1, 0));
				return { onTime, moves };
			},
			[left, top + height / 2, width],
		);
		return `${moves} moves, the playhead under the pointer by the next frame after ${onTime} of them`;
	});

	// Wheel zooming about the bar's middle, a notch a frame, down to 10 s and back out.
	await measured(page, 'wheel-zooming 10 h → 10 s → 10 h', async () => {
		const { left, top, width, height } = await barView(page);
		await page.mouse.move(left + width / 2, top + height / 2);
		let notches = 0;
		while ((await barView(page)).span > 10) {
			await page.mouse.wheel(0, -100);
			notches++;
		}
		while ((await barView(page)).span < whole) {
			await page.mouse.wheel(0, 100);
			notches++;
		}
		return `${notches} notches`;
	});

	// Ten seconds of playback from the bar's middle.
	await page.mouse.move(0, 0);
	await measured(page, 'playing for 10 s', async () => {
		const video = page.locator('.stage video');
		await page.getByRole('button', { name: /^Play/ }).first().click();
		await until('playing', () => video.evaluate((v) => !v.paused && v.currentTime > 0), 30_000);
		const from = await video.evaluate((v) => v.currentTime);
		await page.waitForTimeout(10_000);
		const to = await video.evaluate((v) => v.currentTime);
		await page.keyboard.press('Space');
		return `played ${(to - from).toFixed(1)} s`;
	});

	// A cut key press: from the key to the first frame drawn with one more cut.
	const cutDrawn = [];
	for (let i = 0; i < 5; i++) {
		const { left, width } = await barView(page);
		await page.mouse.click(left + width * (0.13 + i * 0.17), (await barView(page)).top + 30);
		await page.mouse.move(0, 0);
		await page.waitForTimeout(300);
		cutDrawn.push(
			await page.evaluate(
				() =>
					new Promise((resolve) => {
						const count = () => document.querySelectorAll('.timeline .cut').length;
						const before = count();
						const pressed = performance.now();
						// A cut already at the playhead is taken away instead: either change counts.
						const check = () =>
							count() !== before
								? resolve(performance.now() - pressed)
								: performance.now() - pressed > 5000
									? resolve(Infinity)
									: requestAnimationFrame(check);
						document.body.dispatchEvent(new KeyboardEvent('keydown', { key: 'b', bubbles: true }));
						requestAnimationFrame(check);
					}),
			),
		);
	}
	console.log(`a cut key press drawn in ${cutDrawn.map((ms) => (Number.isFinite(ms) ? Math.round(ms) : 'never')).join(', ')} ms`);
	console.log(`load average at the end ${load()}`);
} finally {
	await browser.close();
	await program.stop();
	rmSync(folder, { recursive: true, force: true });
}
