// A library of a dozen VODs in the states a user meets, against the real
// program without a window: transcribed, transcribing at 50%, waiting behind
// it, failed with the worker's error, paused, partly transcribed, not
// transcribed, a local video with its picture, and site VODs added by link
// (one downloading its audio, one keeping its video). The stand-in worker is
// stepped through by the test and the stand-in yt-dlp describes any link as a
// Twitch VOD and never finishes a download, so every state holds still.
// Screenshots in light and dark, to be looked at.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { basename, join } from 'node:path';
import { artifactPath, openBrowser, openPage, pageApi, placeModel, placeYtDlp, startProgram, until } from './program.mjs';
import { SECONDS, gatedWorker } from './gatedWorker.mjs';

const YT_DLP = `#!/usr/bin/env python3
import json, sys, time
if '-J' not in sys.argv:
    time.sleep(3600)
    sys.exit(1)
url = sys.argv[-1]
number = url.rstrip('/').split('/')[-1]
sys.stdout.write(json.dumps({
    'extractor_key': 'TwitchVod', 'id': 'v' + number, 'title': 'Stream ' + number,
    'duration': 3600, 'webpage_url': url, 'uploader': 'Harbourmaster', 'uploader_id': 'harbourmaster'
}))
`;

describe('a library of a dozen VODs', () => {
	let program;
	let browser;
	let folder;
	let worker;
	before(async () => {
		folder = mkdtempSync(join(tmpdir(), 'wrenquill-states-'));
		worker = gatedWorker(folder);
		program = await startProgram({
			program: worker.program,
			prepare: ({ dataDir }) => {
				placeModel(dataDir);
				placeYtDlp(dataDir, YT_DLP);
			},
		});
		browser = await openBrowser({ colorScheme: 'light' });
	});
	after(async () => {
		await browser?.close();
		await program?.stop();
		rmSync(folder, { recursive: true, force: true });
	});

	it('shows each state in its row, in light and dark', async () => {
		const page = await openPage(browser, program, { width: 1280, height: 1100 });
		await page.waitForFunction(() => !document.documentElement.classList.contains('starting'));
		const api = pageApi(page);
		const vodOf = async (id) => (await api('listVods')).find((vod) => vod.id === id);
		const reaches = async (id, test, what) => {
			let last;
			try {
				await until(what, async () => test((last = await vodOf(id))), 60_000);
			} catch (error) {
				throw new Error(`${error.message}: VOD ${id} is ${JSON.stringify(last)}`);
			}
		};
		const file = (title, { video = false } = {}) => {
			const path = join(folder, `${title}.${video ? 'mp4' : 'wav'}`);
			const sources = video
				? ['-f', 'lavfi', '-i', `testsrc=d=${SECONDS}:s=320x180:r=10`, '-f', 'lavfi', '-i', `sine=d=${SECONDS}`, '-shortest']
				: ['-f', 'lavfi', '-i', `sine=frequency=300:duration=${SECONDS}`, '-ar', '8000'];
			execFileSync('ffmpeg', ['-v', 'error', ...sources, path]);
			return path;
		};
		const list = page.getByRole('listbox', { name: 'Library' });
		const row = (title) => list.getByRole('option').filter({ hasText: title });
		// The progress the page has heard of: the library's own figure moves
		// only with the stretch's status.
		const halfDone = (path) =>
			row(basename(path).replace(/\.wav$/, ''))
				.getByRole('progressbar')
				.and(page.locator('[aria-valuenow="50"]'))
				.waitFor({ timeout: 60_000 });
		const addFile = async (path) => {
			const added = await api('addFiles', [path]);
			assert.deepEqual(added.errors, []);
			return added.vods[0].id;
		};

		// One at a time through the one transcription thread, the held one last.
		for (const [title, options] of [['Quay morning', {}], ['Test pattern', { video: true }], ['Evening shanty', {}]]) {
			const path = file(title, options);
			worker.open(path, 4);
			await reaches(await addFile(path), (vod) => vod.status === 'done', 'transcribed');
		}
		await reaches(await addFile(file('Broken tape')), (vod) => vod.status === 'error', 'failed');
		const partly = file("The lighthouse keeper's long evening talk about fog, ferries and the weather");
		worker.open(partly, 2);
		const partlyId = await addFile(partly);
		await halfDone(partly);
		await api('cancelVod', partlyId);
		await reaches(partlyId, (vod) => vod.status === 'none' && vod.transcribed === 'some', 'partly transcribed');

		const held = file('Harbour briefing');
		worker.open(held, 2);
		await addFile(held);
		await halfDone(held);
		const waiting = await addFile(file('Night ferry'));
		const paused = await addFile(file('Tide table'));
		await api('pauseVod', paused);
		const untouched = await addFile(file('Pier notes'));
		await api('cancelVod', untouched);
		await reaches(waiting, (vod) => vod.status === 'ready', 'waiting');
		await reaches(paused, (vod) => vod.status === 'paused', 'paused');
		await reaches(untouched, (vod) => vod.status === 'none', 'untouched');

		// Site VODs last: their downloads hold the download thread.
		const linked = async (number) => (await api('addVod', `https://151.101.2.1/videos/${number}`)).vod.id;
		const downloading = await linked(5001);
		await reaches(downloading, (vod) => vod.status === 'downloading', 'downloading');
		const keeping = await linked(5002);
		await api('keepVideo', keeping, null);
		const site = await linked(5003);
		await api('cancelVod', site);
		await reaches(site, (vod) => vod.status === 'none', 'untouched');

		assert.equal((await api('listVods')).length, 12);
		// The list builds only the rows near its view: scroll until the row is built.
		const reach = async (title) => {
			for (let top = 0; (await row(title).count()) === 0; top += 200) {
				if (top > 5000) throw new Error(`no row for ${title}`);
				await list.evaluate((node, top) => node.scrollTo(0, top), top);
				await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
			}
			await row(title).scrollIntoViewIfNeeded();
			return row(title);
		};
		await row('Stream 5002').getByRole('button', { name: 'Stop downloading the video' }).waitFor();

		const lines = {
			'Quay morning': null,
			'Broken tape': /^Failed/,
			'Harbour briefing': /^Transcribing 50%/,
			'Night ferry': /^Waiting to transcribe/,
			'Tide table': /^Paused/,
			'Pier notes': /^Not transcribed$/,
			"The lighthouse keeper's": /^Transcribed 0:\d\d of 0:40$/,
			'Stream 5001': /^Downloading/,
			'Stream 5003': /^Not transcribed$/,
		};
		for (const [title, line] of Object.entries(lines)) {
			const status = (await reach(title)).locator('.status .line');
			if (line === null) {
				assert.equal(await status.count(), 0, title);
				continue;
			}
			// A row built as the list scrolls hears the progress a moment later.
			let text = '';
			await until(title, async () => line.test((text = (await status.first().textContent()).trim())), 30_000).catch(
				() => {},
			);
			assert.match(text, line, title);
		}
		assert.match(await (await reach('Broken tape')).locator('.note.failed').textContent(), /The stand-in couldn't read Broken tape\.wav\./);
		await (await reach('Test pattern')).locator('.thumb img').waitFor();
		assert.match(await (await reach('Stream 5001')).locator('.meta').textContent(), /^Twitch\s·\sHarbourmaster/);

		// The top of the list and its end, in both schemes.
		await page.mouse.move(1000, 1000);
		for (const scheme of ['light', 'dark']) {
			await page.emulateMedia({ colorScheme: scheme });
			await reach('Stream 5003');
			await page.screenshot({ path: artifactPath(`library-dozen-${scheme}.png`) });
			await reach('Quay morning');
			await page.screenshot({ path: artifactPath(`library-dozen-${scheme}-end.png`) });
		}
	});
});
