// Edits against the real program without a window: a 12 s test pattern with
// a tone is added; "Add to edit…" on its library row puts it whole into a new
// edit, whose row opens the edit view; the actions show their keys, and with
// the pointer on Remove the timeline lights the stretch between two splits
// that Remove then takes out, leaving two pieces, and Ctrl+← swaps them; dragging a piece's
// edge trims it, the frame key nudges that edge, and dragging a piece moves
// it; Render shows its
// progress and then "Rendered", and the file is one video of the kept length;
// Clip puts a clip
// of the stretch at the playhead on the edit's clip bar; opened again after a
// VOD, the edit is back where it was left; a highlight put in it is a
// group that a double-click opens and Escape closes; its clip opens in the
// view and leads back to its bar; a piece pulled off the timeline is
// carried onto the edit's row; with two pieces picked, Clip clips each;
// Ctrl+← typed twice at once moves the piece two places, and other keys typed
// at once (Split, Remove, Clip) act each on what the one before left; a
// double-click on Render, or its key typed twice, renders once; a render of
// an edit whose file was moved away while it was open says which piece
// plays as black and silence. The library's bin
// folder holds a stand-in FFmpeg that holds each render until the test lets
// it go, so the rendering state can be looked at. Screenshots of each state go
// to the artifacts.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, renameSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { artifactPath, openBrowser, openPage, pageApi, placeGatedFfmpeg, placeModel, programWithStandIn, startProgram, until, writePatternVideo } from './program.mjs';

const api = (page, name, ...args) => pageApi(page)(name, ...args);
const bar = (page) => page.locator('.edit-view .timeline .bar');

/** Where a time of the edit lies on its timeline's bar. */
async function placeOf(page, time) {
	const view = await bar(page).evaluate((element) => {
		const box = element.getBoundingClientRect();
		return { start: Number(element.dataset.viewStart), span: Number(element.dataset.span), left: box.left, top: box.top, width: box.width };
	});
	return { x: view.left + ((time - view.start) / view.span) * view.width, top: view.top };
}

/** A press and release on the edit's timeline at a time, which moves the playhead there. */
async function seekTo(page, time) {
	const { x, top } = await placeOf(page, time);
	await page.evaluate(
		([x, y]) => {
			const target = document.querySelector('.edit-view .timeline .bar');
			const init = { clientX: x, clientY: y, button: 0, buttons: 1, bubbles: true, pointerType: 'mouse', isPrimary: true };
			target.dispatchEvent(new PointerEvent('pointerdown', init));
			window.dispatchEvent(new PointerEvent('pointerup', { ...init, buttons: 0 }));
		},
		[x, top + 20],
	);
}

const seconds = (file) =>
	Number(execFileSync('ffprobe', ['-v', 'error', '-show_entries', 'format=duration', '-of', 'csv=p=0', file], { encoding: 'utf8' }).trim());

