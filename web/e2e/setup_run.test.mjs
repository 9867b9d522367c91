// The setup page's run, end to end: the test program (the real program with
// its download table pointing at a loopback release host) started with
// nothing on PATH, its page in headless Chromium, and the release files
// served by a fixture server this test controls. The release's speech model
// is the tests' tiny model under the published names, so a speech file
// handed over after setup is transcribed (the tiny model hears "wren"
// everywhere). The running progress, the failure and the transcript are
// saved as screenshots to look at.
import { after, afterEach, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdtempSync, readdirSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { artifactPath, handOver, openBrowser, openPage, startProgram, until } from './program.mjs';
import { startReleaseHost } from './releaseHost.mjs';

const setupProgram = process.env.WRENQUILL_SETUP_PROGRAM;
const SETUP_HEADING = "A couple of downloads, then you're set";
const damaged = (what) => `The download of ${what} was damaged or changed on the way, so Wrenquill threw it away. Try again.`;
const CHECK = 'Check the connection and try again.';
const MODEL_FILE = '/models/parakeet-tdt-0.6b-v3-int8wo/joiner.int8.onnx';
const SIGNATURE = '/yt/SHA2-256SUMS.sig';
const UNCHECKED = "The video downloader couldn't be checked, so it wasn't installed. Try again later.";

describe('setup run against a loopback release host', { skip: !setupProgram && 'WRENQUILL_SETUP_PROGRAM is not set' }, () => {
	let host;
	let browser;
	let emptyPath;
	let program;
	before(async () => {
		host = await startReleaseHost();
		browser = await openBrowser({ colorScheme: 'light' });
		// No video downloader, video reader or script runtime on the search path.
		emptyPath = mkdtempSync(join(tmpdir(), 'wrenquill-no-tools-'));
	});
	afterEach(async () => {
		await program?.stop();
		program = null;
	});
	after(async () => {
		await browser?.close();
		await host?.stop();
		rmSync(emptyPath, { recursive: true, force: true });
	});

	/** A fresh home's setup page, every part missing; its downloads come from
	 * the release host, or from `port` when given. `beforeLoad(page)` runs
	 * before the page loads. */
	async function setupPage({ port = host.port, viewport = { width: 1100, height: 820 }, beforeLoad } = {}) {
		program = await startProgram({
			program: setupProgram,
			env: { PATH: emptyPath, WRENQUILL_TEST_RELEASE_PORT: String(port) },
		});
		const page = await openPage(browser, program, viewport, { beforeLoad });
		await page.getByRole('heading', { name: SETUP_HEADING }).waitFor();
		return page;
	}

	/** Routes the page's channel so that, between `hold()` and `release()`,
	 * the program's answers to the setup status are kept back, as a busy
	 * machine may keep them, and then handed on in the order they came. */
	async function statusAnswers(page) {
		const asked = new Set();
		const kept = [];
		let holding = false;
		let pageSide;
		await page.routeWebSocket(/\/socket$/, (side) => {
			pageSide = side;
			const server = side.connectToServer();
			side.onMessage((message) => {
				if (typeof message === 'string' && message.startsWith('{')) {
					const call = JSON.parse(message);
					if (call.name === 'setup_status') asked.add(call.id);
				}
				server.send(message);
			});
			server.onMessage((message) => {
				const answer = typeof message === 'string' && message.startsWith('{') ? JSON.parse(message) : null;
				if (holding && answer && asked.has(answer.id)) kept.push(message);
				else side.send(message);
			});
		});
		return {
			hold: () => (holding = true),
			release: () => {
				holding = false;
				for (const message of kept.splice(0)) pageSide.send(message);
			},
		};
	}

	/** Routes the page's channel so that, once `hold()` is called, the setup
	 * status the page asks for is read only after the run has ended, and the
	 * run's end is heard only when `hearEnd()` is called: a busy machine ran
	 * the status reads late, and their answers beat the end's event to the
	 * page. */
	async function lateStatusBeforeTheEnd(page) {
		let holding = false;
		const keptCalls = [];
		let end = null;
		let endCame;
		const ended = new Promise((resolve) => (endCame = resolve));
		let pageSide;
		await page.routeWebSocket(/\/socket$/, (side) => {
			pageSide = side;
			const server = side.connectToServer();
			side.onMessage((message) => {
				const call = typeof message === 'string' && message.startsWith('{') ? JSON.parse(message) : null;
				if (holding && end === null && call?.name === 'setup_status') keptCalls.push(message);
				else server.send(message);
			});
			server.onMessage((message) => {
				if (holding && end === null && typeof message === 'string' && message.startsWith('event: setup-done')) {
					end = message;
					for (const call of keptCalls.splice(0)) server.send(call);
					endCame();
				} else side.send(message);
			});
		});
		return {
			hold: () => (holding = true),
			hearEnd: async () => {
				await ended;
				pageSide.send(end);
			},
		};
	}

	const row = (page, key) => page.locator(`li.setup-row[data-key="${key}"]`);
	const circle = (page, key) => row(page, key).locator('.circle').textContent().then((text) => text.trim());
	const downloadButton = (page) => page.locator('.actions button.primary');
	const failures = (page) => page.locator('.error-line').evaluateAll((items) => items.map((item) => item.textContent.trim()));
	const binFiles = () => {
		const bin = join(program.dataDir, 'bin');
		return existsSync(bin) ? readdirSync(bin).sort() : [];
	};

	it('lists what is missing, installs it all with live progress, then transcribes a file handed over', async () => {
		const page = await setupPage();
		const rows = await page.locator('li.setup-row').evaluateAll((items) =>
			items.map((item) => [item.dataset.key, item.querySelector('.circle').textContent.trim()]),
		);
		// All four missing, each with its number: nothing is found, and this
		// build downloads every one of them, so no install hint is shown.
		assert.deepEqual(rows, [
			['yt-dlp', '1'],
			['ffmpeg', '2'],
			['model', '3'],
			['deno', '4'],
		]);
		assert.equal(await page.locator('.state.hint').count(), 0);
		assert.equal((await downloadButton(page).textContent()).trim(), 'Download');

		const held = host.hold(MODEL_FILE);
		await downloadButton(page).click();
		await held.reached;
		const progress = row(page, 'model').locator('.download');
		await progress.getByText('joiner.int8.onnx').waitFor();
		assert.match(
			await progress.textContent(),
			/Downloading Parakeet TDT 0\.6B v3 \(int8\) · joiner\.int8\.onnx \(3 of 4\)… [\d.]+ \/ [\d.]+ MB/,
		);
		const share = Number(await progress.getByRole('progressbar').getAttribute('aria-valuenow'));
		assert.ok(share > 0 && share < 100, `progress ${share}`);
		// The status was read again as the run moved on: the two tools are done.
		for (const key of ['yt-dlp', 'ffmpeg']) {
			await row(page, key).locator('.circle.done').waitFor();
			assert.match(await row(page, key).locator('.state').textContent(), /Downloaded and checked/);
		}
		assert.equal((await downloadButton(page).textContent()).trim(), 'Downloading…');
		assert.ok(await downloadButton(page).isDisabled());
		assert.ok(await page.getByRole('button', { name: 'Check again' }).isDisabled());
		await page.screenshot({ path: artifactPath('setup-run-progress.png') });

		held.release();
		await page.getByRole('heading', { name: 'Your library is empty' }).waitFor();
		assert.equal(await page.getByRole('heading', { name: SETUP_HEADING }).count(), 0);
		assert.deepEqual(binFiles(), ['deno', 'ffmpeg', 'yt-dlp']);
		const status = await page.evaluate(() => window.__wrenquillClient.api.setupStatus());
		assert.deepEqual(
			[status.yt_dlp_managed, status.ffmpeg_managed, status.model_managed, status.js_runtime_managed],
			[true, true, true, true],
		);
		// The Deno setup put in bin answers a version yt-dlp can use, so it counts.
		assert.equal(status.js_runtime, true);
		await page.screenshot({ path: artifactPath('setup-run-done.png') });

		// The model setup installed is one the worker runs: a speech file
		// handed over is transcribed.
		const folder = mkdtempSync(join(tmpdir(), 'wrenquill-speech-'));
		try {
			const speech = join(folder, 'Harbour notes.wav');
			execFileSync('espeak-ng', ['-w', speech, 'The boats come in at dawn and leave again at dusk.']);
			handOver(program, [speech]);
			const vod = await until('the transcription', () =>
				page.evaluate(async () => {
					const vods = await window.__wrenquillClient.api.listVods();
					return vods.find((each) => each.status === 'done') ?? null;
				}),
			);
			assert.equal(vod.transcribed, 'all');
			const line = page.locator('button.line').first();
			await line.waitFor();
			assert.match(await line.textContent(), /wren/);
			await page.screenshot({ path: artifactPath('setup-run-transcribed.png') });
		} finally {
			rmSync(folder, { recursive: true, force: true });
		}
	});

	it('shows the failure of a damaged download, installs the rest meanwhile, and installs it on a retry', async () => {
		let answers;
		const page = await setupPage({ beforeLoad: async (page) => (answers = await statusAnswers(page)) });
		host.damage('/ffmpeg.tar.xz');
		// The run's end is heard before any status read since the click has
		// come back, as on a busy machine: until one comes, the page can't
		// tell what the run left, so it offers nothing again.
		answers.hold();
		try {
			await downloadButton(page).click();
			await page.locator('.error-line').getByText(damaged('the video reader')).waitFor();
		} finally {
			host.repair('/ffmpeg.tar.xz');
		}
		assert.equal((await downloadButton(page).textContent()).trim(), 'Downloading…');
		assert.ok(await downloadButton(page).isDisabled());
		assert.ok(await page.getByRole('button', { name: 'Check again' }).isDisabled());
		answers.release();
		assert.deepEqual(await failures(page), [damaged('the video reader')]);
		// Once the status is read again: what finished stays done (the parts
		// after the damaged one too), the damaged part is missing again with
		// nothing of it left behind, and the download is offered again.
		await downloadButton(page).and(page.getByText('Download', { exact: true })).waitFor();
		for (const key of ['yt-dlp', 'model', 'deno']) assert.ok(await row(page, key).locator('.circle.done').isVisible(), key);
		assert.equal(await circle(page, 'ffmpeg'), '2');
		assert.deepEqual(binFiles(), ['deno', 'yt-dlp']);
		assert.equal((await downloadButton(page).textContent()).trim(), 'Download');
		assert.ok(await downloadButton(page).isEnabled());
		// No tip over the failure in the picture.
		await page.mouse.move(1, 1);
		await page.evaluate(() => document.activeElement?.blur());
		await page.screenshot({ path: artifactPath('setup-run-failure.png') });

		await downloadButton(page).click();
		await page.getByRole('heading', { name: 'Your library is empty' }).waitFor();
		assert.deepEqual(binFiles(), ['deno', 'ffmpeg', 'yt-dlp']);
	});

	it('says so in the toast too when a status read late on a busy machine opens the library before the run\'s end is heard', async () => {
		let late;
		const page = await setupPage({ beforeLoad: async (page) => (late = await lateStatusBeforeTheEnd(page)) });
		host.damage('/deno.zip');
		late.hold();
		try {
			await downloadButton(page).click();
			await page.getByRole('heading', { name: 'Your library is empty' }).waitFor();
			await late.hearEnd();
			const toast = page.getByRole('alert');
			await toast.waitFor();
			assert.equal((await toast.locator('.message').textContent()).trim(), "The YouTube helper wasn't installed.");
		} finally {
			host.repair('/deno.zip');
		}
		assert.deepEqual(binFiles(), ['ffmpeg', 'yt-dlp']);
	});

	it('says in one sentence which download failed on the way, naming its host but not the method or the path', async () => {
		const page = await setupPage();
		const missing = '/models/parakeet-tdt-0.6b-v3-int8wo/encoder.int8.onnx';
		host.refuse(missing);
		// A signature that doesn't hold is said in the sentence alone, without
		// the checker's own words after it.
		host.damage(SIGNATURE);
		try {
			await downloadButton(page).click();
			await page.locator('.error-line').first().waitFor();
		} finally {
			host.unrefuse(missing);
			host.repair(SIGNATURE);
		}
		assert.deepEqual(await failures(page), [
			UNCHECKED,
			`Couldn't download the speech model (127.0.0.1:${host.port} answered 404 Not Found). ${CHECK}`,
		]);
		// The other tool and the helper are in, the one after the model too;
		// the downloader's and the model's rows are missing again.
		await downloadButton(page).and(page.getByText('Download', { exact: true })).waitFor();
		assert.equal(await circle(page, 'yt-dlp'), '1');
		assert.equal(await circle(page, 'model'), '3');
		assert.deepEqual(binFiles(), ['deno', 'ffmpeg']);
		await page.screenshot({ path: artifactPath('setup-run-download-failed.png') });
	});

	it('tries every part with no host to reach and lists each failure in its own sentence', async () => {
		// A port nothing listens on: the machine is offline as far as setup can
		// tell. Port 1 is privileged and served by nothing here; a port let go
		// of by a probe could be taken meanwhile by another program's server.
		const closed = 1;
		const page = await setupPage({ port: closed });
		await downloadButton(page).click();
		await page.locator('.error-line').first().waitFor();
		const where = `couldn't connect to 127.0.0.1:${closed}`;
		assert.deepEqual(await failures(page), [
			`Couldn't download the video downloader (${where}). ${CHECK}`,
			`Couldn't download the video reader (${where}). ${CHECK}`,
			`Couldn't download the speech model (${where}). ${CHECK}`,
			`Couldn't download the YouTube helper (${where}). ${CHECK}`,
		]);
		await downloadButton(page).and(page.getByText('Download', { exact: true })).waitFor();
		for (const [key, number] of [['yt-dlp', '1'], ['ffmpeg', '2'], ['model', '3'], ['deno', '4']])
			assert.equal(await circle(page, key), number, key);
		await page.screenshot({ path: artifactPath('setup-run-offline.png') });
		await page.emulateMedia({ colorScheme: 'dark' });
		await page.setViewportSize({ width: 420, height: 900 });
		await page.screenshot({ path: artifactPath('setup-run-offline-dark-narrow.png'), fullPage: true });
	});

	it('says in a toast over the library that the optional helper was not installed, and Settings → Updates installs it, its runs shown across a close and reopen', async () => {
		const page = await setupPage();
		host.damage('/deno.zip');
		try {
			await downloadButton(page).click();
			// Everything needed is there, so the library opens; a toast says
			// that the helper is missing, and its action opens where it is
			// offered again.
			await page.getByRole('heading', { name: 'Your library is empty' }).waitFor();
			const toast = page.getByRole('alert');
			await toast.waitFor();
			assert.equal(
				(await toast.locator('.message').textContent()).trim(),
				"The YouTube helper wasn't installed.",
			);
		} finally {
			host.repair('/deno.zip');
		}
		assert.deepEqual(binFiles(), ['ffmpeg', 'yt-dlp']);
		await page.screenshot({ path: artifactPath('setup-run-helper-damaged.png') });

		// Settings → Updates offers the missing helper, with the same checked download.
		await page.getByRole('alert').getByRole('button', { name: 'Install…' }).click();
		const dialog = page.getByRole('dialog', { name: 'Settings' });
		const helper = dialog.locator('section.helper');
		await helper.getByRole('heading', { name: 'YouTube helper' }).waitFor();
		const held = host.hold('/deno.zip');
		await helper.getByRole('button', { name: 'Install YouTube helper' }).click();
		await held.reached;
		await helper.getByText('Downloading Deno 2.9.1').waitFor();
		await page.screenshot({ path: artifactPath('settings-updates-helper-installing.png') });
		// Closed and opened again meanwhile, the dialog still shows the install
		// going, and then how it ended.
		await page.keyboard.press('Escape');
		await dialog.waitFor({ state: 'detached' });
		await page.getByRole('button', { name: 'Settings' }).click();
		await helper.getByText('Downloading Deno 2.9.1').waitFor();
		assert.ok(await helper.getByRole('button', { name: 'Installing…' }).isDisabled());
		await page.screenshot({ path: artifactPath('settings-updates-helper-reopened.png') });
		held.release();
		await helper.getByText('The YouTube helper is installed and checked.').waitFor();
		assert.deepEqual(binFiles(), ['deno', 'ffmpeg', 'yt-dlp']);
		const status = await page.evaluate(() => window.__wrenquillClient.api.setupStatus());
		assert.equal(status.js_runtime, true);
		// The library stayed: the run from Settings never brought the setup page back.
		assert.equal(await page.getByRole('heading', { name: SETUP_HEADING }).count(), 0);
		assert.equal(await helper.getByRole('button', { name: 'Install YouTube helper' }).count(), 0);

		// So does the video downloader's update.
		const downloader = dialog.locator('section.downloader');
		const heldList = host.hold('/yt/SHA2-256SUMS');
		await downloader.getByRole('button', { name: 'Update video downloader' }).click();
		await heldList.reached;
		await page.keyboard.press('Escape');
		await dialog.waitFor({ state: 'detached' });
		await page.getByRole('button', { name: 'Settings' }).click();
		assert.ok(await downloader.getByRole('button', { name: 'Updating…' }).isDisabled());
		heldList.release();
		await downloader.getByText(/ is up to date · signature and SHA‑256 checked$/).waitFor();
		assert.ok(await downloader.getByRole('button', { name: 'Update video downloader' }).isEnabled());

		// The Updates page's failures are sentences of the same kind.
		host.damage(SIGNATURE);
		try {
			await downloader.getByRole('button', { name: 'Update video downloader' }).click();
			const unchecked = downloader.getByText(UNCHECKED, { exact: true });
			await unchecked.waitFor();
			assert.match(await unchecked.getAttribute('class'), /\berror-text\b/);
		} finally {
			host.repair(SIGNATURE);
		}
		host.refuse('/yt/SHA2-256SUMS');
		try {
			await dialog.getByRole('button', { name: 'Update video downloader' }).click();
			const failed = dialog.locator('section.downloader .error-text');
			await failed.waitFor();
			assert.equal(
				(await failed.textContent()).trim(),
				`Couldn't update the video downloader (127.0.0.1:${host.port} answered 404 Not Found). ${CHECK}`,
			);
		} finally {
			host.unrefuse('/yt/SHA2-256SUMS');
		}
		await dialog.getByRole('button', { name: 'Check for updates' }).click();
		const checkFailed = dialog.locator('section.app-updates .error-text');
		await checkFailed.waitFor();
		// Behind the test's dead proxy the product's file host can't be reached.
		assert.match((await checkFailed.textContent()).trim(), /^Couldn't check for updates \([^()]+\)\. Check the connection and try again\.$/);
		assert.doesNotMatch(await dialog.locator('section').first().textContent(), /GET|\/releases\//);
		await page.screenshot({ path: artifactPath('settings-updates-failures.png') });
		await page.emulateMedia({ colorScheme: 'dark' });
		await page.setViewportSize({ width: 480, height: 820 });
		await page.screenshot({ path: artifactPath('settings-updates-failures-dark-narrow.png') });
	});

	it('returns the page to its ready state when the run is cancelled, and runs again', async () => {
		const page = await setupPage();
		const held = host.hold('/ffmpeg.tar.xz');
		try {
			await downloadButton(page).click();
			await held.reached;
			const progress = row(page, 'ffmpeg').locator('.download');
			await progress.getByText('Downloading FFmpeg 9.0.1').waitFor();
			await progress.getByRole('button', { name: 'Cancel the download' }).click();
			// The program lets go of the held download.
			await held.closed;
			await downloadButton(page).and(page.getByText('Download', { exact: true })).waitFor();
		} finally {
			held.release();
		}
		assert.ok(await downloadButton(page).isEnabled());
		assert.ok(await page.getByRole('button', { name: 'Check again' }).isEnabled());
		// A cancel is no failure: no error line, no busy row.
		assert.equal(await page.locator('.error-line').count(), 0);
		assert.equal(await page.locator('.download').count(), 0);
		assert.equal(await circle(page, 'ffmpeg'), '2');
		assert.deepEqual(binFiles(), ['yt-dlp']);

		// The cancel does not stick to the next run.
		await downloadButton(page).click();
		await page.getByRole('heading', { name: 'Your library is empty' }).waitFor();
	});
});
