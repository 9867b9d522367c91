// Long tasks of the page while a query is typed into the search box of a big
// library: the real program without a window, its page in headless Chromium,
// Chromium's long-task entries (50 ms and over) from the first key press
// until the hits of the whole query have been drawn. Prints, for each query,
// when its hits showed (after the first and after the last key), the searches
// the page sent on the way and how each ended, the long tasks, and the
// machine's load. A screenshot of each query's hits goes to the artifacts.
//
//   library_bench 1000 1000000 FOLDER
//   WRENQUILL_PROGRAM=build/desktop/wrenquill node bench/search_long_tasks.mjs [--trace FILE] FOLDER [query ...]
//
// Without queries it types a common word, a rare word and a two-word phrase
// said in the first VOD. With --trace it also writes a Chromium performance
// trace of the typing (open it in the browser's performance panel), prints
// what ran in each long task, and the page's functions that took the most
// time (names are readable in a front end built without minifying).
import { writeFileSync } from 'node:fs';
import { loadavg } from 'node:os';
import { artifactPath, openBrowser, openPage } from '../web/e2e/program.mjs';
import { startLibraryProgram } from './library_program.mjs';

const args = process.argv.slice(2);
const traceAt = args.indexOf('--trace');
const traceFile = traceAt >= 0 ? args.splice(traceAt, 2)[1] : null;
const [folder, ...words] = args;
if (!folder) {
	console.error('usage: search_long_tasks.mjs [--trace FILE] LIBRARY_FOLDER [query ...]');
	process.exit(2);
}
const load = () =>
	loadavg()
		.map((v) => v.toFixed(1))
		.join(' ');

// The searches the page sends and their answers, as they cross the socket.
const searches = [];
function watchSearches(page) {
	page.on('websocket', (socket) => {
		socket.on('framesent', ({ payload }) => {
			if (typeof payload !== 'string' || !payload.includes('"name":"search"')) return;
			const { id, args } = JSON.parse(payload);
			searches.push({ id, query: args.query, sent: Date.now(), answered: null, outcome: null });
		});
		socket.on('framereceived', ({ payload }) => {
			if (typeof payload !== 'string' || !payload.startsWith('{')) return;
			const answer = JSON.parse(payload);
			const search = searches.find((s) => s.id === answer.id);
			if (!search) return;
			search.answered = Date.now();
			search.outcome =
				'error' in answer
					? answer.error
					: `${answer.value.hits.length} hits, ${Math.round(payload.length / 1024)} KiB`;
		});
	});
}

// What ran in each task of the trace over 50 ms: the script, style, layout
// and paint inside it, longest first.
function longTasksOfTrace(events) {
	const tasks = events.filter((e) => e.name === 'RunTask' && e.ph === 'X' && e.dur >= 50_000);
	return tasks.map((task) => {
		const inside = events.filter(
			(e) =>
				e.ph === 'X' &&
				e.tid === task.tid &&
				e.pid === task.pid &&
				e !== task &&
				e.ts >= task.ts &&
				e.ts + (e.dur ?? 0) <= task.ts + task.dur &&
				['FunctionCall', 'EvaluateScript', 'TimerFire', 'FireAnimationFrame', 'EventDispatch', 'Layout',
					'UpdateLayoutTree', 'Paint', 'PrePaint', 'Layerize', 'ParseHTML', 'MajorGC', 'MinorGC', 'V8.GC_SCAVENGER',
					'v8.compile', 'HitTest', 'IntersectionObserverController::computeIntersections'].includes(e.name),
		);
		const parts = inside
			.filter((e) => e.dur >= 5_000)
			.sort((a, b) => b.dur - a.dur)
			.slice(0, 6)
			.map((e) => {
				const data = e.args?.data ?? {};
				const where = data.url ? ` ${data.url.split('/').pop()}:${data.lineNumber ?? ''}` : '';
				const what = data.functionName || data.type || data.name || '';
				return `${e.name}${what ? ` ${what}` : ''}${where} ${Math.round(e.dur / 1000)} ms`;
			});
		return `${Math.round(task.dur / 1000)} ms: ${parts.join('; ') || 'nothing over 5 ms inside'}`;
	});
}

// A CPU profile's functions by their own time, the top 20.
function busiestFunctions(profile) {
	const byId = new Map(profile.nodes.map((node) => [node.id, node]));
	const own = new Map();
	const gaps = profile.timeDeltas ?? [];
	profile.samples.forEach((id, i) => {
		const frame = byId.get(id).callFrame;
		const name = `${frame.functionName || '(anonymous)'} ${frame.url.split('/').pop()}:${frame.lineNumber + 1}`;
		own.set(name, (own.get(name) ?? 0) + (gaps[i + 1] ?? 0));
	});
	return [...own]
		.filter(([name]) => !name.startsWith('(idle)') && !name.startsWith('(program)'))
		.sort((a, b) => b[1] - a[1])
		.slice(0, 20)
		.map(([name, micros]) => `${Math.round(micros / 1000)} ms ${name}`);
}

