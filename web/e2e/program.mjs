// Starts the real program without a window, in a home folder of its own,
// and opens headless Chromium for its page.
import { execFileSync, spawn } from 'node:child_process';
import { copyFileSync, linkSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, truncateSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { inflateSync } from 'node:zlib';
import { after, afterEach, before } from 'node:test';
import { chromium } from 'playwright-core';

// What a failed test leaves to look at: each open page's screen and the
// errors it logged, and what each running program said last. A wait that
// times out on a busy machine says only what it waited for; these say why.
const runningPrograms = new Set();
const openPages = new Set();
afterEach(async (t) => {
	if (t.passed) return;
	const slug = t.name.replace(/[^A-Za-z0-9]+/g, '-').slice(0, 60);
	let n = 0;
	for (const page of openPages) {
		const path = artifactPath(`failed-${slug}-${++n}.png`);
		const shot = await page.page.screenshot({ path, timeout: 10_000 }).then(() => path, (error) => `no screenshot (${error.message.split('\n')[0]})`);
		const state = await page.page
			.evaluate(() => ({
				waiting: globalThis.__wrenquillCallsWaiting?.() ?? 'no client',
				text: document.body.innerText.replace(/\s+/g, ' ').slice(0, 1500),
				media: [...document.querySelectorAll('video, audio')].map(
					(m) =>
						`${m.tagName.toLowerCase()} ready ${m.readyState} network ${m.networkState} at ${m.currentTime}` +
						`${m.paused ? ' paused' : ''}${m.error ? ` error ${m.error.code}` : ''} ${m.offsetWidth}x${m.offsetHeight}`,
				),
			}))
			.catch((error) => ({ waiting: 'unknown', media: [], text: `(unreadable: ${error.message.split('\n')[0]})` }));
		console.error(
			`page ${n} at the failure: ${page.page.url()}, ${shot}\n` +
				`calls waiting for answers: ${JSON.stringify(state.waiting)}\n` +
				`what it shows: ${state.text}\n` +
				`its players: ${state.media.join('; ') || '(none)'}\n` +
				`its errors:\n${page.errors.slice(-20).join('\n') || '(none)'}`,
		);
	}
	for (const program of runningPrograms) console.error(`${program.name} said last:\n${program.said().slice(-3000)}`);
});

/** Starts the program (`program`, else the one WRENQUILL_PROGRAM names).
 * `prepare({configDir, dataDir})` may lay files in
 * place first; `home` starts it again in the home of an earlier run, and
 * `env` adds to its environment. The answer holds the page's origin, the command channel the
 * shell would hand the page ({channel, secret}, read from the file whose path
 * the program prints), the application-data folder and the program's
 * standard error so far. */
export async function startProgram(options = {}) {
	const program = options.program ?? process.env.WRENQUILL_PROGRAM;
	if (!program) throw new Error('WRENQUILL_PROGRAM names the program to test');
	const home = options.home ?? mkdtempSync(join(tmpdir(), 'wrenquill-e2e-'));
	const configDir = join(home, 'config', 'app.wrenquill');
	const dataDir = join(home, 'data', 'app.wrenquill');
	options.prepare?.({ configDir, dataDir });
	let seen = '';
	const env = programEnv(home, options.env);
	const child = spawn(program, [], {
		env,
		stdio: ['ignore', 'inherit', 'pipe'],
	});
	// Its standard error read to the end, which may come after its exit.
	const closed = new Promise((resolve) => child.once('close', resolve));
	let killed = false;
	let stopping = false;
	// A program that ends unasked (a crash) leaves the tests after it only a
	// refused connection: say how it ended and what it said last.
	child.once('exit', (code, signal) => {
		if (killed || stopping) return;
		console.error(`the program ended unasked (exit code ${code}, signal ${signal}); its last words:\n${seen.slice(-4000)}`);
	});
	const origin = await new Promise((resolve, reject) => {
		child.stderr.on('data', (chunk) => {
			seen += chunk;
			const found = seen.match(/http:\/\/localhost:\d+/);
			if (found) resolve(found[0]);
		});
		child.on('exit', (code) => reject(new Error(`the program ended (${code}): ${seen}`)));
	});
	const channelFile = seen.match(/command channel: (\S+)/);
	const channel = channelFile ? JSON.parse(readFileSync(channelFile[1], 'utf8')) : null;
	const running = { name: program, said: () => seen };
	runningPrograms.add(running);
	child.once('exit', () => runningPrograms.delete(running));
	return {
		origin,
		channel,
		program,
		/** The program's process id, for reading what it holds. */
		pid: child.pid,
		extraEnv: options.env,
		home,
		configDir,
		dataDir,
		stderr: () => seen,
		/** Kills the program at once (SIGKILL), as a crash would; its home stays. */
		async crash() {
			if (child.exitCode !== null || child.signalCode !== null) return;
			const ended = new Promise((resolve) => child.once('exit', resolve));
			killed = true;
			child.kill('SIGKILL');
			await ended;
		},
		/** Ends the program; its home goes too unless `keepHome`. Fails when
		 * the program, built with the sanitizers, reported a fault meanwhile
		 * or as it ended (a leak shows only then). */
		async stop({ keepHome = false } = {}) {
			stopping = true;
			if (child.exitCode === null && child.signalCode === null) child.kill('SIGTERM');
			// Also when it ended by itself: a report written as it ended may
			// still be on its way. A crashed program's children may hold the
			// pipe on, and it had nothing more to say.
			if (!killed) await closed;
			if (!keepHome) rmSync(home, { recursive: true, force: true });
			const report = seen.search(/==\d+==ERROR: \w+Sanitizer|: runtime error: /);
			if (report >= 0) throw new Error(`the program reported a fault: ${seen.slice(report, report + 6000)}`);
		},
	};
}

/** The environment of a program run in `home`: without a display it opens
 * no window and prints its address. Its web requests go through a proxy
 * that isn't there, so that nothing it does in the background (a VOD's chat,
 * the update check, the annotations check at launch, whose file host is a
 * loopback port where nothing listens) reaches the internet; the loopback
 * hosts tests start are reached directly. The cast's pictures come from that
 * dead address too. */
function programEnv(home, extra) {
	const deadProxy = 'http://127.0.0.1:9';
	const env = {
		...process.env,
		HOME: home,
		XDG_CONFIG_HOME: join(home, 'config'),
		XDG_DATA_HOME: join(home, 'data'),
		ALL_PROXY: deadProxy,
		HTTPS_PROXY: deadProxy,
		HTTP_PROXY: deadProxy,
		NO_PROXY: '127.0.0.1,localhost',
		// The page asks for cast pictures itself, past the proxy: from a dead
		// port unless a test serves them.
		WRENQUILL_AVATAR_URL: deadProxy,
		WRENQUILL_ANNOTATIONS_URL: deadProxy,
		...extra,
	};
	for (const name of ['all_proxy', 'https_proxy', 'http_proxy', 'no_proxy']) delete env[name];
	delete env.DISPLAY;
	delete env.WAYLAND_DISPLAY;
	return env;
}

/** Starts the program a second time in the home of a running one with
 * `files` as arguments, as a file manager would: the second start hands the
 * files to the running program and ends. */
export function handOver(running, files) {
	execFileSync(running.program, files, {
		env: programEnv(running.home, running.extraEnv),
		stdio: 'ignore',
		timeout: 20_000,
	});
}

export async function openBrowser(options = {}) {
	const profile = mkdtempSync(join(tmpdir(), 'wrenquill-chromium-'));
	const context = await chromium.launchPersistentContext(profile, {
		executablePath: '/usr/bin/chromium',
		headless: true,
		args: [
			'--headless',
			'--no-sandbox',
			'--disable-gpu',
			'--disable-quic',
			'--no-first-run',
			'--disable-background-networking',
			'--disable-component-update',
			'--disable-sync',
		],
		viewport: { width: 400, height: 300 },
		...options,
	});
	return {
		context,
		async close() {
			await context.close();
			rmSync(profile, { recursive: true, force: true });
		},
	};
}

/** The colour of the top-left pixel of a PNG as "#rrggbb". Whatever a row's
 * filter, the first pixel of the first row is stored as it is. */
export function firstPixel(png) {
	let at = 8;
	let colourType = 0;
	const data = [];
	while (at < png.length) {
		const length = png.readUInt32BE(at);
		const type = png.toString('ascii', at + 4, at + 8);
		const body = png.subarray(at + 8, at + 8 + length);
		if (type === 'IHDR') colourType = body[9];
		if (type === 'IDAT') data.push(body);
		at += 12 + length;
	}
	if (colourType !== 2 && colourType !== 6) throw new Error(`unexpected PNG colour type ${colourType}`);
	const pixels = inflateSync(Buffer.concat(data));
	const hex = (byte) => byte.toString(16).padStart(2, '0');
	return `#${hex(pixels[1])}${hex(pixels[2])}${hex(pixels[3])}`;
}

/** Opens the program's page with the command channel handed over as the
 * shell hands it, at the given window size. `beforeLoad(page)` runs before
 * the page is loaded (a benchmark starts its trace there). */
export async function openPage(browser, program, viewport, { beforeLoad } = {}) {
	const page = await browser.context.newPage();
	screenshotsSettled(page);
	const watched = { page, errors: [] };
	openPages.add(watched);
	page.once('close', () => openPages.delete(watched));
	const note = (line) => watched.errors.push(`${new Date().toISOString()} ${line}`);
	page.on('pageerror', (error) => note(`uncaught: ${error.message}`));
	page.on('console', (message) => message.type() === 'error' && note(`console: ${message.text()}`));
	page.on('crash', () => console.error(`the page at ${page.url()} crashed`));
	// Waits on the page's state get a bound for a busy machine (the suite
	// runs beside others, or under a sanitizer); it only turns a state that
	// never comes into a failure.
	page.setDefaultTimeout(60_000);
	if (viewport) await page.setViewportSize(viewport);
	await page.addInitScript((channel) => {
		window.__WRENQUILL__ = Object.freeze(channel);
	}, program.channel);
	await beforeLoad?.(page);
	await page.goto(program.origin, { waitUntil: 'load' });
	await page.waitForFunction(() => window.__wrenquillClient !== undefined);
	return page;
}

/** Passes the page's command channel through. `hold(name, where)` keeps
 * the next call of that name back: the call itself on its way to the back
 * end ('call') or its answer on its way to the page ('answer'), until the
 * hold's `release()`; `reached` settles once it is being kept. Call it before
 * the page loads (`openPage`'s `beforeLoad`). */
export async function channelGate(page) {
	const holds = [];
	const json = (message) => (typeof message === 'string' && message.startsWith('{') ? JSON.parse(message) : null);
	const keep = (hold, send) => {
		hold.send = send;
		hold.reach();
	};
	await page.routeWebSocket(/\/socket$/, (pageSide) => {
		const server = pageSide.connectToServer();
		pageSide.onMessage((message) => {
			const call = json(message);
			const hold = call?.name && holds.find((h) => h.id === undefined && h.name === call.name);
			if (hold) hold.id = call.id;
			if (hold?.where === 'call') keep(hold, () => server.send(message));
			else server.send(message);
		});
		server.onMessage((message) => {
			const id = json(message)?.id;
			const hold = id !== undefined && holds.find((h) => h.id === id && h.where === 'answer' && !h.send);
			if (hold) return keep(hold, () => pageSide.send(message));
			pageSide.send(message);
		});
	});
	return {
		hold(name, where) {
			const hold = { name, where };
			hold.reached = new Promise((resolve) => (hold.reach = resolve));
			hold.release = () => hold.reached.then(() => hold.send());
			holds.push(hold);
			return hold;
		},
	};
}

const scratchFolders = [];
process.on('exit', () => {
	for (const folder of scratchFolders) rmSync(folder, { recursive: true, force: true });
});

/** A new empty folder under the system's temporary folder, named from
 * `prefix`; it goes when the tests of this file end, whatever their outcome. */
export function scratchFolder(prefix) {
	const folder = mkdtempSync(join(tmpdir(), `${prefix}-`));
	scratchFolders.push(folder);
	return folder;
}

/** Asks `test` every quarter second until it answers something, which is
 * the answer; fails after `timeout` ms. */
export async function until(what, test, timeout = 120_000) {
	const deadline = Date.now() + timeout;
	for (;;) {
		const value = await test();
		if (value) return value;
		if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
		await new Promise((resolve) => setTimeout(resolve, 250));
	}
}

/** A module of the page's own source (a path below web/, such as
 * "src/lib/transcript/virtualRows.ts"), compiled by Vite as the page's build
 * would, for comparing what the page computes with what it shows. */
export async function pageModule(path) {
	const { createServer } = await import('vite');
	const web = fileURLToPath(new URL('..', import.meta.url));
	const server = await createServer({
		root: web,
		configFile: false,
		logLevel: 'silent',
		server: { middlewareMode: true, hmr: false, watch: null },
		optimizeDeps: { noDiscovery: true },
		resolve: { alias: { $lib: join(web, 'src/lib'), $contract: join(web, '../desktop/contract') } },
	});
	try {
		return await server.ssrLoadModule(join(web, path));
	} finally {
		await server.close();
	}
}

/** Screenshots of `page` show its settled state: a shot taken right after
 * the colour scheme changes would otherwise catch the rows' colour
 * transitions half-way, grey rows under white text. */
function screenshotsSettled(page) {
	const take = page.screenshot.bind(page);
	page.screenshot = (options = {}) => take({ animations: 'disabled', ...options });
}

/** Where screenshots of the page's states go, to be looked at. */
export function artifactPath(name) {
	const folder = process.env.WRENQUILL_ARTIFACTS ?? join(tmpdir(), 'wrenquill-e2e-artifacts');
	mkdirSync(folder, { recursive: true });
	return join(folder, name);
}

/** Copies the library file of a folder that library_bench wrote (its
 * "config" part) into the program's configuration folder. */
export function copyLibrary(folder, configDir) {
	mkdirSync(configDir, { recursive: true });
	for (const name of readdirSync(join(folder, 'config')))
		if (name.startsWith('library.sqlite')) copyFileSync(join(folder, 'config', name), join(configDir, name));
}

/** A library file that SQLite can't open. */
export function writeBrokenLibrary(configDir) {
	mkdirSync(configDir, { recursive: true });
	writeFileSync(join(configDir, 'library.sqlite'), 'this is not a database, not at all'.repeat(200));
}

// The processor speech model's files and sizes (the published int8
// export); setup only checks sizes, so sparse files stand in for the real
// ones.
export const MODEL = {
	id: 'parakeet-tdt-0.6b-v3-int8wo',
	files: {
		'encoder.int8.onnx': 652_282_294,
		'decoder.int8.onnx': 11_845_274,
		'joiner.int8.onnx': 6_355_277,
		'tokens.txt': 93_939,
	},
};

export function placeModel(dataDir) {
	const folder = join(dataDir, 'models', MODEL.id);
	mkdirSync(folder, { recursive: true });
	for (const [name, size] of Object.entries(MODEL.files)) {
		writeFileSync(join(folder, name), '');
		truncateSync(join(folder, name), size);
	}
}

/** A stand-in yt-dlp (the script's text) in the library's bin folder. */
export function placeYtDlp(dataDir, script) {
	const bin = join(dataDir, 'bin');
	mkdirSync(bin, { recursive: true });
	writeFileSync(join(bin, 'yt-dlp'), script, { mode: 0o755 });
}

/** The page's client API as a function: `api('listVods')` answers what
 * `window.__wrenquillClient.api.listVods()` does in the page. */
export function pageApi(page) {
	return (name, ...args) => page.evaluate(([name, args]) => window.__wrenquillClient.api[name](...args), [name, args]);
}

/** A stand-in FFmpeg in the library's bin folder: the shell case arms
 * `arms`, matched against its arguments as " $* ", run first, with $here the
 * bin folder and $real the system's FFmpeg, which then runs. Answers the
 * folder. */
export function placeFfmpegStandIn(dataDir, arms) {
	const bin = join(dataDir, 'bin');
	mkdirSync(bin, { recursive: true });
	const real = execFileSync('sh', ['-c', 'command -v ffmpeg'], { encoding: 'utf8' }).trim();
	writeFileSync(join(bin, 'ffmpeg'), `#!/bin/sh\nhere=$(dirname "$0")\nreal='${real}'\ncase " $* " in\n${arms}esac\nexec "$real" "$@"\n`, {
		mode: 0o755,
	});
	return bin;
}

/** A stand-in FFmpeg in the library's bin folder: a cut or render (a run that
 * asks for progress) adds a line to bin/runs, touches bin/holding and waits
 * for bin/go, or fails when bin/fail exists; everything else is the system's
 * FFmpeg. Answers the folder. */
export function placeGatedFfmpeg(dataDir) {
	return placeFfmpegStandIn(
		dataDir,
		`*" -progress "*)
  echo run >> "$here/runs"
  if [ -e "$here/fail" ]; then echo "the stand-in refuses to cut" >&2; exit 1; fi
  touch "$here/holding"
  while [ ! -e "$here/go" ]; do sleep 0.05; done
  rm -f "$here/holding";;
`,
	);
}

/** For a suite: the program started past setup (the speech model in place,
 * then what `prepare` lays) and a browser in the light scheme, both ended
 * after the suite. `program` and `env` go to `startProgram` as they are.
 * Their fields are set once the suite has begun. */
export function readyProgram({ prepare, program, env } = {}) {
	const held = { program: null, browser: null };
	before(async () => {
		held.program = await startProgram({
			program,
			env,
			prepare: (dirs) => {
				placeModel(dirs.dataDir);
				prepare?.(dirs);
			},
		});
		held.browser = await openBrowser({ colorScheme: 'light' });
	});
	after(async () => {
		await held.browser?.close();
		await held.program?.stop();
	});
	return held;
}

/** Opens the program's page as `openPage` does and waits until it has
 * started; answers it with its client API (as `pageApi` answers it). */
export async function openStartedPage(browser, program, viewport) {
	const page = await openPage(browser, program, viewport);
	await page.waitForFunction(() => !document.documentElement.classList.contains('starting'));
	return { page, api: pageApi(page) };
}

/** Writes a test pattern of `seconds` to `path`, as `writePatternVideo`
 * does, and adds it to the library through the page's `api`; answers the
 * VOD's id. */
export async function addPatternVideo(api, path, seconds) {
	writePatternVideo(path, seconds);
	const added = await api('addFiles', [path]);
	if (added.errors.length) throw new Error(`couldn't add ${path}: ${added.errors.join('; ')}`);
	return added.vods[0].id;
}

/** The program linked into `folder` with a stand-in worker beside it that
 * prints `output` (the worker's JSON lines) for any file it is given. */
export function programWithStandIn(folder, output) {
	const program = join(folder, 'wrenquill');
	try {
		linkSync(process.env.WRENQUILL_PROGRAM, program);
	} catch {
		copyFileSync(process.env.WRENQUILL_PROGRAM, program);
	}
	writeFileSync(join(folder, 'wrenquill-worker'), `#!/bin/sh\ncat <<'LINES'\n${output}\nLINES\n`, { mode: 0o755 });
	return program;
}

/** Writes a 640x360, 30 fps H.264 test pattern with a 440 Hz tone of
 * `seconds` to `path`. */
export function writePatternVideo(path, seconds) {
	execFileSync('ffmpeg', [
		'-v', 'error', '-y', '-f', 'lavfi', '-i', `testsrc2=size=640x360:rate=30:duration=${seconds}`, '-f', 'lavfi', '-i',
		`sine=frequency=440:duration=${seconds}`, '-c:v', 'libx264', '-preset', 'ultrafast', '-pix_fmt', 'yuv420p', '-c:a', 'aac',
		'-shortest', path,
	]);
}

/** Adds a few seconds of tone to the library as a VOD. */
export async function addTone(page, name) {
	const path = join(scratchFolder('wrenquill-files'), `${name}.wav`);
	execFileSync('ffmpeg', ['-v', 'error', '-f', 'lavfi', '-i', 'sine=frequency=440:duration=3', path]);
	const added = await page.evaluate((path) => window.__wrenquillClient.api.addFiles([path]), path);
	if (added.errors.length) throw new Error(`couldn't add ${name}: ${added.errors.join('; ')}`);
}
