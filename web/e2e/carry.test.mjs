// Carrying inside the window against the real program, with real mouse
// moves: a clip's pill carried onto an edit's row and onto "Make new edit",
// an edit's pill carried onto that edit's timeline between its pieces, and a stretch of the
// VOD's timeline carried (its hidden clip made at once) and let go with
// Escape, which puts nothing and deletes that clip. A carry that reaches
// the window's edge goes on as a system drag: the page calls drag_clip with
// the clip's id, the drag's number and a PNG of the ghost. Without a display
// the program starts no drag, so the page forgets the hidden clip it made.
// Holding the button on the player's picture carries the stretch between
// cuts at the playhead. Alt-dragging an edit's timeline carries the stretch
// between its cuts and joins, or moves a piece that has no cut inside; a
// clip opened in the editor is carried from its own timeline the same way,
// its stretches and picks as spans of the clip itself. In the edit view,
// dragging Clip carries the pick, the selection or the stretch at the
// playhead as a span of the edit (a piece with no cut inside goes as its VOD
// range), and holding the button on the picture carries the stretch at the
// playhead; with a stand-in for the native player, which needs a window, a
// click on the picture plays and pauses. The
// Rendered button of an edit calls drag_edit; a drag's end that says
// DaVinci Resolve refused the file (which this program, on Linux, never
// sends: the test stands in for it on the page's socket) opens the MOV
// offer; taking its switch makes the dragged clip again as a DNxHR MOV. With an FFmpeg that can't make DNxHR, that offer says so instead
// of switching; the clip stays as it was, and once MOV ProRes is picked in
// the settings the next drag makes it again as a ProRes MOV, which ffprobe
// reads. Screenshots go to the artifacts.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { artifactPath, openBrowser, openPage, pageApi, placeFfmpegStandIn, placeModel, programWithStandIn, startProgram, until, writePatternVideo } from './program.mjs';

/** Notes the raw calls the page sends (their names, headers and whether the
 * body is a PNG) in `window.__rawCalls`. */
function noteRawCalls(page) {
	return page.addInitScript(() => {
		window.__rawCalls = [];
		const send = WebSocket.prototype.send;
		WebSocket.prototype.send = function (data) {
			if (data instanceof Uint8Array) {
				const length = new DataView(data.buffer, data.byteOffset).getUint32(0);
				const header = JSON.parse(new TextDecoder().decode(data.subarray(4, 4 + length)));
				const body = data.subarray(4 + length);
				const png = body.length > 8 && body[0] === 0x89 && String.fromCharCode(...body.subarray(1, 4)) === 'PNG';
				window.__rawCalls.push({ name: header.name, headers: header.headers, png });
			}
			return send.call(this, data);
		};
	});
}

/** Notes the page's `drag_edit` calls in `window.__dragEdits`. With `ended`,
 * stands in for a drag this program never makes without a window: the call
 * answers true and `drag-ended` follows with `ended`'s fields. */
function noteDragEdits(page, ended = null) {
	return page.addInitScript((ended) => {
		window.__dragEdits = [];
		const send = WebSocket.prototype.send;
		WebSocket.prototype.send = function (data) {
			const call = typeof data === 'string' && data.startsWith('{') ? JSON.parse(data) : null;
			if (call?.name !== 'drag_edit') return send.call(this, data);
			window.__dragEdits.push(call.args);
			if (!ended) return send.call(this, data);
			const payload = { drag: call.args.drag, delivered: false, failed: null, finished_only: false, receiver: null, resolve: null, ...ended };
			setTimeout(() => {
				this.dispatchEvent(new MessageEvent('message', { data: JSON.stringify({ id: call.id, value: true }) }));
				this.dispatchEvent(new MessageEvent('message', { data: `event: drag-ended\ndata: ${JSON.stringify(payload)}\n\n` }));
			});
		};
	}, ended);
}

/** Notes the page's `drag_clip` calls in `window.__dragClips`. While
 * `window.__dragEnd` is set, stands in for the drag this program never
 * makes without a window: the call answers true and `drag-ended` follows
 * with `__dragEnd`'s fields. */
function fakeClipDrags(page) {
	return page.addInitScript(() => {
		window.__dragClips = [];
		const send = WebSocket.prototype.send;
		WebSocket.prototype.send = function (data) {
			if (!(data instanceof Uint8Array)) return send.call(this, data);
			const length = new DataView(data.buffer, data.byteOffset).getUint32(0);
			const header = JSON.parse(new TextDecoder().decode(data.subarray(4, 4 + length)));
			if (header.name !== 'drag_clip') return send.call(this, data);
			window.__dragClips.push(header.headers);
			const ended = window.__dragEnd;
			if (!ended) return send.call(this, data);
			const payload = { drag: Number(header.headers.drag), delivered: false, failed: null, finished_only: false, receiver: null, resolve: null, ...ended };
			setTimeout(() => {
				this.dispatchEvent(new MessageEvent('message', { data: JSON.stringify({ id: header.id, value: true }) }));
				this.dispatchEvent(new MessageEvent('message', { data: `event: drag-ended\ndata: ${JSON.stringify(payload)}\n\n` }));
			});
		};
	});
}

/** Stands in for the program's native player, which needs a window: the
 * page is told it can play, and the transport calls answer as a player
 * that stays put where it is sent (playing or not), noted in
 * `window.__playerCalls`. */
