// The VOD view where its parts meet, against the real program without a
// window: a YouTube-looking VOD added through a stand-in yt-dlp (its video
// isn't kept, so a clip of it has to be downloaded) and two local files
// played in the page's own video element. The clip download question, the
// first chapter's title taking the keys, the keys legend's button, undo
// after moving between VODs, the chapter key again right after a new
// chapter was taken back whichever answer comes first, the keys after the volume slider and on a
// focused button, the pill's trash button, and the clip bar's edit links and
// chooser. Screenshots of the question, the legend and the bar go to the
// artifacts.
import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { artifactPath, channelGate, openPage, pageApi, placeYtDlp, readyProgram, scratchFolder, until, writePatternVideo } from './program.mjs';

const STAND_IN = `#!/usr/bin/env python3
import json, sys
url = sys.argv[-1]
sys.stdout.write(json.dumps({'extractor_key': 'Youtube', 'id': 'dQw4w9WgXcQ', 'title': 'Youtube harbour', 'duration': 600, 'webpage_url': url}))
`;

const row = (page, title) => page.locator('[aria-label="Library"] .vod-row', { hasText: title });
const video = (page) => page.locator('.stage video');
const settled = (page) => page.waitForFunction(() => !document.documentElement.classList.contains('starting'));

describe('the VOD view', () => {
	const held = readyProgram({ prepare: ({ dataDir }) => placeYtDlp(dataDir, STAND_IN) });
	const files = scratchFolder('wrenquill-vod-view');
	let pattern = null;
	let tone = null;

	/** Two local VODs, added once: a 20 s pattern and a 10 s one. */
	async function localVods(page) {
		const api = pageApi(page);
		if (!pattern) {
			const paths = ['Harbour pattern', 'Quay pattern'].map((name) => join(files, `${name}.mp4`));
			writePatternVideo(paths[0], 20);
			writePatternVideo(paths[1], 10);
			const added = await api('addFiles', paths);
			assert.deepEqual(added.errors, []);
			[pattern, tone] = added.vods.map((vod) => vod.id);
		}
		return { api, pattern, tone };
	}

	async function openVod(page, title) {
		await row(page, title).locator('.title').click();
		await page.locator('.vod-view .stage').waitFor();
	}

	/** Starts the page's own player on the open VOD and pauses it at its start. */
	async function playAndPause(page) {
		await page.locator('.vod-view .poster').click();
		await until('the video playing', () => video(page).evaluate((v) => !v.paused && v.currentTime > 0), 30_000);
		await page.keyboard.press('k');
		await until('the video paused', () => video(page).evaluate((v) => v.paused));
	}

	it("asks before downloading a clip of a site's VOD, and every answer ends the wait", async () => {
		const page = await openPage(held.browser, held.program, { width: 1280, height: 860 });
		await settled(page);
		const api = pageApi(page);
		const { vod } = await api('addVod', 'https://151.101.2.1/youtube/1');
		await openVod(page, 'Youtube harbour');
		const clip = page.locator('.vod-view button.action.clip');
		await clip.waitFor();
		const question = page.getByRole('dialog', { name: 'Before downloading a clip' });

		// The Clip key asks; Cancel makes nothing.
		await page.keyboard.press('c');
		await question.waitFor();
		assert.ok(await question.getByText('Only download videos and clips you have permission to use').isVisible());
		const [box, button] = [await question.boundingBox(), await clip.boundingBox()];
		assert.ok(Math.abs(box.x + box.width - (button.x + button.width)) < 2 || box.x === 8, 'anchored to Clip');
		await page.screenshot({ path: artifactPath('clip-download-question.png') });
		await question.getByRole('button', { name: 'Cancel' }).click();
		await question.waitFor({ state: 'detached' });
		assert.deepEqual(await api('listClips', vod.id), []);

		// Escape closes it as no; the Clip button asks again, so nothing waits on an old question.
		await clip.click();
		await question.waitFor();
		await page.keyboard.press('Escape');
		await question.waitFor({ state: 'detached' });
		await clip.click();
		await question.waitFor();
		await question.getByRole('button', { name: 'Download clip' }).click();
		await question.waitFor({ state: 'detached' });
		const [made] = await until('the clip', async () => {
			const clips = await api('listClips', vod.id);
			return clips.length ? clips : null;
		});
		assert.ok(Math.abs(made.start) < 1e-6 && Math.abs(made.end - 600) < 1e-6, `the whole VOD, not ${made.start}–${made.end}`);
		await page.getByRole('group', { name: 'Clips' }).locator('.chip').waitFor();

		// Hiding the player answers a waiting question no. Another stretch asks again.
		const scrubber = await page.locator('.timeline .bar').boundingBox();
		await page.mouse.click(scrubber.x + scrubber.width / 2, scrubber.y + 30);
		await page.keyboard.press('i'); // the selection from the middle to the end…
		await page.keyboard.press('c'); // …is cut at its start before its clip is made
		await question.waitFor();
		await page.getByRole('button', { name: 'Hide player' }).click();
		await question.waitFor({ state: 'detached' });
		await page.getByRole('button', { name: 'Show player' }).first().click();
		await page.keyboard.press('c');
		await question.waitFor();
		await page.close();
	});

	it("the first chapter's title field takes the keys typed after the chapter key", async () => {
		const page = await openPage(held.browser, held.program, { width: 1280, height: 860 });
		await settled(page);
		const { api, pattern } = await localVods(page);
		await openVod(page, 'Harbour pattern');
		await playAndPause(page);
		// The focus is on the library row, as after clicking it.
		await row(page, 'Harbour pattern').locator('.title').click();
		await page.keyboard.press('n');
		const field = page.getByRole('textbox', { name: 'Chapter title' });
		await page.waitForFunction(() => document.activeElement?.getAttribute('aria-label') === 'Chapter title', null, { timeout: 10_000 });
		// Each of these is a key of the page: render, cut, play, seek.
		await page.keyboard.type('eb l');
		assert.equal(await field.inputValue(), 'eb l');
		await page.keyboard.press('Enter');
		const marks = await until('the titled chapter', async () => {
			const list = await api('listMarks', pattern);
			return list.some((m) => m.kind === 'chapter' && m.text === 'eb l') ? list : null;
		});
		assert.deepEqual(marks.map((m) => m.kind), ['chapter'], 'no cut was made');
		assert.ok(await video(page).evaluate((v) => v.paused && v.currentTime < 5), 'nothing played or seeked');
		await page.close();
	});

	it('the keys button shows the legend under the player and keeps it shown', async () => {
		const page = await openPage(held.browser, held.program, { width: 1280, height: 860 });
		await settled(page);
		const { api } = await localVods(page);
		await openVod(page, 'Harbour pattern');
		const button = page.getByRole('button', { name: 'Keyboard shortcuts' });
		const legend = page.locator('.vod-view .legend').first();
		assert.equal(await legend.count(), 0);
		await button.click();
		await legend.waitFor();
		assert.equal(await button.getAttribute('aria-pressed'), 'true');
		await until('show_keys saved', async () => (await api('getSettings')).show_keys === true);
		assert.ok(await legend.getByText('play/pause').isVisible());
		await page.mouse.move(0, 0);
		await page.screenshot({ path: artifactPath('keys-legend.png') });
		await button.click();
		await legend.waitFor({ state: 'detached' });
		await until('show_keys saved off', async () => (await api('getSettings')).show_keys === false);
		await page.close();
	});

	it('undo after going to another VOD and back takes the chapter off the timeline', async () => {
		const page = await openPage(held.browser, held.program, { width: 1280, height: 860 });
		await settled(page);
		const { api, tone } = await localVods(page);
		await openVod(page, 'Quay pattern');
		await page.locator('.timeline .bar').waitFor();
		await page.keyboard.press('n');
		await page.getByRole('textbox', { name: 'Chapter title' }).waitFor();
		await page.keyboard.press('Escape'); // leaves the field…
		await page.locator('.popover').waitFor({ state: 'detached' }).catch(() => undefined);
		const chapters = page.locator('.timeline .chapters .chapter');
		// Escape on a chapter just made takes it back; the chapter key again keeps it.
		await page.keyboard.press('n');
		await page.getByRole('textbox', { name: 'Chapter title' }).waitFor();
		await page.keyboard.press('Enter');
		await until('the chapter', async () => (await api('listMarks', tone)).some((m) => m.kind === 'chapter'));
		await chapters.first().waitFor();

		await openVod(page, 'Harbour pattern');
		await openVod(page, 'Quay pattern');
		await chapters.first().waitFor();
		await page.keyboard.press('Control+z');
		await page.getByText('Undone: Chapter added').waitFor();
		await until('the chapter gone', async () => !(await api('listMarks', tone)).some((m) => m.kind === 'chapter'));
		await chapters.first().waitFor({ state: 'detached', timeout: 10_000 });
		await page.close();
	});

	// A new chapter taken back (Escape in its title box, or Delete once it is
	// kept) and the chapter key pressed again there, with the first chapter's
	// add answered only after that, or the take-back held on its way: the
	// key opens a new title box, and undo then takes the new chapter off.
	for (const [takeBack, heldBack] of [
		['Escape', 'the add’s answer'],
		['Escape', 'the take-back'],
		['Delete', 'the add’s answer'],
		['Delete', 'the take-back'],
	]) {
		it(`the chapter key right after ${takeBack} on a new chapter makes one, with ${heldBack} held back`, async () => {
			let gate;
			const page = await openPage(held.browser, held.program, { width: 1280, height: 860 }, {
				beforeLoad: async (page) => void (gate = await channelGate(page)),
			});
			await settled(page);
			const { api, tone } = await localVods(page);
			const chaptersOf = async () => (await api('listMarks', tone)).filter((m) => m.kind === 'chapter');
			// Each case starts without chapters, whatever one before it left.
			for (const chapter of await chaptersOf()) await api('deleteMark', chapter.id);
			await openVod(page, 'Quay pattern');
			await page.locator('.timeline .bar').waitFor();
			const box = page.getByRole('textbox', { name: 'Chapter title' });
			const chapters = page.locator('.timeline .chapters .chapter');
			const hold =
				heldBack === 'the take-back'
					? gate.hold(takeBack === 'Escape' ? 'cancel_mark' : 'delete_mark', 'call')
					: gate.hold('add_mark', 'answer');

			await page.keyboard.press('n');
			await box.waitFor();
			// The chapter drawn by the id the back end gave it: its add was answered.
			if (heldBack === 'the take-back') await page.locator('.timeline .chapters .chapter:not([data-mark^="-"])').waitFor();
			if (takeBack === 'Escape') await page.keyboard.press('Escape');
			else {
				await page.keyboard.press('Enter');
				await box.waitFor({ state: 'detached' });
				await page.keyboard.press('Delete');
			}
			await chapters.first().waitFor({ state: 'detached' });
			await page.keyboard.press('n');
			await box.waitFor();
			if (takeBack === 'Escape' && heldBack === 'the add’s answer')
				await page.screenshot({ path: artifactPath('chapter-box-after-take-back.png') });
			await page.keyboard.type('Second');
			await page.keyboard.press('Enter');
			await box.waitFor({ state: 'detached' });
			await hold.release();

			await until('the new chapter titled', async () => {
				const made = await chaptersOf();
				return made.length === 1 && made[0].text === 'Second';
			});
			await until('one chapter on the timeline', async () => (await chapters.count()) === 1);
			// Undo takes back the title, then the chapter: the first chapter's
			// add and take-back came before them.
			const messages = page.locator('.toast .message');
			const said = [];
			for (const step of ['Text changed', 'Chapter added']) {
				await page.keyboard.press('Control+z');
				const newest = async () =>
					(await messages.allTextContents()).find((text) => text.startsWith('Undone:') && !said.includes(text));
				said.push(await until(`the toast of undoing “${step}”`, newest));
				assert.equal(said.at(-1), `Undone: ${step}`);
			}
			await until('the chapter gone', async () => (await chaptersOf()).length === 0);
			await chapters.first().waitFor({ state: 'detached' });
			await page.close();
		});
	}

	it("keys stay the player's after the volume slider and on a focused bar button", async () => {
		const page = await openPage(held.browser, held.program, { width: 1280, height: 860 });
		await settled(page);
		await localVods(page);
		await openVod(page, 'Harbour pattern');
		await playAndPause(page);
		await page.locator('.vod-view input[type="range"]').first().click();
		await page.keyboard.press('Space');
		await until('Space plays after the volume slider', () => video(page).evaluate((v) => !v.paused));
		await page.keyboard.press('k');
		await until('paused again', () => video(page).evaluate((v) => v.paused));
		const keys = page.getByRole('button', { name: 'Keyboard shortcuts' });
		const pressed = await keys.getAttribute('aria-pressed');
		await keys.focus();
		await page.keyboard.press('Space');
		await until('Space plays on a focused button', () => video(page).evaluate((v) => !v.paused));
		assert.equal(await keys.getAttribute('aria-pressed'), pressed, 'the button was not pressed');
		await page.close();
	});

	it("the pill's trash button deletes with a toast that undoes it", async () => {
		const page = await openPage(held.browser, held.program, { width: 1280, height: 860 });
		await settled(page);
		const { api, pattern } = await localVods(page);
		await openVod(page, 'Harbour pattern');
		await page.locator('.timeline .bar').waitFor();
		await page.keyboard.press('c');
		const pill = page.getByRole('group', { name: 'Clips' }).locator('.chip');
		await pill.first().waitFor();
		const count = await pill.count();
		await pill.first().getByRole('button', { name: 'Delete clip' }).click();
		const toast = page.locator('.toast', { hasText: '1 clip deleted' });
		await toast.waitFor();
		await until('the pill gone', async () => (await pill.count()) === count - 1);
		await toast.getByRole('button', { name: 'Undo' }).click();
		await until('the pill back', async () => (await pill.count()) === count);
		assert.equal((await api('listClips', pattern)).filter((c) => c.shown).length, count);
		await page.close();
	});

	it("shows the edits that use the VOD on its clip bar, lights their ranges and adds picked clips to one", async () => {
		const page = await openPage(held.browser, held.program, { width: 1280, height: 860 });
		await settled(page);
		const { api, pattern } = await localVods(page);
		const edit = await api('createEdit');
		await api('renameEdit', edit.id, 'Harbour cut');
		await api('addRangeToEdit', edit.id, pattern, 4, 9);
		await openVod(page, 'Harbour pattern');
		const bar = page.getByRole('group', { name: 'Clips' });
		const link = bar.locator('.edit-link', { hasText: 'Harbour cut' });
		await link.waitFor();
		assert.equal(await link.getAttribute('title'), '“Harbour cut” uses this VOD where it lights up on the timeline · open the edit');
		// The pointer on it lights the edit's range on the timeline.
		await link.hover();
		const range = page.locator('.timeline .range');
		await range.first().waitFor();
		const [lit, scrubber] = [await range.first().boundingBox(), await page.locator('.timeline .bar').boundingBox()];
		const seconds = (x) => ((x - scrubber.x) / scrubber.width) * 20;
		assert.ok(Math.abs(seconds(lit.x) - 4) < 0.2 && Math.abs(seconds(lit.x + lit.width) - 9) < 0.2, `lit ${seconds(lit.x)}–${seconds(lit.x + lit.width)}`);

		// So does the pointer on the edit's row in the library.
		await page.mouse.move(0, 0);
		await range.first().waitFor({ state: 'detached' });
		await page.locator('[aria-label="Library"] .edit-row', { hasText: 'Harbour cut' }).hover();
		await range.first().waitFor();

		// A pill's title says it can be dragged out; A offers the picked pill to an edit.
		if ((await bar.locator('.chip').count()) === 0) {
			await page.keyboard.press('c');
			await bar.locator('.chip').first().waitFor();
		}
		const pill = bar.locator('.chip').first();
		assert.match(await pill.getAttribute('title'), / · drag it into a video editor or a folder · /);
		await page.mouse.move(0, 0);
		await page.screenshot({ path: artifactPath('clip-bar-edit-links.png') });
		await pill.locator('.time').click();
		await page.keyboard.press('a');
		const chooser = page.getByRole('dialog', { name: 'Add to an edit' });
		await chooser.waitFor();
		await chooser.getByRole('button', { name: 'Harbour cut' }).click();
		await chooser.getByRole('button', { name: 'Timeline, at the end' }).click();
		await until('the clip in the edit', async () => (await api('getEdit', edit.id)).pieces.length === 2);

		// Enter on an unpicked pill's name renames it.
		await page.keyboard.press('Escape');
		await bar.locator('.chip .name').first().focus();
		await page.keyboard.press('Enter');
		await bar.getByRole('textbox', { name: 'Clip name' }).waitFor();
		await page.keyboard.press('Escape');

		// The link opens the edit.
		await link.click();
		await page.locator('.edit-view').waitFor();
		await page.close();
	});
});