describe('edits in the page', () => {
	let program;
	let browser;
	let folder;
	let video;
	let bin;
	before(async () => {
		folder = mkdtempSync(join(tmpdir(), 'wrenquill-edits-'));
		video = join(folder, 'Pattern talk.mp4');
		writePatternVideo(video, 12);
		program = await startProgram({
			program: programWithStandIn(folder, JSON.stringify({ words: [{ start: 1, end: 1.5, text: 'pattern' }], end: 12 })),
			prepare: ({ dataDir }) => {
				placeModel(dataDir);
				bin = placeGatedFfmpeg(dataDir);
			},
		});
		browser = await openBrowser({ colorScheme: 'light' });
	});
	after(async () => {
		await browser?.close();
		await program?.stop();
		rmSync(folder, { recursive: true, force: true });
	});

	it('fills a new edit from the library, cuts a stretch out and renders it', async () => {
		const page = await openPage(browser, program, { width: 1280, height: 860 });
		await page.waitForFunction(() => !document.documentElement.classList.contains('starting'));
		const added = await page.evaluate((path) => window.__wrenquillClient.api.addFiles([path]), video);
		assert.deepEqual(added.errors, []);

		// The VOD's menu: Add to edit… → New edit → its timeline.
		const vodRow = page.locator('[aria-label="Library"] .vod-row', { hasText: 'Pattern talk' });
		await vodRow.click({ button: 'right' });
		await page.getByRole('menuitem', { name: 'Add to edit…' }).click();
		await page.getByRole('button', { name: 'New edit' }).click();
		await page.getByRole('button', { name: 'Timeline, at the end' }).click();
		await page.locator('.toast', { hasText: 'Added to “Edit 1”' }).waitFor();

		const editRow = page.locator('[aria-label="Library"] .edit-row').first();
		await editRow.waitFor();
		await editRow.click();
		const view = page.locator('.edit-view');
		await view.waitFor();
		await view.getByText("Edits can't play in this window. Render the edit to watch it.").waitFor();
		await view.locator('.context', { hasText: 'Piece 1 of 1 · Pattern talk' }).waitFor();
		assert.equal(await view.getByRole('textbox', { name: 'Edit name' }).inputValue(), 'Edit 1');
		await page.mouse.move(0, 0);
		await page.screenshot({ path: artifactPath('edit-view-one-piece.png') });

		// Splits at 3 s and 6 s; Remove with the playhead between them takes 3–6 out.
		const [{ id: editId }] = await api(page, 'listEdits');
		const split = view.getByRole('button', { name: 'Split' });
		const cuts = async () => (await api(page, 'editMarks', editId)).filter((mark) => mark.kind === 'cut').length;
		await seekTo(page, 3);
		await split.click();
		await until('the first split', async () => (await cuts()) === 1);
		await seekTo(page, 6);
		await split.click();
		await until('the second split', async () => (await cuts()) === 2);
		await seekTo(page, 4.5);

		// The actions show their keys, and Render's title names its key. With
		// the pointer on Remove, the timeline lights the stretch it would take,
		// in the danger colour rather than the accent of what Clip would take.
		const keyOf = (name) => view.getByRole('button', { name, exact: true }).locator('.hint').textContent();
		assert.deepEqual(await Promise.all(['Split', 'Remove', 'Clip', 'Render'].map(keyOf)), ['B', 'Delete', 'C', 'E']);
		assert.equal(await view.getByRole('button', { name: 'Render', exact: true }).getAttribute('title'), 'Render the edit into one video (E: export)');
		const lit = view.locator('.timeline .removing');
		assert.equal(await lit.count(), 0);
		await view.getByRole('button', { name: 'Remove' }).hover();
		await lit.waitFor();
		assert.equal(await view.locator('.timeline .lit').count(), 0);
		const [fill, danger] = await lit.evaluate((element) => [
			getComputedStyle(element).backgroundColor,
			getComputedStyle(document.documentElement).getPropertyValue('--danger-rgb').trim(),
		]);
		assert.equal(fill.replace(/[^\d ]/g, ' ').trim().split(/\s+/).slice(0, 3).join(' '), danger.replace(/[^\d ]/g, ' ').trim().split(/\s+/).join(' '));
		const litBox = await lit.boundingBox();
		const [from, to] = [await placeOf(page, 3), await placeOf(page, 6)];
		assert.ok(Math.abs(litBox.x - from.x) < 2 && Math.abs(litBox.x + litBox.width - to.x) < 2, `lit ${litBox.x}–${litBox.x + litBox.width}, not ${from.x}–${to.x}`);
		await page.screenshot({ path: artifactPath('edit-view-remove-hover.png') });
		await page.emulateMedia({ colorScheme: 'dark' });
		await page.screenshot({ path: artifactPath('edit-view-remove-hover-dark.png') });
		await page.emulateMedia({ colorScheme: 'light' });
		await view.getByRole('button', { name: 'Remove' }).click();
		await page.locator('.toast', { hasText: 'Stretch removed' }).waitFor();
		const { pieces } = await api(page, 'getEdit', editId);
		assert.equal(pieces.length, 2, JSON.stringify(pieces));
		const kept = pieces.reduce((sum, piece) => sum + piece.end - piece.start, 0);
		assert.ok(Math.abs(kept - 9) < 0.3, `about 9 s kept, not ${kept}`);
		await view.locator('.context', { hasText: / of 2 · / }).waitFor();

		// Ctrl+← moves the piece at the playhead (the second) before the first.
		const second = pieces[1];
		await page.keyboard.press('Control+ArrowLeft');
		await until('the pieces swapped', async () => (await api(page, 'getEdit', editId)).pieces[0].id === second.id);

		// The name field renames on Enter.
		const name = view.getByRole('textbox', { name: 'Edit name' });
		await name.fill('Pattern without its middle');
		await name.press('Enter');
		await page.locator('[aria-label="Library"] .edit-row', { hasText: 'Pattern without its middle' }).waitFor();
		await page.mouse.move(0, 0);
		await page.screenshot({ path: artifactPath('edit-view-two-pieces.png') });

		// Dragging the first piece's end grip a second to the left trims it,
		// showing the new last frame meanwhile; its end edge stays selected
		// and the frame key moves it one frame on.
		const bands = view.locator('.lane .piece');
		await until('two piece bands', async () => (await bands.count()) === 2);
		const grip = await bands.first().locator('[data-grip="end"]').boundingBox();
		const perSecond = (await bar(page).boundingBox()).width / 9;
		await page.mouse.move(grip.x + grip.width / 2, grip.y + grip.height / 2);
		await page.mouse.down();
		for (const step of [0.25, 0.5, 0.75, 1]) await page.mouse.move(grip.x + grip.width / 2 - step * perSecond, grip.y + grip.height / 2);
		await view.locator('.edge-frame', { hasText: 'New last frame · ' }).waitFor();
		await view.locator('.edge-frame img').waitFor();
		await page.screenshot({ path: artifactPath('edit-view-trimming.png') });
		await page.mouse.up();
		await until('the piece trimmed', async () => Math.abs((await api(page, 'getEdit', editId)).pieces[0].end - 11) < 0.05);
		assert.equal(await view.locator('.edge-frame').count(), 0);
		const trimmed = (await api(page, 'getEdit', editId)).pieces[0].end;
		await page.keyboard.press('.');
		await until('the end nudged a frame on', async () => {
			const end = (await api(page, 'getEdit', editId)).pieces[0].end;
			return Math.abs(end - (trimmed + 1 / 30)) < 0.002;
		});

		// Dragging the first band past the middle of the second puts it last.
		const first = await bands.first().boundingBox();
		const other = await bands.nth(1).boundingBox();
		await page.mouse.move(first.x + first.width / 2, first.y + first.height / 2);
		await page.mouse.down();
		for (const to of [0.3, 0.6, 0.95]) await page.mouse.move(other.x + other.width * to, first.y + first.height / 2);
		await page.mouse.up();
		await until('the pieces back in order', async () => (await api(page, 'getEdit', editId)).pieces[1].id === second.id);
		const now = (await api(page, 'getEdit', editId)).pieces;
		const keptNow = now.reduce((sum, piece) => sum + piece.end - piece.start, 0);

		// Render: its progress while it runs, then "Rendered".
		await view.getByRole('button', { name: 'Render' }).click();
		await view.locator('.rendering').waitFor();
		await until('the render to hold', () => existsSync(join(bin, 'holding')));
		await page.mouse.move(0, 0);
		await page.screenshot({ path: artifactPath('edit-view-rendering.png') });
		writeFileSync(join(bin, 'go'), '');
		const rendered = view.getByRole('button', { name: 'Rendered' });
		await rendered.waitFor({ timeout: 180_000 });
		await page.mouse.move(0, 0);
		await page.screenshot({ path: artifactPath('edit-view-rendered.png') });
		const { edit } = await api(page, 'getEdit', editId);
		assert.equal(edit.status, 'ready');
		assert.ok(Math.abs(seconds(edit.file_path) - keptNow) < 0.2, `the file plays the kept ${keptNow} s`);

		// A chapter added is part of what the render is made of: the head says
		// the file no longer fits, and taking the chapter back makes it fit again.
		const chapter = await api(page, 'addEditMark', editId, 1, 'chapter', 'Second part');
		await view.getByRole('button', { name: 'Rendered (changed since)' }).waitFor();
		await page.mouse.move(0, 0);
		await page.screenshot({ path: artifactPath('edit-view-chapter-added.png') });
		await api(page, 'deleteMark', chapter.id);
		await view.getByRole('button', { name: /^\s*Rendered\s*$/ }).waitFor();

		// Clip makes a clip of the stretch at the playhead on the edit's clip bar.
		await seekTo(page, 1);
		await view.getByRole('button', { name: 'Clip', exact: true }).click();
		const pill = view.getByRole('group', { name: 'Clips' }).locator('.chip');
		await pill.and(page.locator('.ready')).waitFor({ timeout: 180_000 });
		await page.mouse.move(0, 0);
		await page.screenshot({ path: artifactPath('edit-view-clip-bar.png') });
		await page.emulateMedia({ colorScheme: 'dark' });
		await page.screenshot({ path: artifactPath('edit-view-dark.png') });
		await page.emulateMedia({ colorScheme: 'light' });

		// Back from the VOD, the edit opens where it was left.
		await seekTo(page, 4);
		const shownTime = view.locator('.control.time .shown');
		await until('the playhead at 0:04', async () => (await shownTime.textContent()) === '0:04');
		await page.locator('[aria-label="Library"] .vod-row', { hasText: 'Pattern talk' }).click();
		await page.locator('.vod-view').waitFor();
		await editRow.click();
		await until('the edit back at 0:04', async () => (await shownTime.textContent()) === '0:04');

		// A highlight put at the end is a closed group; a double-click on its
		// band opens it, and Escape closes it again.
		const { vod_id: vodId } = (await api(page, 'getEdit', editId)).pieces[0];
		await api(page, 'putInEdit', editId, [{ kind: 'highlight', vodId, start: 1, end: 3, title: 'Bright bit' }], false);
		await editRow.click();
		await until('three piece bands', async () => (await bands.count()) === 3);
		const group = bands.nth(2);
		assert.match(await group.getAttribute('title'), /Bright bit · double-click to open it/);
		assert.equal(await group.locator('[data-grip]').count(), 0, 'a closed group has no grips');
		await seekTo(page, keptNow + 1);
		await view.locator('.context', { hasText: 'in “Bright bit”' }).waitFor();
		await group.dblclick();
		await view.locator('.context', { hasText: 'in “Bright bit” (open: Escape closes it)' }).waitFor();
		await view.locator('.lane .piece.in-group [data-grip="end"]').waitFor();
		await page.mouse.move(0, 0);
		await page.screenshot({ path: artifactPath('edit-view-open-group.png') });
		await page.keyboard.press('Escape');
		await view.locator('.lane .piece.group').waitFor();
		assert.equal(await view.locator('.context', { hasText: '(open: Escape closes it)' }).count(), 0);

		// A double-click on the clip's pill opens the clip in this view: a way
		// back to its bar, no Render, no Delete, Clip off; back, the clip is picked.
		await pill.dblclick();
		const crumb = view.locator('.crumb', { hasText: 'Pattern without its middle' });
		await crumb.waitFor();
		assert.equal(await view.getByRole('textbox', { name: 'Clip name' }).inputValue(), 'pattern');
		assert.equal(await view.getByRole('button', { name: 'Render', exact: true }).count(), 0);
		assert.equal(await view.getByRole('button', { name: 'Delete edit' }).count(), 0);
		assert.ok(await view.getByRole('button', { name: 'Clip', exact: true }).isDisabled());
		const back = view.getByRole('navigation', { name: 'Where it comes from' }).getByRole('button', { name: /Back to Pattern without its middle · clip bar/ });
		await back.waitFor();
		await page.mouse.move(0, 0);
		await page.screenshot({ path: artifactPath('edit-view-clip-opened.png') });
		await back.click();
		await view.getByRole('textbox', { name: 'Edit name' }).waitFor();
		await pill.and(page.locator('.chosen')).waitFor();

		// A piece pulled off the timeline is carried out; let go on the edit's
		// row, it is put in again at the end.
		const count = (await api(page, 'getEdit', editId)).pieces.length;
		const band = await bands.first().boundingBox();
		await page.mouse.move(band.x + band.width / 2, band.y + band.height / 2);
		await page.mouse.down();
		await page.mouse.move(band.x + band.width / 2 + 10, band.y + band.height / 2, { steps: 2 });
		await page.mouse.move(band.x + band.width / 2, band.y - 120, { steps: 6 });
		await page.locator('.carry-ghost').waitFor();
		const row = await editRow.boundingBox();
		await page.mouse.move(row.x + row.width / 2, row.y + row.height / 2, { steps: 12 });
		await page.locator(`[data-edit-drop="${editId}"].over`).waitFor();
		await page.mouse.up();
		await until('the piece put in again', async () => (await api(page, 'getEdit', editId)).pieces.length === count + 1);

		// Two pieces picked with Alt-clicks on the timeline, one of them pulled
		// off: both are carried, and both are put in again.
		const scrubber = await view.locator('.timeline [data-view-start]').boundingBox();
		const middleOf = async (index) => {
			const box = await bands.nth(index).boundingBox();
			return { x: box.x + box.width / 2, y: scrubber.y + scrubber.height / 2 };
		};
		// Alt-click picks the first piece, Alt-Ctrl-click adds the second.
		const pickFirstTwo = async () => {
			const [first, second] = [await middleOf(0), await middleOf(1)];
			await page.keyboard.down('Alt');
			await page.mouse.click(first.x, first.y);
			await page.keyboard.down('Control');
			await page.mouse.click(second.x, second.y);
			await page.keyboard.up('Control');
			await page.keyboard.up('Alt');
		};
		await pickFirstTwo();
		const band2 = await bands.first().boundingBox();
		await page.mouse.move(band2.x + band2.width / 2, band2.y + band2.height / 2);
		await page.mouse.down();
		await page.mouse.move(band2.x + band2.width / 2 + 10, band2.y + band2.height / 2, { steps: 2 });
		await page.mouse.move(band2.x + band2.width / 2, band2.y - 120, { steps: 6 });
		await page.locator('.carry-ghost').waitFor();
		await page.mouse.move(row.x + row.width / 2, row.y + row.height / 2, { steps: 12 });
		await page.locator(`[data-edit-drop="${editId}"].over`).waitFor();
		await page.mouse.up();
		await until('both picked pieces put in again', async () => (await api(page, 'getEdit', editId)).pieces.length === count + 3);

		// With the first two pieces picked and the playhead in neither, Clip
		// makes a clip of each (the second has none yet), and the pick goes.
		const third = await bands.nth(2).boundingBox();
		await page.mouse.click(third.x + 6, scrubber.y + scrubber.height / 2);
		await view.locator('.context', { hasText: 'Piece 3 of ' }).waitFor();
		const [one, two] = (await api(page, 'getEdit', editId)).pieces;
		const clipped = async (piece) =>
			(await api(page, 'editClips', editId)).some(
				(clip) => clip.vod_id === piece.vod_id && Math.abs(clip.start - piece.start) < 0.01 && Math.abs(clip.end - piece.end) < 0.01,
			);
		assert.equal(await clipped(two), false);
		await pickFirstTwo();
		await until('two stretches picked', async () => (await view.locator('.timeline .pick').count()) === 2);
		await view.getByRole('button', { name: 'Clip', exact: true }).click();
		await until('a clip of each picked piece', async () => (await clipped(one)) && (await clipped(two)));
		assert.equal(await view.locator('.timeline .pick').count(), 0);
	});
	it('moves the piece at the playhead once for each press of keys typed at once', async () => {
		const page = await openPage(browser, program, { width: 1280, height: 860 });
		await page.waitForFunction(() => !document.documentElement.classList.contains('starting'));
		const [vod] = (await api(page, 'listVods')).filter((each) => each.title === 'Pattern talk');
		const edit = await api(page, 'createEdit');
		await api(page, 'renameEdit', edit.id, 'Three bits');
		const ranges = [0, 4, 8].map((start) => ({ kind: 'range', vodId: vod.id, start, end: start + 2 }));
		await api(page, 'putInEdit', edit.id, ranges, false);
		await page.locator('[aria-label="Library"] .edit-row', { hasText: 'Three bits' }).click();
		const view = page.locator('.edit-view');
		await view.locator('.lane .piece').nth(2).waitFor();

		// The playhead into the last piece, by a click in it.
		const { x, top } = await placeOf(page, 5);
		await page.mouse.click(x, top + 20);
		await view.locator('.context', { hasText: 'Piece 3 of 3 · Clip at 0:08' }).waitFor();
		await page.keyboard.press('Control+ArrowLeft');
		await page.keyboard.press('Control+ArrowLeft');
		// Each press took it one place earlier, and the playhead went with it.
		await view.locator('.context', { hasText: 'Piece 1 of 3 · Clip at 0:08' }).waitFor();
		const { pieces } = await api(page, 'getEdit', edit.id);
		assert.deepEqual(
			pieces.map((piece) => piece.start),
			[8, 0, 4],
		);
		await page.close();
	});

	it('renders once for a double-click on Render or its key typed twice at once', async () => {
		const page = await openPage(browser, program, { width: 1280, height: 860 });
		await page.waitForFunction(() => !document.documentElement.classList.contains('starting'));
		const [vod] = (await api(page, 'listVods')).filter((each) => each.title === 'Pattern talk');
		const runs = () => readFileSync(join(bin, 'runs'), 'utf8').split('\n').filter(Boolean).length;
		const view = page.locator('.edit-view');
		for (const [title, twice] of [
			['Double-clicked', async () => {
				const box = await view.getByRole('button', { name: 'Render', exact: true }).boundingBox();
				await page.mouse.dblclick(box.x + box.width / 2, box.y + box.height / 2);
			}],
			// The second click comes once the head shows Stop where Render was.
			['Double-clicked late', async () => {
				const box = await view.getByRole('button', { name: 'Render', exact: true }).boundingBox();
				await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
				await page.mouse.down();
				await page.mouse.up();
				await view.getByRole('button', { name: 'Stop' }).waitFor();
				await page.mouse.down({ clickCount: 2 });
				await page.mouse.up({ clickCount: 2 });
			}],
			['Typed twice', async () => {
				await page.keyboard.press('e');
				await page.keyboard.press('e');
			}],
		]) {
			const edit = await api(page, 'createEdit');
			await api(page, 'renameEdit', edit.id, title);
			await api(page, 'putInEdit', edit.id, [{ kind: 'range', vodId: vod.id, start: 0, end: 2 }], false);
			await page.locator('[aria-label="Library"] .edit-row', { hasText: title }).click();
			await view.locator('.lane .piece').waitFor();
			rmSync(join(bin, 'go'), { force: true });
			const before = runs();
			await twice();
			await until('the render to hold', () => existsSync(join(bin, 'holding')));
			// The clip is cut after every render asked for before it.
			await page.keyboard.press('c');
			writeFileSync(join(bin, 'go'), '');
			await view.getByRole('group', { name: 'Clips' }).locator('.chip.ready').waitFor({ timeout: 180_000 });
			assert.equal(runs() - before, 2, `${title}: one render and one cut`);
			assert.equal((await api(page, 'getEdit', edit.id)).edit.status, 'ready', title);
		}
		await page.close();
	});

	it('says at render which piece plays as black and silence, its file moved away while the edit was open', async () => {
		const page = await openPage(browser, program, { width: 1280, height: 860 });
		await page.waitForFunction(() => !document.documentElement.classList.contains('starting'));
		const [kept, gone] = ['Kept here', 'Moved away'].map((name) => join(folder, `${name}.mp4`));
		for (const file of [kept, gone]) writePatternVideo(file, 2);
		const added = await api(page, 'addFiles', [kept, gone]);
		assert.deepEqual(added.errors, []);
		const edit = await api(page, 'createEdit');
		await api(page, 'renameEdit', edit.id, 'With a moved file');
		const ranges = added.vods.map((vod) => ({ kind: 'range', vodId: vod.id, start: 0, end: 2 }));
		await api(page, 'putInEdit', edit.id, ranges, false);
		await page.locator('[aria-label="Library"] .edit-row', { hasText: 'With a moved file' }).click();
		const view = page.locator('.edit-view');
		await view.locator('.lane .piece').nth(1).waitFor();
		await view.locator('.context', { hasText: 'Piece 1 of 2 · ' }).waitFor();
		// Moved once the library has read it: its row says no more than where it comes from.
		const goneRow = page.locator('[aria-label="Library"] .vod-row', { hasText: 'Moved away' });
		await until('the moved file read', async () => (await goneRow.innerText()).replace(/\s+/g, ' ').trim().endsWith('Moved away Local file'));
		renameSync(gone, `${gone}.away`);
		writeFileSync(join(bin, 'go'), '');
		await page.keyboard.press('e');
		await page.locator('.toast', { hasText: 'Piece 2 of 2 plays as black and silence: its video was deleted (“Moved away”)' }).waitFor();
		await view.locator('.lane .piece.hole').waitFor();
		await page.mouse.move(0, 0);
		await page.screenshot({ path: artifactPath('edit-view-render-hole.png') });
		await view.getByRole('button', { name: 'Rendered' }).waitFor({ timeout: 180_000 });
		assert.equal((await api(page, 'getEdit', edit.id)).edit.status, 'ready');
		await page.close();
	});

	// Keys typed at once, with the playhead in the first of three 3 s pieces:
	// each key acts on what the key before it left, as it does when typed
	// slowly. `settled` is what the screen shows once the last one is done;
	// then the pieces keep `kept` of their VOD, the splits are `cuts` and the
	// edit's clip is `clip`.
	const pill = (page) => page.locator('.edit-view').getByRole('group', { name: 'Clips' }).locator('.chip');
	const typedAtOnce = [
		{
			what: 'Remove twice takes the piece at the playhead and then the one that came there',
			at: 1,
			keys: ['Delete', 'Delete'],
			settled: (page) => page.locator('.edit-view .context', { hasText: 'Piece 1 of 1 · ' }).or(page.locator('.toast.error')),
			kept: [[[8, 11]]],
			cuts: [],
		},
		{
			what: 'Split then Clip clips the stretch the split begins',
			at: 1.51,
			keys: ['b', 'c'],
			settled: pill,
			kept: [[[0, 3]], [[4, 7]], [[8, 11]]],
			cuts: [1.5],
			clip: [1.5, 3],
		},
		{
			what: 'Split, Remove and Clip take the split back and clip the whole piece',
			at: 1.51,
			keys: ['b', 'Delete', 'c'],
			settled: pill,
			kept: [[[0, 3]], [[4, 7]], [[8, 11]]],
			cuts: [],
			clip: [0, 3],
		},
	];
	for (const { what, at, keys, settled, kept, cuts, clip } of typedAtOnce)
		it(`takes keys typed at once one after another: ${what}`, async () => {
			const page = await openPage(browser, program, { width: 1280, height: 860 });
			await page.waitForFunction(() => !document.documentElement.classList.contains('starting'));
			const [vod] = (await api(page, 'listVods')).filter((each) => each.title === 'Pattern talk');
			const edit = await api(page, 'createEdit');
			const title = `Typed ${keys.join(' ')}`;
			await api(page, 'renameEdit', edit.id, title);
			await api(page, 'putInEdit', edit.id, [0, 4, 8].map((start) => ({ kind: 'range', vodId: vod.id, start, end: start + 3 })), false);
			await page.locator('[aria-label="Library"] .edit-row', { hasText: title }).click();
			const view = page.locator('.edit-view');
			await view.locator('.lane .piece').nth(2).waitFor();
			const { x, top } = await placeOf(page, at);
			await page.mouse.click(x, top + 20);
			await view.locator('.context', { hasText: 'Piece 1 of 3 · ' }).waitFor();
			for (const key of keys) await page.keyboard.press(key);
			await settled(page).first().waitFor();
			assert.equal(await page.locator('.toast.error').count(), 0, await page.locator('.toast').allTextContents().then(String));
			const { pieces } = await api(page, 'getEdit', edit.id);
			const keptOf = (piece) => {
				const ranges = [];
				let from = piece.start;
				for (const [s, e] of [...piece.struck].sort((a, b) => a[0] - b[0])) {
					if (s > from) ranges.push([from, s]);
					from = Math.max(from, e);
				}
				if (from < piece.end) ranges.push([from, piece.end]);
				return ranges;
			};
			const near = (a, b) => JSON.stringify(a.map((piece) => piece.map((range) => range.map((t) => Math.round(t * 10) / 10)))) === JSON.stringify(b);
			assert.ok(near(pieces.map(keptOf), kept), `kept ${JSON.stringify(pieces.map(keptOf))}, not ${JSON.stringify(kept)}`);
			const marks = await api(page, 'editMarks', edit.id);
			assert.deepEqual(marks.filter((mark) => mark.kind === 'cut').map((mark) => Math.round(mark.start * 10) / 10), cuts);
			if (clip) {
				const [made] = await api(page, 'editClips', edit.id);
				assert.deepEqual([made.start, made.end].map((t) => Math.round(t * 10) / 10), clip);
			}
			await page.close();
		});
});