function standInPlayer(page) {
	return page.addInitScript(() => {
		window.__playerCalls = [];
		const state = { seq: 0, time: 0, playing: false };
		const now = () => ({ seq: ++state.seq, time: state.time, playing: state.playing, running: false, speed: 1, shown: null, waiting: false, fps: 30 });
		const answers = {
			player_available: () => true,
			player_open: (args) => ((state.time = args.at), (state.playing = false), { fps: 30, duration: 0, status: now() }),
			player_open_edit: (args) => ((state.time = args.at), (state.playing = false), { fps: 30, duration: 0, status: now() }),
			player_plan: () => [{ at: 0, length: 3600, piece_id: null, footage: true }],
			player_play: () => ((state.playing = true), now()),
			player_pause: () => ((state.playing = false), now()),
			player_seek: (args) => ((state.time = args.time), (state.playing ||= args.play), now()),
			player_step: () => now(),
			player_set_speed: () => now(),
			player_set_volume: () => null,
			player_close: () => null,
		};
		const send = WebSocket.prototype.send;
		WebSocket.prototype.send = function (data) {
			const call = typeof data === 'string' && data.startsWith('{') ? JSON.parse(data) : null;
			const answer = call && answers[call.name];
			if (!answer) return send.call(this, data);
			window.__playerCalls.push(call.name);
			const value = answer(call.args ?? {});
			setTimeout(() => this.dispatchEvent(new MessageEvent('message', { data: JSON.stringify({ id: call.id, value }) })));
		};
	});
}

/** An FFmpeg in the library's bin folder that lists no DNxHD encoder, as
 * some builds are made; everything else is the system's FFmpeg. */
function placeFfmpegWithoutDnxhd(dataDir) {
	placeFfmpegStandIn(dataDir, `*" -encoders "*) "$real" "$@" | grep -v '[[:space:]]dnxhd[[:space:]]'; exit 0;;\n`);
}

/** The streams and container of a media file, as ffprobe reads them. */
function probe(path) {
	const out = execFileSync('ffprobe', ['-v', 'error', '-show_entries', 'stream=codec_type,codec_name:format=format_name,duration', '-of', 'json', path], {
		encoding: 'utf8',
	});
	return JSON.parse(out);
}

/** Waits until the clip is made again as a MOV of `codec`, then checks that
 * the MP4 it replaces is gone and that ffprobe reads a 2 s MOV whose video is
 * `videoCodec` with PCM sound. */
async function remadeAsMov(clipNow, mp4, codec, videoCodec) {
	const remade = await until('the clip remade as MOV', async () => {
		const now = await clipNow();
		return now.status === 'ready' && now.file_path?.endsWith('.mov') ? now : null;
	});
	assert.deepEqual(remade.encoding, { codec, quality: 'standard' });
	assert.ok(!existsSync(mp4), 'the MP4 it replaces is gone');
	const probed = probe(remade.file_path);
	assert.match(probed.format.format_name, /\bmov\b/);
	assert.deepEqual(
		probed.streams.map((stream) => [stream.codec_type, stream.codec_name]).sort(),
		[
			['audio', 'pcm_s16le'],
			['video', videoCodec],
		],
	);
	assert.ok(Math.abs(Number(probed.format.duration) - 2) < 0.1, `2 s long, not ${probed.format.duration}`);
}

/** Through the page's client API: an edit named `name` of 1–5 s and 6–10 s
 * of the VOD with a cut at 2 s of the edit, and an empty edit named
 * `otherName`. Answers both. */
async function cutUpEdit(api, vod, name, otherName) {
	const edit = await api('createEdit');
	await api('renameEdit', edit.id, name);
	await api('putInEdit', edit.id, [{ kind: 'range', vodId: vod.id, start: 1, end: 5 }, { kind: 'range', vodId: vod.id, start: 6, end: 10 }], false);
	await api('addEditMark', edit.id, 2, 'cut');
	const other = await api('createEdit');
	await api('renameEdit', other.id, otherName);
	return [edit, other];
}

/** Opens the VOD's view. A VOD just added may open by itself meanwhile, and
 * a click on its open row would close it again, so it is clicked only while
 * the view isn't there. */
async function openVod(page) {
	const stage = page.locator('.stage');
	await until('the VOD open', async () => {
		if (await stage.count()) return true;
		await page.locator('[aria-label="Library"] .vod-row', { hasText: 'Carried talk' }).click();
		return stage.waitFor({ timeout: 5000 }).then(
			() => true,
			() => false,
		);
	});
}

/** The middle of a locator's box, scrolled into view first (the clip bar
 * scrolls sideways once the edits that use its VOD and its pills fill it). */
async function middle(locator) {
	await locator.scrollIntoViewIfNeeded();
	const box = await locator.boundingBox();
	assert.ok(box, 'the element is on screen');
	return { x: box.x + box.width / 2, y: box.y + box.height / 2 };
}

/** Presses on `from`, moves until the carry's ghost shows, then moves in
 * steps to `to` (a point, or a locator whose middle is taken once the carry
 * has laid the page out), the button still held. */
async function carryTo(page, from, to) {
	await page.mouse.move(from.x, from.y);
	await page.mouse.down();
	await page.mouse.move(from.x + 8, from.y, { steps: 2 });
	await page.locator('.carry-ghost').waitFor();
	const point = typeof to.boundingBox === 'function' ? await middle(to) : to;
	await page.mouse.move(point.x, point.y, { steps: 12 });
}

