// The chapters and highlights pane of a ten-hour VOD with 300 chapters and
// 2,000 highlights (each with a reason, a category and three people of an
// eight-member cast), stored as an import would by `library_bench
// --annotated`: the real program without a window, the pane as the window's
// third column. Prints Chromium's long-task entries (50 ms and over) and each
// traced task's wall and thread time for opening the VOD with its pane, for
// sweeping the playhead over the whole VOD in 5 s (the pane lights the
// chapter and highlights under it and keeps them in view), and for showing
// the pane again after hiding it with its edge strip.
//
//   WRENQUILL_PROGRAM=build/desktop/wrenquill WRENQUILL_LIBRARY_BENCH=build/bench/library_bench \
//     node bench/annotations_pane_long_tasks.mjs [chapters = 300] [highlights = 2000]
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { loadavg, tmpdir } from 'node:os';
import { join } from 'node:path';
import { copyLibrary, openBrowser, openPage, placeModel, startProgram, until } from '../web/e2e/program.mjs';
import { measureLongTasks, watchLongTasks } from './task_trace.mjs';

const [CHAPTERS = '300', HIGHLIGHTS = '2000'] = process.argv.slice(2);
const SECONDS = 36_000;
const load = () => loadavg().map((v) => v.toFixed(1)).join(' ');
const generator = process.env.WRENQUILL_LIBRARY_BENCH;
if (!generator) throw new Error('WRENQUILL_LIBRARY_BENCH names library_bench, which writes the library');

const folder = mkdtempSync(join(tmpdir(), 'wrenquill-pane-bench-'));
const ffmpeg = (...args) => execFileSync('ffmpeg', ['-v', 'error', '-y', ...args]);
const piece = join(folder, 'piece.webm');
const media = join(folder, 'Long night.webm');
ffmpeg('-f', 'lavfi', '-i', 'testsrc2=size=128x72:rate=25:duration=60', '-f', 'lavfi', '-i', 'sine=frequency=440:duration=60',
	'-c:v', 'libvpx-vp9', '-deadline', 'realtime', '-cpu-used', '8', '-b:v', '20k', '-g', '250', '-c:a', 'libopus', '-b:a', '8k', '-ac', '1', piece);
ffmpeg('-stream_loop', String(SECONDS / 60 - 1), '-i', piece, '-c', 'copy', media);

const names = ['Ann', 'Bo', 'Cy', 'Di', 'Ed', 'Flo', 'Gus', 'Hal'];
const categories = ['funny', 'hype', 'drama', 'clutch', 'fail', 'lore', 'music', 'milestone'];
const chapters = Number(CHAPTERS);
const highlights = Number(HIGHLIGHTS);
const file = {
	format: 'wrenquill-annotations',
	version: 1,
	source: { platform: 'twitch', id: '9999', channel: 'Ann', title: 'Long night', duration: SECONDS },
	transcript: { segments: [] },
	chapters: Array.from({ length: chapters }, (_, i) => ({ start: (i * SECONDS) / chapters, title: `Chapter ${i + 1} of the long night` })),
	highlights: Array.from({ length: highlights }, (_, i) => {
		const start = 5 + (i * (SECONDS - 60)) / highlights;
		return {
			start,
			end: start + 40,
			title: `Moment ${i + 1}`,
			kind: categories[i % categories.length],
			why: 'Everyone in chat saw it coming, and it still landed.',
			cast: [names[i % 8], names[(i + 3) % 8], names[(i + 5) % 8]],
		};
	}),
	cast: names.map((name, i) => ({ name, aliases: [], role: i ? 'guest' : 'streamer', account: { platform: 'twitch', login: name.toLowerCase() } })),
	activity: [{ start: 0, end: SECONDS, kind: 'game', name: 'Chess' }],
};
const path = join(folder, 'annotations.json');
writeFileSync(path, JSON.stringify(file));
console.log(execFileSync(generator, ['--annotated', join(folder, 'library'), media, path], { encoding: 'utf8' }).trim());

