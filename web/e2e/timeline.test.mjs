// The timeline under the VOD view's player against the real program without
// a window: a 60 s test pattern (VP9 in WebM, 25 frames a second) played in
// the page's own video element. The cut key, in and out, Split, dragging a
// cut off the bar or a few pixels, the chapter editor, the wheel and middle
// button, picking with Ctrl; what the marks became is read back with
// `list_marks`. A second VOD, written by the library generator with marks of
// the user's and imported ones, is shown in light and dark for the
// screenshots. A VOD of imported annotations has highlights at its very
// start and end, drawn whole inside the bar.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { copyFileSync, cpSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { annotatedProgram, harbourFile } from './annotatedLibrary.mjs';
import { artifactPath, copyLibrary, openBrowser, openPage, pageApi, placeModel, programWithStandIn, startProgram, until } from './program.mjs';

const row = (page, title) => page.locator('[aria-label="Library"] .vod-row', { hasText: title });
const bar = (page) => page.locator('.timeline .bar');
const video = (page) => page.locator('.stage video');
const api = (page, name, ...args) => pageApi(page)(name, ...args);
const cutTimes = async (page, vodId) => (await api(page, 'listMarks', vodId)).filter((m) => m.kind === 'cut').map((m) => m.start);
const near = (a, b, within = 1e-6) => Math.abs(a - b) <= within;

/** The bar's window and box. */
const barView = (page) =>
	bar(page).evaluate((element) => {
		const box = element.getBoundingClientRect();
		return { start: Number(element.dataset.viewStart), span: Number(element.dataset.span), left: box.left, top: box.top, width: box.width, height: box.height };
	});

/** The page x of a time on the bar. */
async function xOf(page, time) {
	const view = await barView(page);
	return view.left + ((time - view.start) / view.span) * view.width;
}

/** A click on the bar at an exact time (a press and release at a fractional
 * x), which scrubs there; waits until the video is there. */
async function scrubTo(page, time) {
	const x = await xOf(page, time);
	const { top } = await barView(page);
	await page.evaluate(
		([x, y]) => {
			const target = document.querySelector('.timeline .bar');
			const init = { clientX: x, clientY: y, button: 0, buttons: 1, bubbles: true, pointerType: 'mouse', isPrimary: true };
			target.dispatchEvent(new PointerEvent('pointerdown', init));
			window.dispatchEvent(new PointerEvent('pointerup', { ...init, buttons: 0 }));
		},
		[x, top + 30],
	);
	await until(`the video at ${time}`, async () => near((await video(page).evaluate((v) => v.currentTime)), time, 0.02), 20_000);
}

/** The stand-in worker hears one line every 10 s. */
function workerOutput() {
	const lines = [];
	for (let i = 0; i < 6; i++) {
		const words = ['ships', 'come', 'in', 'at', 'dawn'].map((text, w) => ({ start: i * 10 + 1 + w * 0.6, end: i * 10 + 1.4 + w * 0.6, text }));
		lines.push(JSON.stringify({ words, end: i * 10 + 9 }));
	}
	return lines.join('\n');
}

function ffmpeg(...args) {
	execFileSync('ffmpeg', ['-v', 'error', '-y', ...args]);
}

/** Holds back the back end's answer to the page's next call of `name` on
 * its way to the page, whatever the page does meanwhile. Answers, once the
 * page's socket is routed, `held()`: a promise that resolves when such an
 * answer is held with the function that hands it on. */
async function holdNextAnswer(page, name) {
	const waiting = [];
	let heldId = null;
	let wanted = false;
	await page.routeWebSocket(/\/socket$/, (pageSide) => {
		const server = pageSide.connectToServer();
		pageSide.onMessage((message) => {
			if (wanted && heldId === null && typeof message === 'string' && message.startsWith('{')) {
				const call = JSON.parse(message);
				if (call.name === name) heldId = call.id;
			}
			server.send(message);
		});
		server.onMessage((message) => {
			if (heldId !== null && typeof message === 'string' && message.startsWith('{') && JSON.parse(message).id === heldId) {
				heldId = null;
				wanted = false;
				waiting.shift()(() => pageSide.send(message));
				return;
			}
			pageSide.send(message);
		});
	});
	return {
		held() {
			wanted = true;
			return new Promise((resolve) => waiting.push(resolve));
		},
	};
}

