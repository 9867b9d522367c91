// The VOD view's player against the real program without a window, whose
// native player isn't there, so files play in the page's own video element
// over the media server. Files made by ffmpeg: a 60 s test pattern (VP9 and
// Opus in WebM, 25 frames a second), a frame counter like it whose pixels
// hold each frame's number, a sound-only Opus file and a video the browser
// can't decode; a stand-in worker "hears" a line every 10 s, which become
// the captions. Screenshots of each state go to the artifacts.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import {
	artifactPath,
	openBrowser,
	openPage,
	placeFfmpegStandIn,
	placeModel,
	placeYtDlp,
	programWithStandIn,
	startProgram,
	until,
} from './program.mjs';

const LINES = ['the harbour bell rings', 'ships come in at dawn', 'gulls circle the quay', 'nets dry on the wall', 'the tide turns', 'lamps along the pier'];

/** One worker line every 10 s, its words 0.9 s apart from half a second in,
 * so each caption shows for some seconds even on a busy machine. */
function workerOutput() {
	return LINES.map((text, i) => {
		const start = i * 10 + 0.5;
		const words = text.split(' ').map((word, w) => ({ start: start + w * 0.9, end: start + w * 0.9 + 0.5, text: word }));
		return JSON.stringify({ words, end: i * 10 + 9 });
	}).join('\n');
}

function ffmpeg(...args) {
	execFileSync('ffmpeg', ['-v', 'error', '-y', ...args]);
}

// A stand-in yt-dlp that describes any link as a video of a site without a
// player of its own.
const SITE_STAND_IN = `#!/usr/bin/env python3
import json, sys
url = sys.argv[-1]
sys.stdout.write(json.dumps({'extractor_key': 'Vimeo', 'id': url.rstrip('/').split('/')[-1], 'title': 'Harbour tour', 'duration': 600, 'webpage_url': url}))
`;

const row = (page, title) => page.locator('[aria-label="Library"] .vod-row', { hasText: title });
const video = (page) => page.locator('.stage video');

/** Adds files and waits until each is transcribed; answers their ids. */
async function addTranscribed(page, paths) {
	const added = await page.evaluate((paths) => window.__wrenquillClient.api.addFiles(paths), paths);
	assert.deepEqual(added.errors, []);
	const ids = added.vods.map((vod) => vod.id);
	await until('the transcriptions', () =>
		page.evaluate(async (ids) => {
			const vods = await window.__wrenquillClient.api.listVods();
			return ids.every((id) => vods.find((vod) => vod.id === id)?.status === 'done');
		}, ids),
	);
	return ids;
}

/** The frame counter's picture: its top half holds the frame's number in
 * eleven cells of 29 px from the left, lowest bit first, white for a one;
 * the bottom half writes it out for the eye. */
const COUNTER =
	"geq=lum='if(lt(Y,90)*lt(X,319),16+219*gt(bitand(N,pow(2,floor(X/29))),0),16)':cb=128:cr=128," +
	"drawtext=text='%{frame_num}':fontcolor=white:fontsize=60:x=(w-tw)/2:y=100";

/** What the screen shows: the frame number on the bar and the frame number
 * the picture holds, read from a screenshot of the video's box. */
async function onScreen(page) {
	const png = (await video(page).screenshot()).toString('base64');
	const picture = await page.evaluate(async (png) => {
		const image = new Image();
		image.src = `data:image/png;base64,${png}`;
		await image.decode();
		const canvas = document.createElement('canvas');
		canvas.width = image.width;
		canvas.height = image.height;
		const context = canvas.getContext('2d');
		context.drawImage(image, 0, 0);
		// The 320 x 180 picture is fitted into the box, centred.
		const scale = Math.min(image.width / 320, image.height / 180);
		const left = (image.width - 320 * scale) / 2;
		const top = (image.height - 180 * scale) / 2;
		let number = 0;
		for (let bit = 0; bit < 11; bit++) {
			const [red] = context.getImageData(Math.round(left + (bit * 29 + 14) * scale), Math.round(top + 45 * scale), 1, 1).data;
			if (red > 128) number |= 1 << bit;
		}
		return number;
	}, png);
	const time = page.locator('.bar .time');
	return {
		number: Number(await time.locator('.value .shown').first().textContent()),
		of: await time.locator('.of').textContent(),
		picture,
	};
}