describe('carrying clips and stretches', () => {
	let program;
	let browser;
	let folder;
	let video;
	before(async () => {
		folder = mkdtempSync(join(tmpdir(), 'wrenquill-carry-'));
		video = join(folder, 'Carried talk.mp4');
		writePatternVideo(video, 12);
		program = await startProgram({
			program: programWithStandIn(folder, JSON.stringify({ words: [{ start: 1, end: 1.5, text: 'carried' }], end: 12 })),
			prepare: ({ dataDir }) => placeModel(dataDir),
		});
		browser = await openBrowser({ colorScheme: 'light' });
	});
	after(async () => {
		await browser?.close();
		await program?.stop();
		rmSync(folder, { recursive: true, force: true });
	});

	it('puts a pill on an edit row, a new edit and an edit timeline; Escape drops a carried stretch', async () => {
		const page = await openPage(browser, program, { width: 1280, height: 860 });
		await page.waitForFunction(() => !document.documentElement.classList.contains('starting'));
		const errors = [];
		page.on('pageerror', (error) => errors.push(error.message));
		const api = pageApi(page);
		const added = await api('addFiles', [video]);
		assert.deepEqual(added.errors, []);
		const vodId = added.vods[0].id;
		const edit = await api('createEdit');
		await api('putInEdit', edit.id, [{ kind: 'range', vodId, start: 6, end: 9 }], false);
		const piecesOf = async (id) => (await api('getEdit', id)).pieces;

		await openVod(page);
		const clip = await api('addClip', vodId, 1, 3, true);
		const pill = page.getByRole('group', { name: 'Clips' }).locator(`[data-clip-id="${clip.id}"]`);
		await pill.waitFor();
		const editRow = page.locator('[aria-label="Library"] .vod-row', { hasText: edit.title });

		// The pill over the edit's row: the ghost follows, the row lights up.
		await carryTo(page, await middle(pill.locator('.time')), editRow);
		const ghost = page.locator('.carry-ghost');
		await ghost.waitFor();
		await page.locator(`[data-edit-drop="${edit.id}"].over`).waitFor();
		assert.match(await ghost.locator('.carry-label').innerText(), /^0:02\s+0:01–0:03$/);
		await page.screenshot({ path: artifactPath('carry-over-edit-row-light.png') });
		await page.mouse.up();
		await until('the pill in the edit', async () => (await piecesOf(edit.id)).length === 2);
		const [, put] = await piecesOf(edit.id);
		assert.deepEqual([put.vod_id, put.start, put.end], [vodId, 1, 3]);
		assert.equal(await ghost.count(), 0, 'the ghost is gone');
		assert.equal(await page.locator('[data-new-edit]').count(), 0, 'the new edit row shows only while carrying');

		// The pill onto "Make new edit": a new edit holding it.
		await carryTo(page, await middle(pill.locator('.time')), page.locator('[data-new-edit]'));
		await page.locator('[data-new-edit].over').waitFor();
		await page.mouse.up();
		await until('a second edit', async () => (await api('listEdits')).length === 2);
		const made = (await api('listEdits')).find((each) => each.id !== edit.id);
		assert.equal((await piecesOf(made.id)).length, 1);

		// A stretch of the timeline (Alt-drag; no cuts: the whole VOD) starts
		// its hidden clip at once; Escape puts nothing and deletes it.
		const scrubber = page.locator('[data-view-start]').first();
		const at = await middle(scrubber);
		await page.keyboard.down('Alt');
		await carryTo(page, at, { x: at.x, y: at.y - 160 });
		await page.keyboard.up('Alt');
		await ghost.waitFor();
		const hidden = async () => (await api('listClips', vodId)).filter((each) => !each.shown);
		await until('the early hidden clip', async () => (await hidden()).length === 1);
		await page.keyboard.press('Escape');
		await until('the ghost gone', async () => (await ghost.count()) === 0);
		await page.mouse.move(at.x + 40, at.y - 200, { steps: 3 });
		await page.mouse.up();
		await until('the early clip deleted', async () => (await hidden()).length === 0);
		assert.deepEqual(
			(await api('listClips', vodId)).map((each) => each.id),
			[clip.id],
			'nothing was put on the bar',
		);
		assert.equal((await piecesOf(edit.id)).length, 2);

		// In the edit view, a pill of its own bar onto its timeline, past the
		// middle of its second piece (3–5 s): it goes in at the join.
		await editRow.click();
		const view = page.locator('.edit-view');
		await view.locator('.timeline [data-view-start]').waitFor();
		const editClip = await api('addEditClip', edit.id, 0, 2, true);
		const editPill = view.getByRole('group', { name: 'Clips' }).locator(`[data-clip-id="${editClip.id}"]`);
		await editPill.waitFor();
		const bar = await view.locator('.timeline [data-view-start]').boundingBox();
		await carryTo(page, await middle(editPill.locator('.time')), { x: bar.x + bar.width * 0.7, y: bar.y + bar.height / 2 });
		await page.locator('.insert-line').waitFor();
		await page.screenshot({ path: artifactPath('carry-over-edit-timeline-light.png') });
		const before = await piecesOf(edit.id);
		await page.mouse.up();
		await until('the pill at the join', async () => (await piecesOf(edit.id)).length > before.length);
		const after = await piecesOf(edit.id);
		assert.deepEqual([after[0].id, after.at(-1).id], [before[0].id, before[1].id], 'put between the two pieces');
		assert.equal(await page.locator('.insert-line').count(), 0);
		assert.deepEqual(errors, []);
	});

	it('hands a carry that reaches the window edge to drag_clip', async () => {
		const page = await openPage(browser, program, { width: 1280, height: 860 }, { beforeLoad: noteRawCalls });
		await page.waitForFunction(() => !document.documentElement.classList.contains('starting'));
		const api = pageApi(page);
		const [vod] = await api('listVods');
		await openVod(page);
		const { id: clipId } = await api('addClip', vod.id, 1, 3, true);
		const pill = page.getByRole('group', { name: 'Clips' }).locator(`.chip.ready[data-clip-id="${clipId}"]`);
		await pill.waitFor({ timeout: 120_000 });
		const dragCalls = () => page.evaluate(() => window.__rawCalls.filter((call) => call.name === 'drag_clip'));

		// A ready pill carried to the left edge: its own file is dragged.
		await carryTo(page, await middle(pill.locator('.time')), { x: 0, y: 400 });
		await until('the pill dragged', async () => (await dragCalls()).length === 1);
		assert.deepEqual(await dragCalls(), [{ name: 'drag_clip', headers: { clip: String(clipId), drag: '1' }, png: true }]);
		await until('the ghost gone', async () => (await page.locator('.carry-ghost').count()) === 0);
		await page.mouse.up();
		assert.ok((await api('listClips', vod.id)).some((each) => each.id === clipId && each.shown), 'the pill stays');

		// A stretch of the timeline to the bottom edge: its hidden clip is made,
		// dragged, and forgotten when no drag begins.
		const hidden = async () => (await api('listClips', vod.id)).filter((each) => !each.shown);
		const at = await middle(page.locator('[data-view-start]').first());
		await page.keyboard.down('Alt');
		await carryTo(page, at, { x: at.x, y: 859 });
		await page.keyboard.up('Alt');
		await until('the stretch dragged', async () => (await dragCalls()).length === 2);
		const [, second] = await dragCalls();
		assert.equal(second.headers.drag, '2');
		assert.notEqual(second.headers.clip, String(clipId));
		await page.mouse.up();
		await until('the hidden clip forgotten', async () => (await hidden()).length === 0);
	});

	it("Alt-drags a stretch of an edit's or a clip's timeline onto another edit; a piece without a cut moves", async () => {
		const page = await openPage(browser, program, { width: 1280, height: 860 });
		await page.waitForFunction(() => !document.documentElement.classList.contains('starting'));
		const api = pageApi(page);
		const [vod] = await api('listVods');
		const [edit, other] = await cutUpEdit(api, vod, 'Cut up', 'Gathered');
		const piecesOf = async (id) => (await api('getEdit', id)).pieces;
		await page.locator('[aria-label="Library"] .vod-row', { hasText: 'Cut up' }).click();
		const bar = page.locator('.edit-view .timeline [data-view-start]');
		await bar.waitFor();
		await until('the whole edit in view', async () => Number(await bar.getAttribute('data-span')) >= 8);
		// Until the cut shows, the stretch at 1 s is the whole first piece,
		// which an Alt-drag moves instead of carrying out.
		await page.locator('.edit-view .timeline .cut').waitFor();
		const box = await bar.boundingBox();
		const view = { start: Number(await bar.getAttribute('data-view-start')), span: Number(await bar.getAttribute('data-span')) };
		const at = (t) => ({ x: box.x + ((t - view.start) / view.span) * box.width, y: box.y + box.height / 2 });

		// 0–2 s of the edit (the first piece up to its cut): a span, its hidden
		// clip started at once (the VOD plays in the app), put into the other edit.
		const hidden = async () => (await api('editClips', edit.id)).filter((each) => !each.shown);
		await page.keyboard.down('Alt');
		await carryTo(page, at(1), page.locator(`[data-edit-drop="${other.id}"]`));
		await page.keyboard.up('Alt');
		await page.locator(`[data-edit-drop="${other.id}"].over`).waitFor();
		assert.match(await page.locator('.carry-ghost .carry-label').innerText(), /^0:02\s+0:01–0:03$/);
		await until('the early hidden clip', async () => (await hidden()).length === 1);
		// The ghost shows the frame where the stretch begins in its VOD.
		await page.locator('.carry-ghost img[src]').waitFor();
		await page.screenshot({ path: artifactPath('carry-edit-stretch-light.png') });
		await page.mouse.up();
		await until('the stretch in the other edit', async () => (await piecesOf(other.id)).length === 1);
		const [put] = await piecesOf(other.id);
		assert.deepEqual([put.vod_id, put.start, put.end], [vod.id, 1, 3]);
		await until('the hidden clip forgotten', async () => (await hidden()).length === 0);
		assert.equal((await piecesOf(edit.id)).length, 2, 'the edit itself is unchanged');

		// The second piece (4–8 s, no cut inside) Alt-dragged before the first: it moves.
		const [first, second] = await piecesOf(edit.id);
		await page.keyboard.down('Alt');
		await page.mouse.move(at(6).x, at(6).y);
		await page.mouse.down();
		await page.mouse.move(at(0.5).x, at(0.5).y, { steps: 8 });
		await page.keyboard.up('Alt');
		assert.equal(await page.locator('.carry-ghost').count(), 0, 'nothing is carried');
		await page.mouse.up();
		await until('the pieces swapped', async () => (await piecesOf(edit.id))[0].id === second.id);
		assert.deepEqual((await piecesOf(edit.id)).map((piece) => piece.id), [second.id, first.id]);

		// A clip opened in the editor (4–10 s of the VOD) is a timeline of its
		// own. Without a cut, an Alt-drag moves its one piece, and pulled off
		// the timeline that piece is carried whole.
		const clip = await api('addClip', vod.id, 4, 10, true);
		await page.locator('[aria-label="Library"] .vod-row', { hasText: 'Carried talk' }).click();
		const pill = page.getByRole('group', { name: 'Clips' }).locator(`[data-clip-id="${clip.id}"]`);
		const openClip = async () => {
			await pill.locator('.name').dblclick();
			await page.locator('.edit-view .crumb').waitFor();
			await until('the whole clip in view', async () => Math.abs(Number(await bar.getAttribute('data-span')) - 6) < 0.001);
		};
		await openClip();
		const clipBox = await bar.boundingBox();
		const clipAt = (t) => ({ x: clipBox.x + (t / 6) * clipBox.width, y: clipBox.y + clipBox.height / 2 });
		const row = page.locator(`[data-edit-drop="${other.id}"]`);
		await page.keyboard.down('Alt');
		await page.mouse.move(clipAt(3).x, clipAt(3).y);
		await page.mouse.down();
		await page.mouse.move(clipAt(3).x + 30, clipAt(3).y - 160, { steps: 8 });
		await page.keyboard.up('Alt');
		await page.locator('.carry-ghost').waitFor();
		const onRow = await middle(row);
		await page.mouse.move(onRow.x, onRow.y, { steps: 8 });
		await page.locator(`[data-edit-drop="${other.id}"].over`).waitFor();
		await page.mouse.up();
		await until('the whole clip in the other edit', async () => (await piecesOf(other.id)).length === 2);
		assert.deepEqual([(await piecesOf(other.id))[1].start, (await piecesOf(other.id))[1].end], [4, 10]);

		// A cut at 2 s of the clip: an Alt-drag at 1 s carries 0–2 s of the
		// clip (4–6 s of the VOD) as a span of the clip, its hidden clip made
		// at once on the clip's own bar and forgotten once it is put.
		// The page reads a clip's marks as it opens it (a cut it makes itself
		// shows at once), so the clip is opened again after this one is added.
		await api('addEditMark', clip.id, 2, 'cut');
		await page.locator('.edit-view .crumb').click();
		await openClip();
		await page.locator('.edit-view .timeline .cut').waitFor();
		const clipHidden = async () => (await api('editClips', clip.id)).filter((each) => !each.shown);
		await page.keyboard.down('Alt');
		await carryTo(page, clipAt(1), row);
		await page.keyboard.up('Alt');
		await page.locator(`[data-edit-drop="${other.id}"].over`).waitFor();
		assert.match(await page.locator('.carry-ghost .carry-label').innerText(), /^0:02\s+0:04–0:06$/);
		await until("the early hidden clip on the clip's bar", async () => (await clipHidden()).length === 1);
		await page.locator('.carry-ghost img[src]').waitFor();
		await page.screenshot({ path: artifactPath('carry-clip-stretch-light.png') });
		await page.mouse.up();
		await until('the span in the other edit', async () => (await piecesOf(other.id)).length === 3);
		const spanPut = (await piecesOf(other.id))[2];
		assert.deepEqual([spanPut.vod_id, spanPut.start, spanPut.end], [vod.id, 4, 6]);
		await until('the hidden clip forgotten', async () => (await clipHidden()).length === 0);
		assert.equal((await piecesOf(clip.id)).length, 1, 'the clip itself is unchanged');

		// A clip of 2–8 s of "Cut up" (whose pieces play 6–10 s and 1–5 s of
		// the VOD) holds two pieces: 8–10 s and 1–5 s. Both picked with
		// Alt-clicks and the second pulled off, the pick goes as spans of the
		// clip, not of the edit whose bar it is on.
		await page.locator('[aria-label="Library"] .vod-row', { hasText: 'Cut up' }).click();
		const ofEdit = await api('addEditClip', edit.id, 2, 8, true);
		await page.locator('.edit-view').getByRole('group', { name: 'Clips' }).locator(`[data-clip-id="${ofEdit.id}"] .name`).dblclick();
		await page.locator('.edit-view .crumb', { hasText: 'Cut up' }).waitFor();
		await until('the clip of the edit in view', async () => Math.abs(Number(await bar.getAttribute('data-span')) - 6) < 0.001);
		const bands = page.locator('.edit-view .lane .piece');
		await until('its two pieces', async () => (await bands.count()) === 2);
		const [firstBand, secondBand] = [await middle(bands.nth(0)), await middle(bands.nth(1))];
		await page.keyboard.down('Alt');
		await page.mouse.click(firstBand.x, clipAt(1).y);
		await page.keyboard.down('Control');
		await page.mouse.click(secondBand.x, clipAt(1).y);
		await page.keyboard.up('Control');
		await page.keyboard.up('Alt');
		await until('both pieces picked', async () => (await page.locator('.edit-view .timeline .pick').count()) === 2);
		await page.mouse.move(secondBand.x, secondBand.y);
		await page.mouse.down();
		await page.mouse.move(secondBand.x + 10, secondBand.y, { steps: 2 });
		await page.mouse.move(secondBand.x, secondBand.y - 120, { steps: 6 });
		await page.locator('.carry-ghost').waitFor();
		await page.mouse.move(onRow.x, onRow.y, { steps: 12 });
		await page.locator(`[data-edit-drop="${other.id}"].over`).waitFor();
		await page.mouse.up();
		await until('both spans in the other edit', async () => (await piecesOf(other.id)).length === 5);
		assert.deepEqual(
			(await piecesOf(other.id)).slice(3).map((piece) => [piece.vod_id, piece.start, piece.end]),
			[
				[vod.id, 8, 10],
				[vod.id, 1, 5],
			],
		);
	});

	it("carries from the edit view's Clip button and from a hold on its picture, whose click plays", async () => {
		const page = await openPage(browser, program, { width: 1280, height: 860 }, { beforeLoad: standInPlayer });
		await page.waitForFunction(() => !document.documentElement.classList.contains('starting'));
		const errors = [];
		page.on('pageerror', (error) => errors.push(error.message));
		const api = pageApi(page);
		const [vod] = await api('listVods');
		const [edit, target] = await cutUpEdit(api, vod, 'Clipped from', 'Clipped into');
		const piecesOf = async (id) => (await api('getEdit', id)).pieces;
		const rangesOf = async (id) => (await piecesOf(id)).map((piece) => [piece.vod_id, piece.start, piece.end]);
		const row = page.locator(`[data-edit-drop="${target.id}"]`);
		const ghostLabel = page.locator('.carry-ghost .carry-label');

		await page.locator('[aria-label="Library"] .vod-row', { hasText: 'Clipped from' }).click();
		const view = page.locator('.edit-view');
		const bar = view.locator('.timeline .bar');
		await until('the whole edit in view', async () => Number(await bar.getAttribute('data-span')) >= 8);
		await view.locator('.timeline .cut').waitFor();
		const picture = view.locator('.frame .picture');
		await picture.waitFor();
		// Where a time of the edit is on its timeline, as laid out when last measured.
		const measure = async () => ({
			box: await bar.boundingBox(),
			start: Number(await bar.getAttribute('data-view-start')),
			span: Number(await bar.getAttribute('data-span')),
		});
		let laid = await measure();
		const at = (t) => ({ x: laid.box.x + ((t - laid.start) / laid.span) * laid.box.width, y: laid.box.y + 20 });
		const seek = (t) => page.mouse.click(at(t).x, at(t).y);
		const clipButton = view.getByRole('button', { name: 'Clip', exact: true });
		const playButton = (name) => view.getByRole('button', { name, exact: true });

		/** Drags Clip onto `to` and lets go there; answers the ghost's label. */
		async function dragClip(to, over) {
			await carryTo(page, await middle(clipButton), to);
			await page.locator(over).waitFor();
			const label = await ghostLabel.innerText();
			await page.mouse.up();
			return label;
		}

		// The stretch at the playhead (0–2 s, up to the cut) goes as a span of
		// the edit: 1–3 s of the VOD into the other edit.
		await seek(1);
		await carryTo(page, await middle(clipButton), row);
		await page.locator(`[data-edit-drop="${target.id}"].over`).waitFor();
		assert.match(await ghostLabel.innerText(), /^0:02\s+0:01–0:03$/);
		await page.locator('.carry-ghost img[src]').waitFor();
		await page.screenshot({ path: artifactPath('carry-edit-clip-button-light.png') });
		await page.mouse.up();
		await until('the span put', async () => (await piecesOf(target.id)).length === 1);
		assert.deepEqual(await rangesOf(target.id), [[vod.id, 1, 3]]);

		// With no cut in the piece at the playhead (4–8 s), its VOD range is
		// carried, which the edit's own timeline takes (a span of it would
		// not be put there): past the last piece, 6–10 s comes in at the end.
		await seek(6);
		assert.match(await dragClip({ x: at(7.5).x, y: laid.box.y + laid.box.height / 2 }, '.insert-line'), /^0:04\s+0:06–0:10$/);
		await until('the piece put at the end', async () => (await piecesOf(edit.id)).length === 3);
		assert.deepEqual((await rangesOf(edit.id)).at(-1), [vod.id, 6, 10]);
		await until('the longer edit in view', async () => Number(await bar.getAttribute('data-span')) >= 12);
		laid = await measure();

		// Holding the button on the picture carries the stretch at the playhead.
		await seek(1);
		const onPicture = await middle(picture);
		await page.mouse.move(onPicture.x, onPicture.y);
		await page.mouse.down();
		await page.locator('.carry-ghost').waitFor();
		assert.match(await ghostLabel.innerText(), /^0:02\s+0:01–0:03$/);
		const onRow = await middle(row);
		await page.mouse.move(onRow.x, onRow.y, { steps: 12 });
		await page.locator(`[data-edit-drop="${target.id}"].over`).waitFor();
		await page.mouse.up();
		await until('the held stretch put', async () => (await piecesOf(target.id)).length === 2);
		assert.deepEqual((await rangesOf(target.id))[1], [vod.id, 1, 3]);
		// A hold let go with Escape on the picture doesn't play; a click does, and another pauses.
		await page.mouse.move(onPicture.x, onPicture.y);
		await page.mouse.down();
		await page.locator('.carry-ghost').waitFor();
		await page.keyboard.press('Escape');
		await page.mouse.up();
		await until('the ghost gone', async () => (await page.locator('.carry-ghost').count()) === 0);
		assert.equal(await playButton('Play').count(), 1, 'the hold did not play');
		await picture.click();
		await playButton('Pause').waitFor();
		await picture.click();
		await playButton('Play').waitFor();
		const transport = (await page.evaluate(() => window.__playerCalls)).filter((name) => name === 'player_play' || name === 'player_pause');
		assert.deepEqual(transport, ['player_play', 'player_pause']);

		// A selection (3–4 s, from the in key up to the piece's end) goes as a span: 4–5 s of the VOD.
		await seek(3);
		await page.keyboard.press('i');
		assert.match(await dragClip(row, `[data-edit-drop="${target.id}"].over`), /^0:01\s+0:04–0:05$/);
		await until('the selection put', async () => (await piecesOf(target.id)).length === 3);
		assert.deepEqual((await rangesOf(target.id))[2], [vod.id, 4, 5]);

		// Picked stretches go before the selection: 0–2 s and the piece at 4–8 s.
		await page.keyboard.down('Alt');
		await page.mouse.click(at(1).x, at(1).y);
		await page.keyboard.down('Control');
		await page.mouse.click(at(6).x, at(6).y);
		await page.keyboard.up('Control');
		await page.keyboard.up('Alt');
		await until('both stretches picked', async () => (await view.locator('.timeline .pick').count()) === 2);
		assert.equal(await dragClip(row, `[data-edit-drop="${target.id}"].over`), '2 stretches');
		await until('the pick put', async () => (await piecesOf(target.id)).length === 5);
		assert.deepEqual((await rangesOf(target.id)).slice(3), [
			[vod.id, 1, 3],
			[vod.id, 6, 10],
		]);
		assert.deepEqual(errors, []);
	});

	it('drags a rendered edit out from its Rendered button, and offers MOV when Resolve refused it', async () => {
		const prepare = await openPage(browser, program, { width: 1280, height: 860 });
		const api = (page, name, ...args) => pageApi(page)(name, ...args);
		const [vod] = await api(prepare, 'listVods');
		const edit = await api(prepare, 'createEdit');
		await api(prepare, 'renameEdit', edit.id, 'Rendered talk');
		await api(prepare, 'putInEdit', edit.id, [{ kind: 'range', vodId: vod.id, start: 2, end: 4 }], false);
		await api(prepare, 'renderEditNow', edit.id);
		await until('the edit rendered', async () => (await api(prepare, 'getEdit', edit.id)).edit.status === 'ready');
		await prepare.close();

		/** Opens the edit and drags its Rendered button by 12 px. */
		async function dragRendered(page) {
			await page.waitForFunction(() => !document.documentElement.classList.contains('starting'));
			await page.locator('[aria-label="Library"] .vod-row', { hasText: 'Rendered talk' }).click();
			const button = page.locator('.edit-view button.rendered');
			await button.waitFor();
			const from = await middle(button);
			await page.mouse.move(from.x, from.y);
			await page.mouse.down();
			await page.mouse.move(from.x + 12, from.y + 4, { steps: 4 });
			await page.mouse.up();
		}

		// Without a window the program starts no drag and says so.
		const page = await openPage(browser, program, { width: 1280, height: 860 }, { beforeLoad: (page) => noteDragEdits(page) });
		await dragRendered(page);
		await page.getByRole('alert').filter({ hasText: "Dragging out needs the program's window." }).waitFor();
		assert.deepEqual(await page.evaluate(() => window.__dragEdits), [{ id: edit.id, drag: 1 }]);
		await page.close();

		// A drag that DaVinci Resolve refused: the MOV offer.
		const resolve = await openPage(browser, program, { width: 1280, height: 860 }, {
			beforeLoad: (page) => noteDragEdits(page, { resolve: 'refused', receiver: 'resolve' }),
		});
		await dragRendered(resolve);
		const dialog = resolve.getByRole('dialog', { name: 'DaVinci Resolve' });
		await dialog.waitFor();
		assert.equal(
			await dialog.locator('p').first().innerText(),
			"DaVinci Resolve can't open MP4 clips on Linux, so the edit wasn't dropped there. MOV clips work.",
		);
		await dialog.getByRole('button', { name: 'Switch to MOV' }).waitFor();
		await resolve.screenshot({ path: artifactPath('resolve-note-light.png') });
		await dialog.getByRole('checkbox', { name: "Don't ask again" }).check();
		await dialog.getByText('You can turn it back on in Settings › Encoding.').waitFor();
		await resolve.emulateMedia({ colorScheme: 'dark' });
		await resolve.screenshot({ path: artifactPath('resolve-note-dark.png') });
		await dialog.getByRole('button', { name: 'Switch to MOV' }).click();
		await resolve.getByRole('status').filter({ hasText: "Clips are MOV now. Drag the edit again once it's rendered." }).waitFor();
		assert.equal(await dialog.count(), 0);
		const settings = await api(resolve, 'getSettings');
		assert.deepEqual([settings.clip_format, settings.clip_codec, settings.suggest_mov_for_resolve], ['mov', 'dnxhr', false]);
		// The MP4 render is made again as MOV.
		await until('the edit made again', async () => {
			const { edit: now } = await api(resolve, 'getEdit', edit.id);
			return now.status !== 'ready' || now.file_path.toLowerCase().endsWith('.mov');
		});
		await resolve.close();
	});

	it('carries the stretch between cuts at the playhead when the picture is held', async () => {
		const page = await openPage(browser, program, { width: 1280, height: 860 });
		await page.waitForFunction(() => !document.documentElement.classList.contains('starting'));
		const api = pageApi(page);
		const [vod] = await api('listVods');
		await api('addMark', vod.id, 4);
		await api('addMark', vod.id, 8);
		await openVod(page);
		await page.getByRole('button', { name: 'Play Carried talk' }).click();
		// Held once the picture plays and the timeline shows the two cuts, as
		// the user sees them: the stretch to carry is the one between them.
		const picture = page.locator('.frame.own:not(.loading)');
		await picture.waitFor();
		await until('the cuts on the timeline', async () => (await page.locator('.cut[data-part="cut"]').count()) >= 2);
		const at = await middle(picture);
		await page.mouse.move(at.x, at.y);
		await page.mouse.down();
		const ghost = page.locator('.carry-ghost');
		await ghost.waitFor();
		// The playhead may have passed a cut meanwhile: each stretch is 4 s.
		assert.match(await ghost.locator('.carry-label').innerText(), /^0:04\s+(0:00–0:04|0:04–0:08|0:08–0:12)$/);
		await page.keyboard.press('Escape');
		await page.mouse.up();
		await until('the ghost gone', async () => (await ghost.count()) === 0);
	});

	it('remakes a dragged clip as MOV DNxHR once the switch is taken after Resolve refused it', async () => {
		const page = await openPage(browser, program, { width: 1280, height: 860 }, { beforeLoad: fakeClipDrags });
		await page.waitForFunction(() => !document.documentElement.classList.contains('starting'));
		const api = pageApi(page);
		const [vod] = await api('listVods');
		await api('setSettings', { ...(await api('getSettings')), clip_format: 'mp4', clip_codec: 'h264', clip_quality: 'standard' });
		await openVod(page);
		const clip = await api('addClip', vod.id, 5, 7, true);
		const pill = page.getByRole('group', { name: 'Clips' }).locator(`.chip.ready[data-clip-id="${clip.id}"]`);
		await pill.waitFor({ timeout: 120_000 });
		const clipNow = async () => (await api('listClips', vod.id)).find((each) => each.id === clip.id);
		const mp4 = (await clipNow()).file_path;
		assert.match(mp4, /\.mp4$/);

		await page.evaluate(() => (window.__dragEnd = { resolve: 'refused', receiver: 'resolve' }));
		await carryTo(page, await middle(pill.locator('.time')), { x: 0, y: 400 });
		const dialog = page.getByRole('dialog', { name: 'DaVinci Resolve' });
		await dialog.waitFor();
		await page.mouse.up();
		await dialog.getByRole('button', { name: 'Switch to MOV' }).click();
		await page.getByRole('status').filter({ hasText: 'Clips are MOV now. Drag it again from the clip bar.' }).waitFor();
		await remadeAsMov(clipNow, mp4, 'dnxhr', 'dnxhd');
	});
});