/** Hands on the page's socket as it is, and answers, once it is routed,
 * `next()`: a promise of the back end's next answer to a call of `name`
 * that the page sends from then on. */
async function watchAnswers(page, name) {
	const asked = new Set();
	let wanted = null;
	await page.routeWebSocket(/\/socket$/, (pageSide) => {
		const server = pageSide.connectToServer();
		pageSide.onMessage((message) => {
			if (wanted && typeof message === 'string' && message.startsWith('{')) {
				const call = JSON.parse(message);
				if (call.name === name) asked.add(call.id);
			}
			server.send(message);
		});
		server.onMessage((message) => {
			pageSide.send(message);
			if (!wanted || typeof message !== 'string' || !message.startsWith('{')) return;
			const answer = JSON.parse(message);
			if (!asked.has(answer.id)) return;
			asked.delete(answer.id);
			wanted(answer);
			wanted = null;
		});
	});
	return {
		next: () => new Promise((resolve) => (wanted = resolve)),
	};
}

describe('the timeline', () => {
	let program;
	let browser;
	let folder;
	let pattern;
	before(async () => {
		folder = mkdtempSync(join(tmpdir(), 'wrenquill-timeline-'));
		pattern = join(folder, 'Test pattern.webm');
		ffmpeg('-f', 'lavfi', '-i', 'testsrc2=size=320x180:rate=25:duration=60', '-f', 'lavfi', '-i', 'sine=frequency=440:duration=60',
			'-c:v', 'libvpx-vp9', '-deadline', 'realtime', '-cpu-used', '8', '-b:v', '150k', '-g', '25', '-c:a', 'libopus', '-b:a', '32k', pattern);
		// The generator's VOD: the same pattern under another name, with ten marks.
		const harbour = join(folder, 'Harbour log.webm');
		copyFileSync(pattern, harbour);
		const generator = process.env.WRENQUILL_LIBRARY_BENCH;
		if (!generator) throw new Error('WRENQUILL_LIBRARY_BENCH names library_bench, which writes the library');
		execFileSync(generator, ['--long-vod', join(folder, 'library'), harbour, '60', '10', '200'], { stdio: 'ignore' });
		program = await startProgram({
			program: programWithStandIn(folder, workerOutput()),
			prepare: ({ configDir, dataDir }) => {
				copyLibrary(join(folder, 'library'), configDir);
				cpSync(join(folder, 'library', 'data', 'peaks'), join(dataDir, 'peaks'), { recursive: true });
				placeModel(dataDir);
			},
		});
		browser = await openBrowser({ colorScheme: 'light' });
	});
	after(async () => {
		await browser?.close();
		await program?.stop();
		rmSync(folder, { recursive: true, force: true });
	});

	it('cuts, selects, splits and drags marks; names chapters; zooms and picks', async () => {
		const page = await openPage(browser, program, { width: 1280, height: 800 });
		await page.waitForFunction(() => !document.documentElement.classList.contains('starting'));
		const added = await api(page, 'addFiles', [pattern]);
		assert.deepEqual(added.errors, []);
		const vodId = added.vods[0].id;
		await row(page, 'Test pattern').locator('.title').click();
		await bar(page).waitFor();
		await page.getByRole('button', { name: 'Play Test pattern' }).waitFor();

		// The cut key at 12.34 s cuts at the start of that frame, 12.32 s, once
		// the player knows the frame rate (the bar by frame counts 1500 frames).
		await scrubTo(page, 12.34);
		await page.locator('.bar button.time').click();
		await page.locator('.bar .time .of', { hasText: '/1500' }).waitFor();
		await page.locator('.bar button.time').click();
		await page.keyboard.press('b');
		await until('the cut', async () => (await cutTimes(page, vodId)).length === 1, 10_000);
		assert.ok(near((await cutTimes(page, vodId))[0], 12.32), `cut at ${await cutTimes(page, vodId)}`);
		await page.locator('.timeline .cut').first().waitFor();

		// Pressed twice quickly, or held, the key makes one cut.
		await scrubTo(page, 20.5);
		await page.evaluate(() => {
			for (let i = 0; i < 2; i++) document.body.dispatchEvent(new KeyboardEvent('keydown', { key: 'b', bubbles: true }));
		});
		await scrubTo(page, 40.1);
		await page.keyboard.down('b');
		await page.keyboard.down('b');
		await page.keyboard.up('b');
		await until('three cuts', async () => (await cutTimes(page, vodId)).length === 3, 10_000);
		await page.waitForTimeout(500);
		const three = await cutTimes(page, vodId);
		assert.equal(three.length, 3, `cuts ${three}`);
		assert.ok(near(three[1], 20.48) && near(three[2], 40.08), `cuts ${three}`);

		// In at 15 s selects up to the next cut; out at 17 s from its other end: Split cuts 17 s.
		await scrubTo(page, 15);
		await page.keyboard.press('i');
		await until('the selection', () => page.locator('.context', { hasText: '0:15–0:20 (0:05)' }).count());
		await page.locator('.timeline .selection').waitFor();
		await scrubTo(page, 17);
		await page.keyboard.press('o');
		await until('the selection to 0:17', () => page.locator('.context', { hasText: '0:15–0:17 (0:02)' }).count());
		await page.getByRole('button', { name: /^Split/ }).click();
		await until('both ends cut', async () => (await cutTimes(page, vodId)).length === 5, 10_000);
		const five = await cutTimes(page, vodId);
		assert.ok(near(five[1], 15) && near(five[2], 17), `cuts ${five}`);
		assert.equal(await page.locator('.timeline .selection').count(), 0);

		// A cut dragged 3 px is a click: it seeks a quarter frame in and stays.
		const { top, height } = await barView(page);
		const cutAt = async (time) => ({ x: await xOf(page, time), y: top + height / 2 });
		let from = await cutAt(17);
		await page.mouse.move(from.x, from.y);
		await page.mouse.down();
		await page.mouse.move(from.x + 3, from.y);
		await page.mouse.up();
		await until('the seek to the cut', async () => near(await video(page).evaluate((v) => v.currentTime), 17.01, 0.005), 10_000);
		assert.ok(near((await cutTimes(page, vodId))[2], 17));
		// Dragged 70 px below the bar, it goes.
		from = await cutAt(17);
		await page.mouse.move(from.x, from.y);
		await page.mouse.down();
		await page.mouse.move(from.x, top + height + 70, { steps: 4 });
		await page.screenshot({ path: artifactPath('timeline-cut-dragged-off.png') });
		await page.mouse.up();
		await until('the cut removed', async () => (await cutTimes(page, vodId)).length === 4, 10_000);
		assert.ok(!(await cutTimes(page, vodId)).some((t) => near(t, 17)));

		// A new chapter opens the editor; Escape leaves no mark.
		await scrubTo(page, 30);
		await page.keyboard.press('n');
		const editor = page.getByRole('dialog', { name: 'Chapter title' });
		await editor.waitFor();
		await page.keyboard.press('Escape');
		await editor.waitFor({ state: 'detached' });
		await page.waitForTimeout(300);
		assert.equal((await api(page, 'listMarks', vodId)).filter((m) => m.kind === 'chapter').length, 0);
		// A chapter named in the editor survives a reload, its title as text.
		const title = 'Harbour <img src=x onerror=window.__owned=1>';
		await scrubTo(page, 25);
		await page.keyboard.press('n');
		await page.keyboard.type(title);
		await page.keyboard.press('Enter');
		await until('the title stored', async () => (await api(page, 'listMarks', vodId)).some((m) => m.text === title), 10_000);

		// The wheel zooms to a 10 s window and back; a middle click shows all.
		const shifted = await barView(page);
		const whole = shifted.span;
		const middle = { x: shifted.left + 400, y: shifted.top + shifted.height / 2 };
		await page.mouse.move(middle.x, middle.y);
		await page.mouse.wheel(0, -1000);
		await until('a 10 s window', async () => (await barView(page)).span === 10);
		assert.equal(await page.evaluate(() => window.scrollY), 0);
		await page.mouse.wheel(0, 1000);
		await until('the whole VOD', async () => (await barView(page)).span === whole);
		await page.mouse.wheel(0, -400);
		await until('a zoom', async () => (await barView(page)).span < whole);
		await page.mouse.click(middle.x, middle.y, { button: 'middle' });
		await until('the whole VOD again', async () => (await barView(page)).span === whole);
		// Zoomed, then reloaded: the zoom and the chapter come back.
		await page.mouse.wheel(0, -1000);
		await until('a 10 s window', async () => (await barView(page)).span === 10);
		const zoomed = await barView(page);
		await page.reload();
		await page.waitForFunction(() => !document.documentElement.classList.contains('starting'));
		await bar(page).waitFor();
		await until('the zoom back', async () => {
			const view = await barView(page);
			return view.span === 10 && near(view.start, zoomed.start, 1e-6);
		});
		await page.locator('.timeline .chapter', { hasText: title }).waitFor();
		assert.equal(await page.evaluate(() => window.__owned), undefined);
		await page.mouse.click(middle.x, middle.y, { button: 'middle' });
		await until('the whole VOD', async () => (await barView(page)).span === whole);

		// A double-click on the chapter's band opens it in the editor.
		await page.locator('.timeline .chapter', { hasText: title }).dblclick();
		await editor.waitFor();
		assert.equal(await editor.locator('input').inputValue(), title);
		await page.keyboard.press('Escape');
		await editor.waitFor({ state: 'detached' });

		// Clip pressed twice quickly on a selection: its two ends cut once, one clip.
		await scrubTo(page, 30);
		await page.keyboard.press('i');
		await scrubTo(page, 35);
		await page.keyboard.press('o');
		await until('the selection to 0:35', () => page.locator('.context', { hasText: '0:30–0:35 (0:05)' }).count());
		await page.getByRole('button', { name: /^Clip/ }).evaluate((button) => {
			button.click();
			button.click();
		});
		await until('both ends cut', async () => (await cutTimes(page, vodId)).length === 6, 10_000);
		await until('the clip', async () => (await api(page, 'listClips', vodId)).length === 1, 10_000);
		await page.waitForTimeout(300);
		const clips = await api(page, 'listClips', vodId);
		assert.equal(clips.length, 1);
		assert.ok(near(clips[0].start, 30) && near(clips[0].end, 35), `clip ${clips[0].start}–${clips[0].end}`);
		assert.equal((await cutTimes(page, vodId)).length, 6);

		// Ctrl-click picks the stretch between cuts without seeking.
		const before = await video(page).evaluate((v) => v.currentTime);
		await page.keyboard.down('Control');
		await page.mouse.click(await xOf(page, 50), middle.y);
		await page.keyboard.up('Control');
		await page.locator('.timeline .pick').waitFor();
		assert.equal(await video(page).evaluate((v) => v.currentTime), before);
		await page.screenshot({ path: artifactPath('timeline-picked.png') });
		await page.close();
	});

	// The chapter and highlight keys open a title field, and whatever is typed
	// right after the key goes into it, while the back end has not answered
	// the new mark yet: no key of it cuts, selects, marks, seeks or plays. The
	// field may be left with Enter before the answer comes, or after.
	it('takes a title typed at once after the chapter or highlight key, however late the new mark comes', async () => {
		const typing = join(folder, 'Typing pattern.webm');
		copyFileSync(pattern, typing);
		let holding;
		const page = await openPage(browser, program, { width: 1280, height: 800 }, {
			beforeLoad: async (page) => {
				holding = await holdNextAnswer(page, 'add_mark');
			},
		});
		await page.waitForFunction(() => !document.documentElement.classList.contains('starting'));
		const added = await api(page, 'addFiles', [typing]);
		assert.deepEqual(added.errors, []);
		const vodId = added.vods[0].id;
		await row(page, 'Typing pattern').locator('.title').click();
		await bar(page).waitFor();
		await page.getByRole('button', { name: 'Play Typing pattern' }).waitFor();
		const cases = [
			{ key: 'n', kind: 'chapter', at: 12, title: 'bike jam ok', enterHeld: false, editor: 'Chapter title' },
			{ key: 'm', kind: 'highlight', at: 31, title: 'bravo, fine clip; i/o j l', enterHeld: true, editor: 'Highlight note' },
		];
		for (const { key, kind, at, title, enterHeld, editor } of cases) {
			await scrubTo(page, at);
			const marksBefore = await api(page, 'listMarks', vodId);
			const timeBefore = await video(page).evaluate((v) => v.currentTime);
			const answer = holding.held();
			await page.keyboard.press(key);
			await page.keyboard.type(title);
			if (enterHeld) await page.keyboard.press('Enter');
			const release = await answer;
			if (!enterHeld) {
				// Still waiting for its mark, the field has the keys and shows what was typed.
				const field = await page.evaluate(() => {
					const focused = document.activeElement;
					return { value: focused?.value, in: focused?.closest('[role="dialog"]')?.getAttribute('aria-label') };
				});
				assert.deepEqual(field, { value: title, in: editor });
				await page.screenshot({ path: artifactPath(`timeline-${kind}-typed-early-light.png`) });
				await page.emulateMedia({ colorScheme: 'dark' });
				// The box over the page is painted a frame after the switch.
				await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
				await page.screenshot({ path: artifactPath(`timeline-${kind}-typed-early-dark.png`) });
				await page.emulateMedia({ colorScheme: 'light' });
			}
			release();
			if (!enterHeld) await page.keyboard.press('Enter');
			await page.getByRole('dialog', { name: editor }).waitFor({ state: 'detached' });
			await until(`the ${kind}'s text`, async () => (await api(page, 'listMarks', vodId)).some((m) => m.text === title), 10_000);
			// The one new mark and nothing else: any other key's write went
			// before the title's.
			const marks = await api(page, 'listMarks', vodId);
			const before = new Set(marksBefore.map((m) => m.id));
			const made = marks.filter((m) => !before.has(m.id));
			assert.deepEqual(made.map((m) => [m.kind, m.text]), [[kind, title]]);
			assert.ok(near(made[0].start, at, 0.05), `the ${kind} at ${made[0].start}`);
			assert.equal(marks.length, marksBefore.length + 1);
			assert.equal(await page.locator('.timeline .selection').count(), 0);
			assert.ok(await video(page).evaluate((v) => v.paused), 'the video plays');
			assert.ok(near(await video(page).evaluate((v) => v.currentTime), timeBefore, 0.001), 'the video moved');
			assert.equal(await page.evaluate(() => document.fullscreenElement), null);
		}
		await page.close();
	});

	it('transcribes from the playhead through the captions button menu, lighting the range', async () => {
		let stretches;
		const page = await openPage(browser, program, { width: 1280, height: 800 }, {
			beforeLoad: async (page) => (stretches = await watchAnswers(page, 'transcribe_stretch')),
		});
		await page.waitForFunction(() => !document.documentElement.classList.contains('starting'));
		const vodId = (await api(page, 'listVods')).find((vod) => vod.title === 'Test pattern').id;
		await row(page, 'Test pattern').locator('.title').click();
		await bar(page).waitFor();
		await page.getByRole('button', { name: 'Play Test pattern' }).waitFor();
		await scrubTo(page, 50);
		// Ten seconds before the end every fixed length would run to the end:
		// only "to the end" and "the whole VOD" are left.
		await page.getByRole('button', { name: 'Captions' }).click({ button: 'right' });
		const menu = page.getByRole('dialog', { name: 'Transcribe' });
		await menu.waitFor();
		assert.deepEqual(await menu.locator('[data-choice]').evaluateAll((entries) => entries.map((e) => e.dataset.choice)), ['lead', 'end', 'whole']);
		assert.equal(await menu.locator('[data-choice="end"] .range').textContent(), '0:50–1:00');
		// Pointing "to the end" lights 0:50–1:00 on the timeline.
		await menu.locator('[data-choice="end"]').hover();
		const lit = page.locator('.timeline .lit');
		await lit.waitFor();
		const [litBox, barBox] = [await lit.boundingBox(), await bar(page).boundingBox()];
		assert.ok(Math.abs(litBox.x - (barBox.x + (barBox.width * 50) / 60)) < 2 && Math.abs(litBox.x + litBox.width - (barBox.x + barBox.width)) < 2);
		await page.locator('.player-panel').screenshot({ path: artifactPath('transcribe-menu.png') });
		// The choice asks for the stretch from 0:50 to the end, and is ticked
		// next time. The program's answer is the stretch it took: once that
		// has been transcribed it joins the VOD's earlier one from 0:00 (this
		// VOD was transcribed whole before), so the list of stretches shows it
		// only while it waits or runs, which a busy machine may let pass
		// before this test asks.
		const asked = stretches.next();
		await menu.locator('[data-choice="end"]').click();
		const taken = await asked;
		assert.ok(Math.abs(taken.value.start - 50) < 0.05 && taken.value.end == null, JSON.stringify(taken));
		await menu.waitFor({ state: 'detached' });
		await until('the stretch transcribed', async () => (await api(page, 'transcriptStretches', vodId)).every((s) => s.status === 'done'));
		await page.getByRole('button', { name: 'Captions' }).click({ button: 'right' });
		await menu.locator('[data-choice="end"].kept').waitFor();
		await page.keyboard.press('Escape');
		await page.close();
	});

	it('draws cuts, a selection, chapters, stars and an imported highlight group, light and dark', async () => {
		const page = await openPage(browser, program, { width: 1280, height: 800 });
		await page.waitForFunction(() => !document.documentElement.classList.contains('starting'));
		await row(page, 'Harbour log').locator('.title').click();
		await bar(page).waitFor();
		await page.locator('.timeline .emoji .badge', { hasText: '3' }).waitFor();
		assert.equal(await page.locator('.timeline .cut').count(), 4);
		assert.equal(await page.locator('.timeline .star').count(), 1);
		assert.equal(await page.locator('.timeline .chapter').count(), 2);
		await scrubTo(page, 20);
		await page.keyboard.press('i');
		await page.locator('.timeline .selection').waitFor();
		// The pointer on the emoji group: its first highlight in the tip, and the others counted.
		const emoji = await page.locator('.timeline .emoji').boundingBox();
		await page.mouse.move(emoji.x + emoji.width / 2, emoji.y + emoji.height / 2);
		await page.locator('.timeline .tip', { hasText: '2 more close by: zoom in to see them' }).waitFor();
		const panel = page.locator('.player-panel');
		await panel.screenshot({ path: artifactPath('timeline-light-pointed.png') });
		await page.mouse.move(emoji.x - 200, emoji.y + 30);
		await page.locator('.timeline .tip', { hasText: 'more close by' }).waitFor({ state: 'detached' });
		await panel.screenshot({ path: artifactPath('timeline-light.png') });
		await page.emulateMedia({ colorScheme: 'dark' });
		await panel.screenshot({ path: artifactPath('timeline-dark.png') });
		await page.emulateMedia({ colorScheme: 'light' });
		await page.close();
	});
});