const program = await startLibraryProgram(folder);
const browser = await openBrowser({ colorScheme: 'light' });
try {
	// The page's socket opens as it loads: watch it from the start.
	browser.context.on('page', watchSearches);
	const page = await openPage(browser, program, { width: 1280, height: 800 });
	await page.waitForFunction(() => !document.documentElement.classList.contains('starting'));
	// Without queries: words said in the first VOD, the one said most often
	// and one said once, and a phrase.
	const said = await page.evaluate(async () => {
		const api = window.__wrenquillClient.api;
		const [first] = await api.listVods();
		return { vods: (await api.listVods()).length, lines: (await api.transcript(first.id, 0, 600)).map((l) => l.text) };
	});
	const spoken = said.lines.join(' ').split(/\s+/).filter(Boolean);
	const counts = new Map();
	for (const word of spoken) counts.set(word, (counts.get(word) ?? 0) + 1);
	const byCount = [...counts].filter(([word]) => word.length >= 4).sort((a, b) => b[1] - a[1]);
	// The rare word: of the ten said least in that stretch, the one with the
	// fewest hits in the whole library.
	const rare = await page.evaluate(async (candidates) => {
		const filter = { vodId: null, speech: true, chat: true, within: 20, from: null };
		const counted = [];
		for (const word of candidates)
			counted.push([(await window.__wrenquillClient.api.search(`"${word}"`, filter, false)).hits.length, word]);
		return counted.sort((a, b) => a[0] - b[0])[0][1];
	}, byCount.slice(-10).map(([word]) => word));
	const queries = words.length ? [words.join(' ')] : [byCount[0][0], rare, `${spoken[3]} ${spoken[4]}`];
	console.log(`library: ${said.vods} VODs; load average ${load()}`);
	await page.evaluate(() => {
		window.__longTasks = [];
		new PerformanceObserver((list) => {
			for (const entry of list.getEntries()) window.__longTasks.push(entry.duration);
		}).observe({ type: 'longtask' });
	});
	const cdp = traceFile ? await browser.context.newCDPSession(page) : null;
	const traced = [];
	if (cdp) {
		cdp.on('Tracing.dataCollected', ({ value }) => traced.push(...value));
		await cdp.send('Profiler.enable');
		await cdp.send('Profiler.setSamplingInterval', { interval: 200 });
		await cdp.send('Profiler.start');
		await cdp.send('Tracing.start', {
			categories: 'devtools.timeline,disabled-by-default-devtools.timeline,v8.execute,blink.user_timing',
			transferMode: 'ReportEvents',
		});
	}
	// Keys go to the focused box: a locator would search the page on every key.
	const box = page.getByRole('searchbox', { name: 'Search' });
	for (const query of queries) {
		await box.fill('');
		await page.waitForTimeout(800);
		await page.evaluate(() => (window.__longTasks = []));
		searches.length = 0;
		const started = Date.now();
		await box.focus();
		await page.keyboard.type(query, { delay: 90 });
		const typed = Date.now();
		// The hits of the whole query are on screen once its answer came and
		// the results (or the no-match text) are drawn.
		const deadline = Date.now() + 120_000;
		while (!searches.some((s) => s.query === query && s.outcome && !s.outcome.startsWith('overtaken'))) {
			if (Date.now() > deadline) throw new Error(`no answer for "${query}"`);
			await new Promise((resolve) => setTimeout(resolve, 5));
		}
		await page.waitForFunction(() => document.querySelector('.results .summary, .results .none'), null, {
			polling: 'raf',
		});
		const shown = Date.now();
		// The hits are drawn a slice per frame: let the last slices land.
		await page.waitForTimeout(1500);
		const tasks = await page.evaluate(() => window.__longTasks);
		await page.screenshot({ path: artifactPath(`search-long-tasks-${queries.indexOf(query) + 1}.png`) });
		const summary = (await page.locator('.results .summary').textContent().catch(() => '')) || 'no hits';
		const sorted = [...tasks].sort((a, b) => a - b);
		console.log(`"${query}": ${summary.trim().replace(/\s+/g, ' ')}`);
		console.log(
			`  typed in ${typed - started} ms; hits shown ${shown - started} ms after the first key, ` +
				`${shown - typed} ms after the last; ${tasks.length} long tasks` +
				(tasks.length
					? ` (median ${Math.round(sorted[sorted.length >> 1])} ms, worst ${Math.round(sorted.at(-1))} ms)`
					: ''),
		);
		for (const s of searches)
			console.log(
				`  search "${s.query}" sent at ${s.sent - started} ms: ` +
					(s.answered ? `${s.outcome} after ${s.answered - s.sent} ms` : 'no answer yet'),
			);
	}
	if (cdp) {
		const { profile } = await cdp.send('Profiler.stop');
		const done = new Promise((resolve) => cdp.once('Tracing.tracingComplete', resolve));
		await cdp.send('Tracing.end');
		await done;
		writeFileSync(traceFile, JSON.stringify({ traceEvents: traced }));
		writeFileSync(`${traceFile}.cpuprofile`, JSON.stringify(profile));
		console.log(`trace written to ${traceFile} (and its CPU profile beside it); tasks over 50 ms in it:`);
		for (const line of longTasksOfTrace(traced)) console.log(`  ${line}`);
		console.log('functions of the page by time spent in them:');
		for (const line of busiestFunctions(profile)) console.log(`  ${line}`);
	}
	console.log(`load average at the end ${load()}`);
} finally {
	await browser.close();
	await program.stop();
}