/** Resolves once the page has drawn twice more. */
const drawn = (page) => page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));

/** The video element's time and state. */
const media = (page) =>
	video(page).evaluate((element) => ({
		time: element.currentTime,
		paused: element.paused,
		rate: element.playbackRate,
		volume: element.volume,
	}));

describe('the VOD view player', () => {
	let program;
	let browser;
	let folder;
	const files = {};
	before(async () => {
		folder = mkdtempSync(join(tmpdir(), 'wrenquill-player-'));
		files.pattern = join(folder, 'Test pattern.webm');
		ffmpeg('-f', 'lavfi', '-i', 'testsrc2=size=320x180:rate=25:duration=60', '-f', 'lavfi', '-i', 'sine=frequency=440:duration=60',
			'-c:v', 'libvpx-vp9', '-deadline', 'realtime', '-cpu-used', '8', '-b:v', '150k', '-g', '50', '-c:a', 'libopus', '-b:a', '32k', files.pattern);
		files.counter = join(folder, 'Frame counter.webm');
		ffmpeg('-f', 'lavfi', '-i', `color=black:size=320x180:rate=25:duration=60,format=yuv420p,${COUNTER}`, '-f', 'lavfi', '-i', 'sine=frequency=440:duration=60',
			'-c:v', 'libvpx-vp9', '-deadline', 'realtime', '-cpu-used', '8', '-b:v', '200k', '-g', '50', '-c:a', 'libopus', '-b:a', '32k', files.counter);
		files.sound = join(folder, 'Harbour radio.opus');
		ffmpeg('-f', 'lavfi', '-i', 'sine=frequency=300:duration=60', '-c:a', 'libopus', '-b:a', '24k', files.sound);
		files.unplayable = join(folder, 'Old tape.mkv');
		ffmpeg('-f', 'lavfi', '-i', 'testsrc=size=320x180:rate=25:duration=4', '-f', 'lavfi', '-i', 'sine=duration=4',
			'-c:v', 'mpeg2video', '-c:a', 'mp2', files.unplayable);
		program = await startProgram({
			program: programWithStandIn(folder, workerOutput()),
			prepare: ({ dataDir }) => {
				placeModel(dataDir);
				placeYtDlp(dataDir, SITE_STAND_IN);
				// While bin/slow exists, reading a file's streams takes seconds,
				// as it does on a busy machine.
				placeFfmpegStandIn(dataDir, `*" -hide_banner -nostdin -i "*)\n  if [ -e "$here/slow" ]; then sleep 3; fi;;\n`);
			},
		});
		browser = await openBrowser({ colorScheme: 'light' });
	});
	after(async () => {
		await browser?.close();
		await program?.stop();
		rmSync(folder, { recursive: true, force: true });
	});

	it('plays, pauses, steps a frame, shows captions and keeps the speed', async () => {
		const page = await openPage(browser, program, { width: 1280, height: 800 });
		await page.waitForFunction(() => !document.documentElement.classList.contains('starting'));
		await addTranscribed(page, [files.pattern]);

		await row(page, 'Test pattern').locator('.title').click();
		const poster = page.getByRole('button', { name: 'Play Test pattern' });
		await poster.waitFor();
		await page.locator('.stage[data-stage]').waitFor();
		await page.screenshot({ path: artifactPath('player-poster.png') });

		// A click plays: the time advances soon after it (typically well under
		// 1000 ms; the figure is printed, not held to a bound, since a loaded
		// machine stretches it).
		await page.evaluate(() => {
			document.addEventListener('click', () => (window.__clicked = performance.now()), { capture: true, once: true });
			const watch = () => {
				const element = document.querySelector('.stage video');
				if (element && element.currentTime > 0.02 && !element.paused) window.__advanced = performance.now();
				else requestAnimationFrame(watch);
			};
			requestAnimationFrame(watch);
		});
		await poster.click();
		await until('the time to advance', () => page.evaluate(() => window.__advanced !== undefined));
		const startedIn = await page.evaluate(() => window.__advanced - window.__clicked);
		console.log(`the time advanced ${Math.round(startedIn)} ms after the click`);

		// The player reads the paused time on the video's pause event, which
		// comes a task after the video reports itself paused: the frame is
		// read once that event is in and the page has drawn it.
		await page.evaluate(() =>
			document.querySelector('.stage video').addEventListener('pause', () => (window.__pausedEvent = true), { once: true }),
		);
		await page.getByRole('button', { name: 'Pause' }).click();
		await until('the pause', async () => (await media(page)).paused && (await page.evaluate(() => window.__pausedEvent === true)));
		await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));

		// Time by frame, then "." steps one frame on.
		await page.locator('.bar button.time').click();
		const frameShown = () => page.locator('.bar .time .value .shown').first().textContent().then(Number);
		const before = await frameShown();
		await page.keyboard.press('.');
		await until('a frame on', async () => (await frameShown()) === before + 1);
		await page.locator('.bar button.time').click();

		// A search hit plays from its time, and the caption of that time shows
		// over the picture. The page notes where the seek landed and every
		// caption it showed, so a busy machine can't make the test miss them.
		await page.evaluate(() => {
			window.__seekedAt = null;
			window.__captions = new Set();
			document.addEventListener('seeked', (event) => (window.__seekedAt ??= event.target.currentTime), true);
			const watch = () => {
				const caption = document.querySelector('.stage .caption');
				if (caption) window.__captions.add(caption.textContent);
				requestAnimationFrame(watch);
			};
			requestAnimationFrame(watch);
		});
		await page.getByRole('searchbox', { name: 'Search' }).pressSequentially('ships', { delay: 20 });
		const hit = page.locator('.hit').first();
		await hit.waitFor();
		await hit.click();
		await until('the seek to the hit', () => page.evaluate(() => window.__seekedAt !== null));
		const landed = await page.evaluate(() => window.__seekedAt);
		assert.ok(landed >= 10.5 && landed < 11, `the hit at 0:10.5 played from ${landed} s`);
		await until('playing from the hit', async () => !(await media(page)).paused);
		await until('the caption', () => page.evaluate(() => [...window.__captions].some((text) => text.includes('ships come in at dawn'))));
		const caption = page.locator('.stage .caption');
		await page.getByRole('button', { name: 'Pause' }).click();
		await page.keyboard.press('Escape');
		await video(page).evaluate((element) => (element.currentTime = 12));
		await until('the caption at 0:12', async () => (await caption.textContent().catch(() => '')).includes('ships come in at dawn'));
		await page.screenshot({ path: artifactPath('player-captions-light.png') });
		await page.emulateMedia({ colorScheme: 'dark' });
		await page.screenshot({ path: artifactPath('player-captions-dark.png') });
		await page.emulateMedia({ colorScheme: 'light' });

		// Full screen with its key: the panel covers the window, the caption larger; Escape comes back.
		await page.keyboard.press('f');
		await page.locator('.player-panel.fullscreen').waitFor();
		await page.screenshot({ path: artifactPath('player-fullscreen.png') });
		await page.keyboard.press('Escape');
		await page.locator('.player-panel.fullscreen').waitFor({ state: 'detached' });

		// Captions off and on again with their key.
		await page.keyboard.press('Shift+C');
		await caption.waitFor({ state: 'detached' });
		await page.keyboard.press('Shift+C');
		await caption.waitFor();

		// Mute, then a volume.
		await page.getByRole('button', { name: 'Mute' }).click();
		assert.equal((await media(page)).volume, 0);
		await page.getByRole('slider', { name: 'Volume' }).fill('0.5');
		assert.equal((await media(page)).volume, 0.5);
		await page.getByRole('button', { name: 'Mute' }).waitFor();

		// The speed cycles, and is kept through a reload.
		const speed = page.getByRole('button', { name: '1×' });
		await speed.click();
		await page.getByRole('button', { name: '1.25×' }).waitFor();
		assert.equal((await media(page)).rate, 1.25);
		await page.reload();
		await page.waitForFunction(() => !document.documentElement.classList.contains('starting'));
		await row(page, 'Test pattern').locator('.title').click();
		await page.getByRole('button', { name: 'Play Test pattern' }).click();
		await until('the kept speed', async () => (await media(page).catch(() => ({}))).rate === 1.25);
		// Held, the speed button opens its list; sliding to an entry and letting go picks it.
		const held = await page.getByRole('button', { name: '1.25×' }).boundingBox();
		await page.mouse.move(held.x + held.width / 2, held.y + held.height / 2);
		await page.mouse.down();
		const entry = page.getByRole('dialog', { name: 'Playback speed' }).getByRole('button', { name: '1.5×' });
		await entry.waitFor();
		const to = await entry.boundingBox();
		await page.mouse.move(to.x + to.width / 2, to.y + to.height / 2, { steps: 4 });
		await page.mouse.up();
		await page.getByRole('button', { name: '1.5×' }).waitFor();
		assert.equal((await media(page)).rate, 1.5);
		await page.close();
	});

	it('counts and steps frames at the file\'s rate, from the frame on screen, even while its rate is slow to come', async () => {
		const page = await openPage(browser, program, { width: 1280, height: 800 });
		await page.waitForFunction(() => !document.documentElement.classList.contains('starting'));
		await addTranscribed(page, [files.counter]);
		const slow = join(program.dataDir, 'bin', 'slow');
		writeFileSync(slow, '');
		try {
			await row(page, 'Frame counter').locator('.title').click();
			await page.locator('.bar button.time').click();
			await page.getByRole('button', { name: 'Play Frame counter' }).click();
			// Each round plays on, pauses, and steps a frame: right after a
			// pause the picture may still be one that was meant for a moment
			// later, and the frame rate may not have come yet.
			for (let round = 0; round < 4; round++) {
				const from = (await media(page).catch(() => ({ time: 0 }))).time;
				await until('playing on', async () => {
					const now = await media(page).catch(() => null);
					return now && !now.paused && now.time > from + 0.3;
				});
				await page.evaluate(() => {
					window.__paused = false;
					document.querySelector('.stage video').addEventListener('pause', () => (window.__paused = true), { once: true });
				});
				await page.getByRole('button', { name: 'Pause', exact: true }).click();
				await until('the pause', () =>
					video(page).evaluate((element) => window.__paused && element.paused && !element.seeking),
				);
				await drawn(page);
				const paused = await onScreen(page);
				assert.deepEqual(paused, { number: paused.picture, of: '/1500', picture: paused.picture }, `round ${round}: paused`);

				await video(page).evaluate((element) => {
					window.__seeked = false;
					element.addEventListener('seeked', () => (window.__seeked = true), { once: true });
				});
				await page.keyboard.press('.');
				await until('the step', () => video(page).evaluate((element) => window.__seeked && element.paused && !element.seeking));
				await drawn(page);
				const stepped = await onScreen(page);
				const next = paused.number + 1;
				assert.deepEqual(stepped, { number: next, of: '/1500', picture: next }, `round ${round}: a frame on from ${paused.number}`);
				if (round === 3) await page.screenshot({ path: artifactPath('player-frame-step.png') });
				else await page.getByRole('button', { name: 'Play', exact: true }).click();
			}
		} finally {
			rmSync(slow, { force: true });
		}
		await page.locator('.bar button.time').click();
		await page.close();
	});

	it('fits the bar into 440 px and plays a sound-only file with the caption under the bar', async () => {
		const page = await openPage(browser, program, { width: 480, height: 800 });
		await page.waitForFunction(() => !document.documentElement.classList.contains('starting'));
		await addTranscribed(page, [files.sound]);
		await row(page, 'Test pattern').locator('.title').click();
		await page.getByRole('button', { name: 'Play Test pattern' }).click();
		// The bar names its play button "Pause" once the file plays.
		await page.getByRole('button', { name: 'Pause', exact: true }).waitFor();
		await page.keyboard.press('Control+Shift+B');
		const controls = page.locator('.player-panel .controls');
		await until('a bar 440 px wide', async () => (await controls.evaluate((box) => box.clientWidth - 32)) <= 440);
		await page.locator('.player-panel').screenshot({ path: artifactPath('player-bar-440.png') });
		// The volume and the speed give way; play, the time, captions and full screen stay.
		assert.equal(await page.getByRole('slider', { name: 'Volume' }).isVisible(), false);
		for (const name of ['Pause', 'Captions', 'Full screen', 'Hide player'])
			assert.ok(await page.getByRole('button', { name, exact: true }).isVisible(), name);
		await page.keyboard.press('Control+Shift+B');

		// A sound-only file remembers where it was left.
		await page.setViewportSize({ width: 1280, height: 800 });
		await row(page, 'Harbour radio').locator('.title').click();
		await page.getByRole('button', { name: 'Play Harbour radio' }).click();
		await until('past 21 s', async () => {
			const { time } = await media(page);
			if (time < 20) await video(page).evaluate((element) => (element.currentTime = 20.5));
			return time > 21;
		});
		await page.getByRole('button', { name: 'Pause' }).click();
		await until('the pause', async () => (await media(page)).paused);
		// A loaded machine may play on a second or two before the pause lands.
		const left = Math.floor((await media(page)).time);
		await row(page, 'Test pattern').locator('.title').click();
		await row(page, 'Harbour radio').locator('.title').click();
		const again = page.getByRole('button', { name: 'Play Harbour radio' });
		const near = [left - 1, left, left + 1].map((second) => `0:${String(second).padStart(2, '0')}`).join('|');
		assert.match(await again.textContent(), new RegExp(`Play from (${near})$`));
		await page.screenshot({ path: artifactPath('player-sound-only-poster.png') });
		await again.click();
		await page.getByRole('button', { name: 'Pause' }).click();
		await video(page).evaluate((element) => (element.currentTime = 22));
		const under = page.locator('.caption.under');
		await until('the caption under the bar', async () => (await under.textContent().catch(() => '')).includes('gulls circle the quay'));
		const barBottom = (await page.locator('.player-panel .controls').boundingBox()).y;
		assert.ok((await under.boundingBox()).y > barBottom, 'the caption is under the bar');
		await page.screenshot({ path: artifactPath('player-sound-only.png') });
		await page.close();
	});

	it('shows the error note for a file the browser cannot play, and swaps player and transcript in a short window', async () => {
		const page = await openPage(browser, program, { width: 1280, height: 800 });
		await page.waitForFunction(() => !document.documentElement.classList.contains('starting'));
		await addTranscribed(page, [files.unplayable]);
		await row(page, 'Old tape').locator('.title').click();
		await page.getByRole('button', { name: 'Play Old tape' }).click();
		const note = page.locator('.error-note');
		await note.waitFor();
		assert.match(await note.textContent(), /This video's format can't be played here\.|This video couldn't be played\./);
		await page.getByRole('button', { name: 'Open it in your video player' }).waitFor();
		await page.screenshot({ path: artifactPath('player-error.png') });

		// Too short for the player and the transcript: the player takes the column until it is swapped.
		await row(page, 'Test pattern').locator('.title').click();
		await page.setViewportSize({ width: 1280, height: 560 });
		const swap = page.getByRole('button', { name: 'Show transcript and chat' });
		await swap.waitFor();
		assert.equal(await page.locator('#transcript').count(), 0);
		await swap.click();
		await page.locator('#transcript').waitFor();
		await page.getByRole('button', { name: 'Show player' }).click();
		await swap.waitFor();
		assert.equal(await page.locator('#transcript').count(), 0);
		await page.screenshot({ path: artifactPath('player-short.png') });
		await page.close();
	});

	it("offers to download the video of a site without a player, asking first", async () => {
		const page = await openPage(browser, program, { width: 1280, height: 800 });
		await page.waitForFunction(() => !document.documentElement.classList.contains('starting'));
		const box = page.getByRole('textbox', { name: 'VOD link' });
		await box.fill('https://151.101.2.1/videos/tour');
		await box.press('Enter');
		await row(page, 'Harbour tour').locator('.title').click({ timeout: 120_000 });
		await page.getByText('Press Play to download the video and watch it here.').waitFor();
		await page.getByRole('button', { name: 'Download Harbour tour' }).click();
		const ask = page.getByRole('dialog', { name: 'Before downloading the video' });
		await ask.waitFor();
		assert.match(await ask.textContent(), /151\.101\.2\.1 has no player Wrenquill can show\./);
		await page.screenshot({ path: artifactPath('player-download-ask.png') });
		await ask.getByRole('button', { name: 'Cancel' }).click();
		await ask.waitFor({ state: 'detached' });
		assert.deepEqual(await page.evaluate(() => window.__wrenquillClient.api.videoDownloads()), []);
		await page.close();
	});
});
