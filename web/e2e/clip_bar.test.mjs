// The clip bar against the real program without a window: a test pattern
// with espeak-ng speech over it, transcribed by the tiny model, is opened;
// two transcript lines are selected and C makes a clip whose pill goes from
// making to ready; it is renamed, shown in the file manager (the scripted
// opener notes the path) and deleted; a clip whose cut fails shows why. The
// library's bin folder holds a stand-in FFmpeg that holds each cut until the
// test lets it go, so the making state can be looked at, and fails cuts on
// request. A clip opened in the editor while it is made follows it there.
// Twelve clips overflow a narrow bar, whose scroll bar keeps clear of the
// pills. A double-click whose second click lands on what took the first
// one's place (the next pill's trash or name, the trash beside a Retry)
// acts once. A pill under the pointer lights its stretch on the timeline
// only while its clip is there. Split then Clip typed at once, while the
// program is held stopped between the keys, clips the stretch the split
// made, which ffprobe reads back. At the very end of a VOD whose sound
// outlasts its last frame, the seek keys stop at the end and Clip refuses
// the sliver after a cut there. Screenshots in light and dark go to the
// artifacts.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { copyFileSync, existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { artifactPath, openBrowser, openPage, placeGatedFfmpeg, startProgram, until } from './program.mjs';
import { placeTinyModel } from './speechModel.mjs';

// Each word ends a sentence, so every three make a transcript line.
const WORD = 'lanternfish.';