describe('remaking a clip after the switch to MOV is refused', () => {
	let program;
	let browser;
	let folder;
	let video;
	before(async () => {
		folder = mkdtempSync(join(tmpdir(), 'wrenquill-carry-mov-'));
		video = join(folder, 'Carried talk.mp4');
		writePatternVideo(video, 6);
		program = await startProgram({
			program: programWithStandIn(folder, JSON.stringify({ words: [{ start: 1, end: 1.5, text: 'carried' }], end: 6 })),
			prepare: ({ dataDir }) => {
				placeModel(dataDir);
				placeFfmpegWithoutDnxhd(dataDir);
			},
		});
		browser = await openBrowser({ colorScheme: 'light' });
	});
	after(async () => {
		await browser?.close();
		await program?.stop();
		rmSync(folder, { recursive: true, force: true });
	});

	it('says why MOV DNxHR cannot be made, keeps the clip, and remakes it as ProRes once that is picked', async () => {
		const page = await openPage(browser, program, { width: 1280, height: 860 }, { beforeLoad: fakeClipDrags });
		await page.waitForFunction(() => !document.documentElement.classList.contains('starting'));
		const errors = [];
		page.on('pageerror', (error) => errors.push(error.message));
		const api = pageApi(page);
		const added = await api('addFiles', [video]);
		assert.deepEqual(added.errors, []);
		const vodId = added.vods[0].id;
		await openVod(page);
		const clip = await api('addClip', vodId, 1, 3, true);
		const pill = page.getByRole('group', { name: 'Clips' }).locator(`.chip.ready[data-clip-id="${clip.id}"]`);
		await pill.waitFor({ timeout: 120_000 });
		const clipNow = async () => (await api('listClips', vodId)).find((each) => each.id === clip.id);
		const mp4 = (await clipNow()).file_path;
		assert.match(mp4, /\.mp4$/);

		// Dragged out onto DaVinci Resolve, which refuses MP4: the offer says
		// this FFmpeg can't make MOV DNxHR and doesn't offer the switch.
		await page.evaluate(() => (window.__dragEnd = { resolve: 'refused', receiver: 'resolve' }));
		await carryTo(page, await middle(pill.locator('.time')), { x: 0, y: 400 });
		const dialog = page.getByRole('dialog', { name: 'DaVinci Resolve' });
		await dialog
			.getByText(
				"DaVinci Resolve can't open MP4 clips on Linux, so the clip wasn't dropped there. MOV clips work. " +
					"Wrenquill's ffmpeg can't make MOV DNxHR, so pick MOV ProRes in Settings › Encoding.",
			)
			.waitFor();
		await page.mouse.up();
		assert.equal(await dialog.getByRole('button', { name: 'Switch to MOV' }).count(), 0);
		await page.screenshot({ path: artifactPath('resolve-note-cant-switch-light.png') });
		await dialog.getByRole('button', { name: 'Not now' }).click();
		assert.equal(await dialog.count(), 0);

		// Nothing is lost: the settings stay MP4, the clip stays with its file.
		const before = await api('getSettings');
		assert.deepEqual([before.clip_format, before.clip_codec, before.suggest_mov_for_resolve], ['mp4', 'h264', true]);
		const kept = await clipNow();
		assert.deepEqual([kept.status, kept.shown, kept.file_path], ['ready', true, mp4]);
		assert.ok(existsSync(mp4));

		// Settings › Encoding greys MOV DNxHR; MOV ProRes is picked instead.
		await page.getByRole('button', { name: 'Settings' }).click();
		const settings = page.getByRole('dialog', { name: 'Settings' });
		await settings.getByRole('button', { name: 'Encoding' }).click();
		const dnxhr = settings.getByRole('radio', { name: 'MOV DNxHR' });
		await until('DNxHR greyed', async () => (await dnxhr.getAttribute('aria-disabled')) === 'true');
		assert.equal(await dnxhr.getAttribute('title'), "Wrenquill's ffmpeg can't make MOV DNxHR.");
		await settings.getByRole('radio', { name: 'MOV ProRes' }).click();
		await until('ProRes chosen', async () => (await api('getSettings')).clip_codec === 'prores');
		await page.screenshot({ path: artifactPath('encoding-without-dnxhr-light.png') });
		await page.keyboard.press('Escape');
		assert.equal((await api('getSettings')).clip_format, 'mov');

		// Dragged out again, the MP4 clip is made again as MOV ProRes.
		await page.evaluate(() => (window.__dragEnd = {}));
		await carryTo(page, await middle(pill.locator('.time')), { x: 0, y: 400 });
		await until('the second drag', async () => (await page.evaluate(() => window.__dragClips.length)) === 2);
		await page.mouse.up();
		assert.deepEqual(await page.evaluate(() => window.__dragClips[1]), { clip: String(clip.id), drag: '2' });
		await remadeAsMov(clipNow, mp4, 'prores', 'prores');
		await page.locator(`.chip.ready[data-clip-id="${clip.id}"]`).waitFor();
		await page.screenshot({ path: artifactPath('clip-remade-as-prores-light.png') });
		assert.deepEqual(errors, []);
	});
});
