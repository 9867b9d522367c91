// Long tasks of the page while a query is typed into the search box of a big
// library: the real program without a window, its page in headless Chromium,
// Chromium's long-task entries (50 ms and over) from the first key press
// until the hits have been drawn. Prints the figures and the machine's load.
//
//   library_bench 1000 1000000 FOLDER
//   WRENQUILL_PROGRAM=build/desktop/wrenquill node bench/search_long_tasks.mjs FOLDER [query ...]
import { loadavg } from 'node:os';
import { openBrowser, openPage, until } from '../web/e2e/program.mjs';
import { startLibraryProgram } from './library_program.mjs';

const [folder, ...words] = process.argv.slice(2);
if (!folder) {
	console.error('usage: search_long_tasks.mjs LIBRARY_FOLDER [query ...]');
	process.exit(2);
}

const program = await startLibraryProgram(folder);
const browser = await openBrowser({ colorScheme: 'light' });
try {
	const page = await openPage(browser, program, { width: 1280, height: 800 });
	await page.waitForFunction(() => !document.documentElement.classList.contains('starting'));
	const vods = await page.evaluate(async () => (await window.__wrenquillClient.api.listVods()).length);
	// Without queries: a word and a phrase said early in the first VOD.
	const said = await page.evaluate(async () => {
		const api = window.__wrenquillClient.api;
		const [first] = await api.listVods();
		return (await api.transcript(first.id, 0, 600)).map((line) => line.text);
	});
	const spoken = said.join(' ').split(/\s+/).filter(Boolean);
	const queries = words.length ? [words.join(' ')] : [spoken[0], `${spoken[3]} ${spoken[4]}`];
	console.log(`library: ${vods} VODs; load average ${loadavg().map((v) => v.toFixed(1)).join(' ')}`);
	await page.evaluate(() => {
		window.__longTasks = [];
		new PerformanceObserver((list) => {
			for (const entry of list.getEntries()) window.__longTasks.push(entry.duration);
		}).observe({ type: 'longtask' });
	});
	const box = page.getByRole('searchbox', { name: 'Search' });
	for (const query of queries) {
		await box.fill('');
		await page.waitForTimeout(500);
		await page.evaluate(() => (window.__longTasks = []));
		const started = Date.now();
		await box.pressSequentially(query, { delay: 90 });
		await until('the hits', () => page.locator('.results .summary, .results .none').count(), 120_000);
		const shown = Date.now() - started;
		// The hits are drawn a slice per frame: let the last slices land.
		await page.waitForTimeout(1500);
		const tasks = await page.evaluate(() => window.__longTasks);
		const summary = (await page.locator('.results .summary').textContent().catch(() => '')) || 'no hits';
		const sorted = [...tasks].sort((a, b) => a - b);
		console.log(
			`"${query}": ${summary.trim()}; answer shown ${shown} ms after the first key; ` +
				`${tasks.length} long tasks` +
				(tasks.length
					? `, median ${Math.round(sorted[sorted.length >> 1])} ms, worst ${Math.round(sorted.at(-1))} ms`
					: ''),
		);
	}
	console.log(`load average at the end ${loadavg().map((v) => v.toFixed(1)).join(' ')}`);
} finally {
	await browser.close();
	await program.stop();
}