describe('the clip bar', () => {
	let program;
	let browser;
	let folder;
	let bin;
	let dialogs;
	let video;
	before(async () => {
		folder = mkdtempSync(join(tmpdir(), 'wrenquill-clips-'));
		dialogs = join(folder, 'dialogs');
		mkdirSync(dialogs);
		writeFileSync(join(dialogs, 'answers.json'), '{}');
		// Three sentences two seconds apart: the transcript's lines.
		const sentences = ['The harbour bell rings at dawn.', 'Ships come in with the tide.', 'Gulls circle over the quay.'];
		const parts = sentences.map((text, i) => {
			const part = join(folder, `part${i}.wav`);
			execFileSync('espeak-ng', ['-w', part, text]);
			return part;
		});
		const speech = join(folder, 'speech.wav');
		execFileSync('ffmpeg', [
			'-v', 'error', '-y', '-i', parts[0], '-i', parts[1], '-i', parts[2], '-filter_complex',
			'[0]apad=pad_dur=2[a];[1]apad=pad_dur=2[b];[a][b][2]concat=n=3:v=0:a=1', speech,
		]);
		video = join(folder, 'Harbour talk.webm');
		execFileSync('ffmpeg', [
			'-v', 'error', '-y', '-f', 'lavfi', '-i', 'testsrc2=size=640x360:rate=30', '-i', speech,
			'-shortest', '-c:v', 'libvpx-vp9', '-deadline', 'realtime', '-cpu-used', '8', '-b:v', '400k',
			'-c:a', 'libopus', video,
		]);
		program = await startProgram({
			prepare: ({ dataDir }) => {
				placeTinyModel(dataDir, WORD);
				bin = placeGatedFfmpeg(dataDir);
			},
			env: { WRENQUILL_TEST_DIALOGS: dialogs },
		});
		// With the scroll bars a headless browser leaves out by default, as the
		// program's window shows them: the bar's own takes a room under the pills.
		browser = await openBrowser({ colorScheme: 'light', ignoreDefaultArgs: ['--hide-scrollbars'] });
	});
	after(async () => {
		await browser?.close();
		await program?.stop();
		rmSync(folder, { recursive: true, force: true });
	});

	/** A page with a copy of the video added as `title`, its row clicked;
	 * clips are cut at once. */
	async function openedCopy(title) {
		writeFileSync(join(bin, 'go'), '');
		const page = await openPage(browser, program, { width: 1280, height: 860 });
		await page.waitForFunction(() => !document.documentElement.classList.contains('starting'));
		const api = (name, ...args) => page.evaluate(([name, args]) => window.__wrenquillClient.api[name](...args), [name, args]);
		const copy = join(folder, `${title}.webm`);
		copyFileSync(video, copy);
		const added = await api('addFiles', [copy]);
		assert.deepEqual(added.errors, []);
		await page.locator('[aria-label="Library"] .vod-row', { hasText: title }).click();
		return { page, api, id: added.vods[0].id };
	}

	it('makes a clip of two transcript lines and renames, shows and deletes it', async () => {
		const page = await openPage(browser, program, { width: 1280, height: 860 });
		await page.waitForFunction(() => !document.documentElement.classList.contains('starting'));
		const added = await page.evaluate((path) => window.__wrenquillClient.api.addFiles([path]), video);
		assert.deepEqual(added.errors, []);
		const id = added.vods[0].id;
		await until('the transcription', () =>
			page.evaluate(async (id) => (await window.__wrenquillClient.api.listVods()).find((v) => v.id === id)?.status === 'done', id),
		);
		await page.locator('[aria-label="Library"] .vod-row', { hasText: 'Harbour talk' }).click();
		const bar = page.getByRole('group', { name: 'Clips' });
		await page.locator('.stage').waitFor();
		assert.equal(await bar.count(), 0, 'an empty bar takes no room');

		// Two lines picked by Shift-clicks, then the Clip key.
		const lines = page.locator('button.line');
		await until('two transcript lines', async () => (await lines.count()) >= 2);
		await lines.nth(0).click({ modifiers: ['Shift'] });
		await lines.nth(1).click({ modifiers: ['Shift'] });
		await page.keyboard.press('c');

		const pill = bar.locator('.chip');
		await pill.and(page.locator('.cutting')).waitFor();
		await until('the cut to hold', () => existsSync(join(bin, 'holding')));
		await page.mouse.move(0, 0);
		await page.screenshot({ path: artifactPath('clip-bar-making-light.png') });
		await page.emulateMedia({ colorScheme: 'dark' });
		await page.screenshot({ path: artifactPath('clip-bar-making-dark.png') });
		await page.emulateMedia({ colorScheme: 'light' });
		writeFileSync(join(bin, 'go'), '');
		await pill.and(page.locator('.ready')).waitFor({ timeout: 120_000 });
		const [clip] = await page.evaluate((id) => window.__wrenquillClient.api.listClips(id), id);
		assert.equal(clip.status, 'ready');
		assert.ok(clip.end - clip.start > 0.3, `a clip of the two lines, not ${clip.start}–${clip.end}`);
		assert.ok(existsSync(clip.file_path));
		assert.match(await pill.getAttribute('title'), /^\d+:\d\d–\d+:\d\d · lanternfish\. lanternfish\./);

		// F2 on its name renames it.
		await pill.locator('.name').focus();
		await page.keyboard.press('F2');
		const field = pill.getByRole('textbox', { name: 'Clip name' });
		await field.fill('Bell at dawn');
		await field.press('Enter');
		await pill.locator('.name', { hasText: 'Bell at dawn' }).waitFor();
		await page.screenshot({ path: artifactPath('clip-bar-ready-light.png') });
		await page.emulateMedia({ colorScheme: 'dark' });
		await page.screenshot({ path: artifactPath('clip-bar-ready-dark.png') });
		await page.emulateMedia({ colorScheme: 'light' });

		// Show in folder hands out a named file in the clip's folder.
		await pill.getByRole('button', { name: 'Show in folder' }).click();
		const opened = await until('the opener', () => {
			const asked = join(dialogs, 'asked.jsonl');
			if (!existsSync(asked)) return null;
			return readFileSync(asked, 'utf8').trim().split('\n').map((line) => JSON.parse(line)).find((entry) => entry.opener === 'reveal');
		});
		assert.match(opened.path, new RegExp(`/clips/${clip.id}/Harbour talk 00h00m0\\d\\.\\d{3}s-00h00m\\d\\d\\.\\d{3}s\\.mp4$`));
		assert.ok(existsSync(opened.path));

		// Deleting takes the pill and the file away.
		await pill.getByRole('button', { name: 'Delete clip' }).click();
		await pill.waitFor({ state: 'detached' });
		await until('the file to go', () => !existsSync(clip.file_path));
		assert.deepEqual(await page.evaluate((id) => window.__wrenquillClient.api.listClips(id), id), []);
		assert.ok(existsSync(opened.path), 'a copy handed out stays');

		// A cut that fails: the pill says why.
		writeFileSync(join(bin, 'fail'), '');
		const last = lines.nth((await lines.count()) - 1);
		await last.click();
		await last.click({ modifiers: ['Shift'] });
		await page.keyboard.press('c');
		const failed = bar.locator('.chip.error');
		await failed.waitFor({ timeout: 120_000 });
		assert.match(
			await failed.getAttribute('title'),
			/· Couldn't make this clip: ffmpeg couldn't make the clip: the stand-in refuses to cut\. Retry makes it again\. · double-click to open it in the editor$/,
		);
		await page.screenshot({ path: artifactPath('clip-bar-error-light.png') });
		await page.emulateMedia({ colorScheme: 'dark' });
		await page.screenshot({ path: artifactPath('clip-bar-error-dark.png') });
	});
	// A clip opened in the editor while it is being made follows it there as
	// on the bar: made, it shows its file; stopped there, it says so; made
	// again (as the bar's Clip key does), it shows the making again.
	it('keeps a clip opened in its editor in step with its making: made, stopped there, made again', async () => {
		for (const name of ['go', 'fail', 'holding']) rmSync(join(bin, name), { force: true });
		const page = await openPage(browser, program, { width: 1280, height: 860 });
		await page.waitForFunction(() => !document.documentElement.classList.contains('starting'));
		const copy = join(folder, 'Harbour clips.webm');
		copyFileSync(video, copy);
		const added = await page.evaluate((path) => window.__wrenquillClient.api.addFiles([path]), copy);
		assert.deepEqual(added.errors, []);
		const id = added.vods[0].id;
		await page.locator('[aria-label="Library"] .vod-row', { hasText: 'Harbour clips' }).click();
		await page.locator('.stage').waitFor();
		const bar = page.getByRole('group', { name: 'Clips' });
		const view = page.locator('.edit-view');
		const head = view.locator('.edit-head');
		const making = head.locator('.rendering');
		const stop = head.getByRole('button', { name: 'Stop' });
		const made = head.getByRole('button', { name: 'Rendered' });
		const shots = async (name) => {
			await page.mouse.move(0, 0);
			await page.screenshot({ path: artifactPath(`clip-editor-${name}-light.png`) });
			await page.emulateMedia({ colorScheme: 'dark' });
			await page.screenshot({ path: artifactPath(`clip-editor-${name}-dark.png`) });
			await page.emulateMedia({ colorScheme: 'light' });
		};
		/** A clip of the range, its cut held, opened in the editor from its pill. */
		const openWhileMade = async (start, end) => {
			const clip = await page.evaluate(([id, start, end]) => window.__wrenquillClient.api.addClip(id, start, end, true), [id, start, end]);
			const pill = bar.locator(`[data-clip-id="${clip.id}"]`);
			await pill.and(page.locator('.cutting')).waitFor();
			await pill.locator('.name').dblclick();
			await making.waitFor();
			await stop.waitFor();
			await until('the cut to hold', () => existsSync(join(bin, 'holding')));
			return clip;
		};

		// Made while the editor shows it: its file, and no making left.
		await openWhileMade(0.5, 2.5);
		await shots('making');
		writeFileSync(join(bin, 'go'), '');
		await made.waitFor({ timeout: 120_000 });
		assert.equal(await making.count(), 0);
		assert.equal(await stop.count(), 0);
		await shots('made');

		// Stopped in the editor: the making goes and the editor says why.
		rmSync(join(bin, 'go'));
		await view.locator('.crumb').click();
		await page.locator('.vod-view').waitFor();
		const stopped = await openWhileMade(3, 5);
		await stop.click();
		await making.waitFor({ state: 'detached' });
		assert.equal(await stop.count(), 0);
		const failure = view.locator('.context', { hasText: "Couldn't make this clip: " });
		await failure.waitFor();
		const [clipNow] = (await page.evaluate((id) => window.__wrenquillClient.api.listClips(id), id)).filter((c) => c.id === stopped.id);
		assert.equal(clipNow.status, 'error');
		assert.equal(await failure.textContent(), `Couldn't make this clip: ${clipNow.error}`);
		await shots('stopped');

		// Made again, as the bar's Clip key does for its stretch: the making
		// shows again, and then its file.
		rmSync(join(bin, 'holding'), { force: true });
		await page.evaluate(([id, start, end]) => window.__wrenquillClient.api.addClip(id, start, end, true), [id, stopped.start, stopped.end]);
		await making.waitFor();
		await stop.waitFor();
		assert.equal(await failure.count(), 0);
		await until('the cut to hold', () => existsSync(join(bin, 'holding')));
		writeFileSync(join(bin, 'go'), '');
		await made.waitFor({ timeout: 120_000 });
		await page.close();
	});
	// Far more clips than a narrow bar shows: the bar scrolls under a scroll
	// bar of its own below the pills, and a click at the middle of a pill's
	// name, play, folder or trash button does what it says.
	it('scrolls twelve clips along a narrow bar under a scroll bar that leaves the pills their clicks', async () => {
		writeFileSync(join(bin, 'go'), '');
		rmSync(join(bin, 'fail'), { force: true });
		const page = await openPage(browser, program, { width: 900, height: 760 });
		await page.waitForFunction(() => !document.documentElement.classList.contains('starting'));
		const copy = join(folder, 'Harbour many clips.webm');
		copyFileSync(video, copy);
		const api = (name, ...args) => page.evaluate(([name, args]) => window.__wrenquillClient.api[name](...args), [name, args]);
		const added = await api('addFiles', [copy]);
		assert.deepEqual(added.errors, []);
		const id = added.vods[0].id;
		const ranges = Array.from({ length: 12 }, (_, k) => [0.4 + 0.6 * k, 0.8 + 0.6 * k]);
		const clips = await api('addClips', id, ranges);
		for (const [k, clip] of clips.entries()) await api('renameClip', clip.id, `The bell rings over the harbour, take ${k + 1}`);
		await page.locator('[aria-label="Library"] .vod-row', { hasText: 'Harbour many clips' }).click();
		const bar = page.getByRole('group', { name: 'Clips' });
		const pills = bar.locator('.chip');
		await until('twelve made clips', async () => (await pills.and(page.locator('.ready')).count()) === 12);

		// The bar overflows, and its scroll bar lies under every pill, not over one.
		const room = await bar.evaluate((element) => {
			const box = element.getBoundingClientRect();
			const inside = box.top + element.clientTop + element.clientHeight;
			const lowest = Math.max(...[...element.querySelectorAll('.chip')].map((pill) => pill.getBoundingClientRect().bottom));
			return { overflows: element.scrollWidth > element.clientWidth, scrollBar: element.offsetHeight - element.clientHeight - element.clientTop, inside, lowest };
		});
		assert.ok(room.overflows, 'twelve clips overflow the bar');
		assert.ok(room.scrollBar >= 8, `a scroll bar of ${room.scrollBar} px`);
		assert.ok(room.lowest <= room.inside, `the pills reach ${room.lowest}, the scroll bar starts at ${room.inside}`);
		await page.mouse.move(0, 0);
		await page.screenshot({ path: artifactPath('clip-bar-overflowing-narrow-light.png') });
		await page.emulateMedia({ colorScheme: 'dark' });
		await page.screenshot({ path: artifactPath('clip-bar-overflowing-narrow-dark.png') });
		await page.emulateMedia({ colorScheme: 'light' });

		/** The middle of a control of the pill of clip `clipId`, scrolled into view by the wheel over the bar. */
		const middleOf = async (clipId, control) => {
			const pill = bar.locator(`[data-clip-id="${clipId}"]`);
			const barBox = await bar.boundingBox();
			for (let turn = 0; turn < 40; turn++) {
				const box = await pill.boundingBox();
				if (box.x >= barBox.x && box.x + box.width <= barBox.x + barBox.width) break;
				await page.mouse.move(barBox.x + barBox.width / 2, barBox.y + 10);
				await page.mouse.wheel(0, box.x < barBox.x ? -120 : 120);
			}
			const box = await pill.locator(control).boundingBox();
			return { x: box.x + box.width / 2, y: box.y + box.height / 2 };
		};
		const click = async ({ x, y }) => page.mouse.click(x, y);
		const revealed = () => {
			const asked = join(dialogs, 'asked.jsonl');
			return existsSync(asked) ? readFileSync(asked, 'utf8').trim().split('\n').map((line) => JSON.parse(line)).filter((entry) => entry.opener === 'reveal').length : 0;
		};
		// The times the player is heard at while it plays, kept as they come:
		// a clip plays on for only a second or so past its start, which a look
		// every quarter second may miss on a busy machine.
		await page.evaluate(() => {
			window.__playedAt = [];
			const note = (event) => !event.target.paused && window.__playedAt.push(event.target.currentTime);
			for (const name of ['playing', 'timeupdate']) document.addEventListener(name, note, true);
		});
		for (const [k, clip] of clips.entries()) {
			const pill = bar.locator(`[data-clip-id="${clip.id}"]`);
			await page.evaluate(() => (window.__playedAt = []));
			await click(await middleOf(clip.id, 'button.play'));
			await until(`clip ${k + 1} playing from its start`, async () =>
				page.evaluate((start) => window.__playedAt.some((at) => at >= start - 0.05 && at < start + 1), clip.start),
			);
			const before = revealed();
			await click(await middleOf(clip.id, 'button[title="Show in folder"]'));
			await until(`clip ${k + 1} shown in its folder`, async () => revealed() === before + 1);
			await click(await middleOf(clip.id, '.name'));
			await pill.and(page.locator('[aria-selected="true"]')).waitFor();
			// Gone with its toast: by Delete after the click on its name, or its trash button.
			if (k % 2 === 0) await page.keyboard.press('Delete');
			else await click(await middleOf(clip.id, 'button[title="Delete clip"]'));
			await pill.waitFor({ state: 'detached' });
			await page.locator('.toast', { hasText: '1 clip deleted' }).waitFor();
			if (k === 5) {
				await page.setViewportSize({ width: 1500, height: 860 });
				await page.mouse.move(0, 0);
				await page.screenshot({ path: artifactPath('clip-bar-overflowing-wide-light.png') });
				await page.emulateMedia({ colorScheme: 'dark' });
				await page.screenshot({ path: artifactPath('clip-bar-overflowing-wide-dark.png') });
				await page.emulateMedia({ colorScheme: 'light' });
				await page.setViewportSize({ width: 900, height: 760 });
			}
		}
		assert.deepEqual(await api('listClips', id), []);
		await page.close();
	});
	// The second click of a double-click lands on whatever took the place of
	// the control the first one acted on: the next pill's trash or name once
	// the first pill has gone, the pill's own trash once Retry has set it
	// making. Only the first click acts.
	it('acts once for a double-click whose second click lands on what came under the pointer', async () => {
		for (const name of ['fail', 'holding']) rmSync(join(bin, name), { force: true });
		writeFileSync(join(bin, 'go'), '');
		const page = await openPage(browser, program, { width: 1280, height: 860 });
		await page.waitForFunction(() => !document.documentElement.classList.contains('starting'));
		const api = (name, ...args) => page.evaluate(([name, args]) => window.__wrenquillClient.api[name](...args), [name, args]);
		const bar = page.getByRole('group', { name: 'Clips' });
		const cases = [
			{ titles: ['Take one', 'Take two'], first: 'Delete clip', lands: 'Delete clip' },
			{ titles: ['Bell', 'The bell rings over the harbour at dawn, the second take'], first: 'Delete clip', lands: 'name' },
			{ titles: ['Gulls'], fails: true, first: 'Retry', lands: 'Delete clip' },
		];
		for (const [k, { titles, fails, first, lands }] of cases.entries()) {
			const copy = join(folder, `Harbour twice ${k + 1}.webm`);
			copyFileSync(video, copy);
			const added = await api('addFiles', [copy]);
			assert.deepEqual(added.errors, []);
			const id = added.vods[0].id;
			if (fails) writeFileSync(join(bin, 'fail'), '');
			const clips = await api('addClips', id, titles.map((_, t) => [0.4 + t, 1.2 + t]));
			for (const [t, clip] of clips.entries()) await api('renameClip', clip.id, titles[t]);
			await page.locator('[aria-label="Library"] .vod-row', { hasText: `Harbour twice ${k + 1}` }).click();
			const pill = (clip) => bar.locator(`[data-clip-id="${clip.id}"]`);
			for (const clip of clips) await pill(clip).and(page.locator(fails ? '.error' : '.ready')).waitFor();
			if (fails) rmSync(join(bin, 'fail'));
			const control = (clip, name) => (name === 'name' ? pill(clip).locator('.name') : pill(clip).getByRole('button', { name }));
			const box = await control(clips[0], first).boundingBox();
			const [x, y] = [box.x + box.width / 2, box.y + box.height / 2];
			await page.mouse.move(x, y);
			await page.mouse.down({ clickCount: 1 });
			await page.mouse.up({ clickCount: 1 });
			// What the first click did has shown before the second comes.
			const under = fails ? clips[0] : clips[1];
			if (fails) await pill(clips[0]).and(page.locator('.ready')).waitFor();
			else await pill(clips[0]).waitFor({ state: 'detached' });
			const landed = await control(under, lands).evaluate((element, [x, y]) => element.contains(document.elementFromPoint(x, y)), [x, y]);
			assert.ok(landed, `case ${k + 1}: the second click lands on ${lands}`);
			await page.mouse.down({ clickCount: 2 });
			await page.mouse.up({ clickCount: 2 });
			// Whatever the clicks asked of the program has been answered.
			await until('the page to settle', () => page.evaluate(() => globalThis.__wrenquillCallsWaiting().length === 0));
			assert.equal(await page.locator('.edit-view').count(), 0, `case ${k + 1}: no clip opened in the editor`);
			const left = (await api('listClips', id)).map((clip) => clip.title);
			assert.deepEqual(left, fails ? titles : titles.slice(1), `case ${k + 1}: the clips left`);
			await api('deleteClips', [under.id]);
			await pill(under).waitFor({ state: 'detached' });
		}
		await page.close();
	});
	// The pill under the pointer lights its stretch on the timeline; a clip
	// that goes while the pointer rests on its pill (taken back by Ctrl+Z, or
	// deleted in another window) takes the light with it.
	it("lights a hovered pill's stretch on the timeline only while its clip is there", async () => {
		const { page, api, id } = await openedCopy('Harbour lit');
		await page.locator('.stage').waitFor();
		const bar = page.getByRole('group', { name: 'Clips' });
		const lit = page.locator('.timeline .range');
		const goes = { 'Ctrl+Z': () => page.keyboard.press('Control+z'), 'another window': (clip) => api('deleteClips', [clip.id]) };
		for (const [way, take] of Object.entries(goes)) {
			const clip = await api('addClip', id, 3, 6, true);
			const pill = bar.locator(`[data-clip-id="${clip.id}"]`);
			await pill.and(page.locator('.ready')).waitFor();
			await pill.locator('.time').hover();
			await lit.waitFor();
			await take(clip);
			await pill.waitFor({ state: 'detached' });
			// The pointer goes on down to the transcript.
			await page.mouse.move(800, 760, { steps: 4 });
			await page.screenshot({ path: artifactPath(`clip-bar-gone-unlit-${way === 'Ctrl+Z' ? 'undone' : 'elsewhere'}.png`) });
			assert.equal(await lit.count(), 0, `gone by ${way}: nothing lit on the timeline`);
		}
		await page.close();
	});
	it("takes a clip off its VOD's bar once its only piece is removed in the editor", async () => {
		const { page, api, id } = await openedCopy('Harbour emptied');
		await page.locator('.stage').waitFor();
		const bar = page.getByRole('group', { name: 'Clips' });
		const clip = await api('addClip', id, 3, 6, true);
		const pill = bar.locator(`[data-clip-id="${clip.id}"]`);
		await pill.and(page.locator('.ready')).waitFor();
		await pill.locator('.name').dblclick();
		const view = page.locator('.edit-view');
		await view.getByRole('textbox', { name: 'Clip name' }).waitFor();
		await page.mouse.move(0, 0);
		await page.keyboard.press('Delete');
		await page.getByText('Piece removed').waitFor();
		await view.getByRole('navigation', { name: 'Where it comes from' }).getByRole('button', { name: /· clip bar/ }).click();
		await page.locator('.vod-view').waitFor();
		await api('listVods');
		await page.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))));
		assert.deepEqual(await api('listClips', id).then((clips) => clips.map((each) => each.id)), []);
		assert.equal(await pill.count(), 0, 'no pill of the emptied clip');
		await page.close();
	});
	// Split then Clip typed at once clips the stretch the split makes, also
	// when the program answers the split late (here it is held stopped
	// between the two keys, as a busy machine holds it): Clip read the
	// stretch at the playhead before the cut had come and clipped the whole
	// VOD.
	it('clips the stretch a split typed just before makes', async () => {
		const { page, api, id } = await openedCopy('Harbour split');
		await page.getByRole('button', { name: 'Play Harbour split' }).click();
		const player = page.locator('.stage video');
		await until('the player to play', () => player.evaluate((v) => !v.paused));
		await page.keyboard.press('k');
		await until('the player to pause', () => player.evaluate((v) => v.paused));
		for (const key of ['j', 'Shift+ArrowRight', 'Shift+ArrowRight', 'Shift+ArrowRight']) await page.keyboard.press(key);
		await until('the player at 0:03', () => player.evaluate((v) => v.currentTime >= 2.9 && v.currentTime < 4));
		await page.keyboard.press('b');
		process.kill(program.pid, 'SIGSTOP');
		try {
			await page.keyboard.press('c');
		} finally {
			process.kill(program.pid, 'SIGCONT');
		}
		const bar = page.getByRole('group', { name: 'Clips' });
		await bar.locator('.chip.ready').waitFor();
		const [cut] = await api('listMarks', id);
		assert.equal(cut?.kind, 'cut');
		const clips = await api('listClips', id);
		assert.deepEqual(
			clips.map((clip) => [clip.start, clip.end]),
			[[cut.start, clips[0].end]],
			`one clip from the cut at ${cut.start} to the end`,
		);
		const length = Number(execFileSync('ffprobe', ['-v', 'error', '-show_entries', 'format=duration', '-of', 'csv=p=0', clips[0].file_path], { encoding: 'utf8' }));
		assert.ok(Math.abs(length - (clips[0].end - cut.start)) < 0.1, `its file lasts ${length} s`);
		await page.close();
	});

	it('makes no clip of the sliver after a cut at the very end, where the sound outlasts the last frame', async () => {
		writeFileSync(join(bin, 'go'), '');
		const page = await openPage(browser, program, { width: 1280, height: 860 });
		await page.waitForFunction(() => !document.documentElement.classList.contains('starting'));
		const api = (name, ...args) => page.evaluate(([name, args]) => window.__wrenquillClient.api[name](...args), [name, args]);
		// 12 s of 30 frames a second, whose sound runs 8 ms past the last frame's end.
		const pattern = join(folder, 'Pattern end.webm');
		execFileSync('ffmpeg', [
			'-v', 'error', '-y', '-f', 'lavfi', '-i', 'testsrc2=size=320x180:rate=30:duration=12', '-f', 'lavfi', '-i', 'sine=duration=12',
			'-c:v', 'libvpx-vp9', '-deadline', 'realtime', '-cpu-used', '8', '-b:v', '150k', '-c:a', 'libopus', pattern,
		]);
		const added = await api('addFiles', [pattern]);
		assert.deepEqual(added.errors, []);
		const { id, duration } = added.vods[0];
		assert.ok(duration > 12 && duration < 12 + 1 / 30, `the VOD lasts ${duration} s`);
		await page.locator('[aria-label="Library"] .vod-row', { hasText: 'Pattern end' }).click();
		await page.getByRole('button', { name: 'Play Pattern end' }).click();
		const player = page.locator('.stage video');
		await until('the player to play', () => player.evaluate((v) => !v.paused));
		await page.keyboard.press('k');
		await until('the player to pause', () => player.evaluate((v) => v.paused));
		// Ten seconds on twice: at the end.
		for (const key of ['l', 'l']) await page.keyboard.press(key);
		await page.locator('.control.time', { hasText: '0:12 / 0:12' }).waitFor();
		await page.keyboard.press('b');
		await page.locator('.timeline .cut').waitFor();
		await page.keyboard.press('Escape');
		await page.keyboard.press('c');
		await page.locator('.toast.error', { hasText: 'Nothing of the video plays there.' }).waitFor();
		const [cut] = await api('listMarks', id);
		assert.ok(cut.start <= duration, `the cut at ${cut.start} s lies within the VOD`);
		assert.deepEqual(await api('listClips', id), []);
		await page.screenshot({ path: artifactPath('clip-bar-end-sliver.png') });
		await page.close();
	});
});