const program = await startProgram({
	prepare: ({ configDir, dataDir }) => {
		copyLibrary(join(folder, 'library'), configDir);
		placeModel(dataDir);
	},
});
const browser = await openBrowser({ colorScheme: 'light', args: ['--headless','--no-sandbox','--disable-gpu','--disable-quic','--no-first-run','--disable-background-networking','--disable-component-update','--disable-sync','--disable-features=LocalNetworkAccessChecks'] });
{ const { readFileSync, existsSync } = await import('node:fs'); const { extname } = await import('node:path');
const SITE = process.env.SITE; const types = { '.js': 'text/javascript', '.css': 'text/css', '.html': 'text/html' };
if (SITE) await browser.context.route(`${program.origin}/**`, async (route) => { const url = new URL(route.request().url());
	if (url.pathname !== '/' && !url.pathname.startsWith('/_app/')) return route.continue();
	const p = join(SITE, url.pathname === '/' ? 'index.html' : decodeURIComponent(url.pathname)); if (!existsSync(p)) return route.continue();
	await route.fulfill({ body: readFileSync(p), contentType: types[extname(p)] ?? 'application/octet-stream' }); }); }

const measured = (page, what, body) => measureLongTasks(browser.context, page, program.origin, what, body);

try {
	console.log(`load average at the start ${load()}`);
	await watchLongTasks(browser.context);
	const page = await openPage(browser, program, { width: 1600, height: 900 });
	await page.waitForFunction(() => !document.documentElement.classList.contains('starting'));
	await measured(page, `opening the VOD with its pane (${chapters} chapters, ${highlights} highlights)`, async () => {
		const opened = Date.now();
		await page.locator('[aria-label="Library"] .vod-row .title').first().click();
		// The pane builds only the rows near its view; its header counts them all.
		const counted = `Chapters${chapters}·Highlights${highlights}`;
		await until('the pane counting every row', () => page.evaluate((text) => document.querySelector('aside.annotations-pane h2')?.textContent?.replace(/\s+/g, '').includes(text) ?? false, counted), 120_000);
		await page.locator('aside.annotations-pane .discs').first().waitFor();
		const built = await page.evaluate(() => document.querySelectorAll('aside.annotations-pane .pane-row').length);
		return `${Date.now() - opened} ms to its first rows, ${built} rows built`;
	});

	// The playhead swept over the whole VOD by scrubbing the bar in 5 s, a move a frame.
	await measured(page, 'sweeping the playhead over 10 h in 5 s', async () => {
		const box = await page.locator('.timeline .bar').boundingBox();
		const { moves, lit } = await page.evaluate(
			async ([left, y, width]) => {
				const bar = document.querySelector('.timeline .bar');
				const frame = () => new Promise((resolve) => requestAnimationFrame(resolve));
				const pointer = (type, x, buttons) =>
					new PointerEvent(type, { clientX: x, clientY: y, button: 0, buttons, bubbles: true, pointerType: 'mouse', isPrimary: true });
				bar.dispatchEvent(pointer('pointerdown', left + 1, 1));
				const started = performance.now();
				let moves = 0;
				const seen = new Set();
				while (performance.now() - started < 5000) {
					window.dispatchEvent(pointer('pointermove', left + 1 + ((performance.now() - started) / 5000) * (width - 2), 1));
					await frame();
					moves++;
					const row = document.querySelector('aside.annotations-pane .pane-row.chapter.lit [data-row]');
					if (row) seen.add(row.getAttribute('data-row'));
				}
				window.dispatchEvent(pointer('pointerup', left + width - 1, 0));
				return { moves, lit: seen.size };
			},
			[box.x, box.y + box.height / 2, box.width],
		);
		return `${moves} moves, ${lit} chapters lit on the way`;
	});

	// The pane hidden with its edge strip, then shown again on the open VOD.
	await page.getByRole('button', { name: /^Hide chapters/ }).click();
	await page.locator('aside.annotations-pane').waitFor({ state: 'detached' });
	await measured(page, 'showing the hidden pane on the open VOD', async () => {
		const shown = Date.now();
		await page.getByRole('button', { name: /^Show chapters/ }).click();
		await page.locator('aside.annotations-pane .discs').first().waitFor();
		return `${Date.now() - shown} ms to its first rows`;
	});
	console.log(`load average at the end ${load()}`);
} finally {
	await browser.close();
	await program.stop();
	rmSync(folder, { recursive: true, force: true });
}