// Highlights at the very start and the very end of a VOD: an imported one's
// emoji and the user's star are drawn whole inside the bar, not half cut
// off by its edge.
describe('marks at the ends of the timeline', () => {
	const ends = { ...harbourFile(), highlights: [0, 60].map((start) => ({ start, end: start, title: `At ${start}`, kind: 'funny', why: '', cast: [] })) };
	const held = annotatedProgram([ends]);

	it('keeps an emoji and a star at 0:00 and at the end whole inside the bar', async () => {
		const page = await openPage(held.browser, held.program, { width: 1280, height: 800 });
		await page.waitForFunction(() => !document.documentElement.classList.contains('starting'));
		const [vod] = await api(page, 'listVods');
		for (const time of [0, 60]) await api(page, 'addMark', vod.id, time, 'highlight', null);
		await row(page, 'Harbour night').locator('.title').click();
		await bar(page).waitFor();
		await until('two emoji and two stars', async () =>
			(await page.locator('.timeline .emoji').count()) === 2 && (await page.locator('.timeline .star').count()) === 2);
		const inside = await bar(page).boundingBox();
		for (const part of ['emoji', 'star'])
			for (const [index, box] of (await Promise.all((await page.locator(`.timeline .${part}`).all()).map((mark) => mark.boundingBox()))).entries())
				assert.ok(
					box.x >= inside.x - 0.5 && box.x + box.width <= inside.x + inside.width + 0.5,
					`${part} ${index} spans ${box.x}–${box.x + box.width}, the bar ${inside.x}–${inside.x + inside.width}`,
				);
		await page.locator('.player-panel').screenshot({ path: artifactPath('timeline-marks-at-the-ends.png') });
		await page.close();
	});
});
