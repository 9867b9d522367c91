// The library pane with a big library: the real program without a window, its
// page in headless Chromium. Measures the time from the page's start until
// the list shows the library's VODs, and Chromium's long-task entries (50 ms and
// over) during that load and while the list is wheeled from top to bottom.
// A trace of the page's main thread gives each task's wall and thread time
// as well: on a busy machine the thread time is the figure to go by. Prints
// the figures and the machine's load.
//
//   library_bench 100 20000 FOLDER 1000
//   WRENQUILL_PROGRAM=build/desktop/wrenquill node bench/library_pane_long_tasks.mjs FOLDER
import { loadavg } from 'node:os';
import { openBrowser, openPage } from '../web/e2e/program.mjs';
import { startLibraryProgram } from './library_program.mjs';
import { longTaskFigures, traceTasks, watchLongTasks } from './task_trace.mjs';

const [folder] = process.argv.slice(2);
if (!folder) {
	console.error('usage: library_pane_long_tasks.mjs LIBRARY_FOLDER');
	process.exit(2);
}

const load = () => loadavg().map((v) => v.toFixed(1)).join(' ');
const figures = (tasks) => {
	if (!tasks.length) return '0 long tasks';
	const sorted = [...tasks].sort((a, b) => a - b);
	return (
		`${tasks.length} long tasks, median ${Math.round(sorted[sorted.length >> 1])} ms, ` +
		`worst ${Math.round(sorted.at(-1))} ms`
	);
};

const program = await startLibraryProgram(folder);
const browser = await openBrowser({ colorScheme: 'light' });
try {
	console.log(`load average at the start ${load()}`);
	// The observer is in place before the page's own scripts run, so the
	// long tasks of the boot are counted too.
	await watchLongTasks(browser.context);
	let trace = null;
	const page = await openPage(
		browser,
		program,
		{ width: 1280, height: 800 },
		{ beforeLoad: async (page) => (trace = await traceTasks(browser.context, page, program.origin)) },
	);
	const vods = await page.evaluate(async () => (await window.__wrenquillClient.api.listVods()).length);
	// The list builds only the rows near its view; each built row says how
	// many the list has. Checked every frame, so the time is that of the
	// frame the list came in with all its rows.
	const drawn = await (
		await page.waitForFunction(
			(vods) =>
				document.querySelector(`[role="listbox"][aria-label="Library"] .vod-row[aria-setsize="${vods}"]`) &&
				performance.now(),
			vods,
			{ polling: 'raf', timeout: 300_000 },
		)
	).jsonValue();
	await page.waitForTimeout(1000);
	const boot = await page.evaluate(() => window.__longTasks.splice(0));
	const bootTasks = await trace.stop();
	console.log(`library: ${vods} VODs; listed ${Math.round(drawn)} ms after the page's start`);
	console.log(`load: ${figures(boot)}`);
	console.log(`  traced, wall time: ${longTaskFigures(bootTasks.map((t) => t.wall))}`);
	console.log(`  traced, thread time: ${longTaskFigures(bootTasks.map((t) => t.thread))}`);

	// Wheeled top to bottom as a user would, a few notches at a time.
	const list = page.getByRole('listbox', { name: 'Library' });
	const box = await list.boundingBox();
	await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
	// Measured rows change the scroll height a little as they come in.
	const end = () => list.evaluate((el) => el.scrollTop >= el.scrollHeight - el.clientHeight - 1);
	trace = await traceTasks(browser.context, page, program.origin);
	const started = Date.now();
	let steps = 0;
	while (!(await end())) {
		await page.mouse.wheel(0, 300);
		await page.waitForTimeout(30);
		if (++steps > 10_000) throw new Error('the list does not scroll to its end');
	}
	const scrolled = Date.now() - started;
	await page.waitForTimeout(1000);
	const scrolling = await page.evaluate(() => window.__longTasks.splice(0));
	const scrollTasks = await trace.stop();
	const height = await list.evaluate((el) => el.scrollHeight - el.clientHeight);
	console.log(`scroll: ${height} px in ${steps} wheel steps over ${scrolled} ms; ${figures(scrolling)}`);
	console.log(`  traced, wall time: ${longTaskFigures(scrollTasks.map((t) => t.wall))}`);
	console.log(`  traced, thread time: ${longTaskFigures(scrollTasks.map((t) => t.thread))}`);
	console.log(`load average at the end ${load()}`);
} finally {
	await browser.close();
	await program.stop();
}
