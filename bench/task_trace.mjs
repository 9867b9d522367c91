// Chromium's trace of a page's main thread, for the task figures of the page
// benchmarks: the wall time of a task counts the time the thread waited for a
// processor too, so on a busy machine each task also gets its thread time
// (the processor time it used), which the machine's load changes little.
const CATEGORIES = ['devtools.timeline', 'disabled-by-default-devtools.timeline'].join(',');

/** Starts tracing `page` (of the program at `origin`); `stop()` answers the
 * page's main-thread tasks as {wall, thread} milliseconds. */
export async function traceTasks(context, page, origin) {
	const session = await context.newCDPSession(page);
	const events = [];
	session.on('Tracing.dataCollected', (chunk) => events.push(...chunk.value));
	const complete = new Promise((resolve) => session.once('Tracing.tracingComplete', resolve));
	await session.send('Tracing.start', { categories: CATEGORIES, transferMode: 'ReportEvents' });
	return {
		async stop() {
			await session.send('Tracing.end');
			await complete;
			await session.detach();
			return mainThreadTasks(events, origin);
		},
	};
}

function mainThreadTasks(events, origin) {
	// The page's renderer: the process that asked for the page's files, or
	// that the page's frame was in when the trace started.
	const ours = (url) => String(url ?? '').startsWith(origin);
	const pids = new Set([
		...events.filter((e) => e.name === 'ResourceSendRequest' && ours(e.args?.data?.url)).map((e) => e.pid),
		...events
			.filter((e) => e.name === 'TracingStartedInBrowser')
			.flatMap((e) => e.args.data.frames ?? [])
			.filter((frame) => ours(frame.url))
			.map((frame) => frame.processId),
	]);
	const main = new Set(
		events
			.filter((e) => e.ph === 'M' && e.name === 'thread_name' && e.args.name === 'CrRendererMain' && pids.has(e.pid))
			.map((e) => `${e.pid}:${e.tid}`),
	);
	return events
		.filter((e) => e.ph === 'X' && e.name === 'RunTask' && main.has(`${e.pid}:${e.tid}`))
		.map((e) => ({ wall: e.dur / 1000, thread: (e.tdur ?? e.dur) / 1000 }));
}

/** Notes every long task of the context's pages in `window.__longTasks`
 * (their durations in ms), from the page's start. */
export function watchLongTasks(context) {
	return context.addInitScript(() => {
		window.__longTasks = [];
		new PerformanceObserver((list) => {
			for (const entry of list.getEntries()) window.__longTasks.push(entry.duration);
		}).observe({ type: 'longtask' });
	});
}

/** "N tasks of 50 ms and over, median M ms, worst W ms" of a list of durations. */
export function longTaskFigures(durations) {
	const long = durations.filter((ms) => ms >= 50).sort((a, b) => a - b);
	if (!long.length) return `0 tasks of 50 ms and over (longest ${Math.round(Math.max(0, ...durations))} ms)`;
	return `${long.length} tasks of 50 ms and over, median ${Math.round(long[long.length >> 1])} ms, worst ${Math.round(long.at(-1))} ms`;
}

/** Runs `body` on `page` (of the program at `origin`) while tracing it and
 * prints its long tasks under `what`, with what `body` answers. */
export async function measureLongTasks(context, page, origin, what, body) {
	await page.evaluate(() => window.__longTasks.splice(0));
	const trace = await traceTasks(context, page, origin);
	const said = await body();
	const tasks = await trace.stop();
	const entries = await page.evaluate(() => window.__longTasks.splice(0));
	console.log(`${what}${said ? ` (${said})` : ''}`);
	console.log(`  long-task entries: ${longTaskFigures(entries)}`);
	console.log(`  traced, wall time: ${longTaskFigures(tasks.map((t) => t.wall))}`);
	console.log(`  traced, thread time: ${longTaskFigures(tasks.map((t) => t.thread))}`);
}
