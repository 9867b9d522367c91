// Adding a file through the shell's file dialog against the real program
// without a window (the dialog answered by the test's scripted answers), with
// a stand-in worker the test steps through: the row appears, its progress
// rises batch by batch and it ends transcribed, all from events, without the
// page reloading. "Remove…" asks first: kept, the row stays; removed, the row
// and the VOD go. A double-click on a row's transcription control, whose
// second click comes once another control has taken its place, does what one
// click does. So does a double-click on a job's Cancel in the jobs bar,
// whose second click lands on the job that moved into its place. A start
// deletes the pictures of VODs no longer in the library.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import {
	addPatternVideo,
	artifactPath,
	openBrowser,
	openPage,
	openStartedPage,
	pageApi,
	placeGatedFfmpeg,
	placeModel,
	readyProgram,
	startProgram,
	until,
} from './program.mjs';
import { SECONDS, gatedWorker, scriptedDialogs } from './gatedWorker.mjs';

/** Before a suite's tests, the program in a new folder with the gated
 * worker and scripted dialogs beside it, and a browser, handed to `take`;
 * after them, all of it gone. */
function withGatedProgram(prefix, take) {
	const held = {};
	before(async () => {
		held.folder = mkdtempSync(join(tmpdir(), `${prefix}-`));
		held.worker = gatedWorker(held.folder);
		held.dialogs = scriptedDialogs(held.folder);
		held.program = await startProgram({ program: held.worker.program, env: held.dialogs.env, prepare: ({ dataDir }) => placeModel(dataDir) });
		held.browser = await openBrowser({ colorScheme: 'light' });
		take(held);
	});
	after(async () => {
		await held.browser?.close();
		await held.program?.stop();
		if (held.folder) rmSync(held.folder, { recursive: true, force: true });
	});
}

describe('adding files through the file dialog', () => {
	let program;
	let browser;
	let folder;
	let worker;
	let dialogs;
	withGatedProgram('wrenquill-files', (held) => ({ folder, worker, dialogs, program, browser } = held));

	it('adds the chosen file, follows its transcription and removes it after asking', async () => {
		const media = join(folder, 'Harbour call.wav');
		execFileSync('ffmpeg', ['-v', 'error', '-f', 'lavfi', '-i', `sine=frequency=300:duration=${SECONDS}`, '-ar', '8000', media]);
		const page = await openPage(browser, program, { width: 1280, height: 800 });
		await page.waitForFunction(() => !document.documentElement.classList.contains('starting'));
		// Marks this document: a reload would lose it.
		await page.evaluate(() => (window.__sameDocument = true));
		const list = page.getByRole('listbox', { name: 'Library' });
		const addFiles = page.getByRole('button', { name: 'add video files…' });

		// A cancelled dialog adds nothing and reports nothing.
		dialogs.answer({ open: null });
		await addFiles.click();
		await until('the dialog to be asked', () => dialogs.asked().length === 1);
		const [asked] = dialogs.asked();
		assert.equal(asked.dialog, 'open');
		assert.equal(asked.multiple, true);
		assert.equal(asked.directory, false);
		assert.equal(asked.filters.length, 1);
		assert.equal(asked.filters[0].name, 'Video and audio');
		for (const extension of ['wav', 'mp4', 'mkv']) assert.ok(asked.filters[0].extensions.includes(extension), extension);
		await page.getByRole('button', { name: 'add video files…' }).and(page.locator(':enabled')).waitFor();
		assert.equal(await list.getByRole('option').count(), 0);
		assert.equal(await page.locator('.add-error').count(), 0);

		dialogs.answer({ open: [media] });
		await addFiles.click();
		const row = list.getByRole('option').filter({ hasText: 'Harbour call' });
		await row.waitFor();
		// The first VOD added opens.
		await list.locator('.selected').filter({ hasText: 'Harbour call' }).waitFor();

		// Each batch the worker reports moves the row's progress on.
		const bar = row.getByRole('progressbar');
		const status = row.locator('.status .line');
		for (const quarters of [1, 2, 3]) {
			worker.open(media, quarters);
			const percent = quarters * 25;
			await until(`${percent}%`, async () => (await bar.getAttribute('aria-valuenow').catch(() => null)) === String(percent), 60_000);
			assert.equal((await status.textContent()).trim(), `Transcribing ${percent}%`);
			if (quarters === 2) await page.screenshot({ path: artifactPath('library-file-transcribing.png') });
		}
		worker.open(media, 4);
		await row.getByRole('button', { name: 'Transcribe again' }).waitFor({ timeout: 60_000 });
		assert.equal(await bar.count(), 0);
		assert.equal(await status.count(), 0);
		const [vod] = await page.evaluate(() => window.__wrenquillClient.api.listVods());
		assert.equal(vod.status, 'done');
		assert.equal(vod.transcribed, 'all');

		// "Remove…" asks; kept, nothing changes.
		const remove = async (answer) => {
			dialogs.answer({ message: answer });
			const before = dialogs.asked().length;
			await row.click({ button: 'right', position: { x: 200, y: 10 } });
			await page.getByRole('menu', { name: 'VOD menu' }).getByRole('menuitem', { name: 'Remove…' }).click();
			await until('the question', () => dialogs.asked().length === before + 1);
			return dialogs.asked().at(-1);
		};
		const question = await remove('Keep');
		assert.equal(question.dialog, 'message');
		assert.deepEqual(question.buttons, ['Remove', 'Keep']);
		assert.match(question.message, /^Remove “Harbour call”\? Its transcript and any downloaded audio or video are erased/);
		await page.getByRole('menu', { name: 'VOD menu' }).waitFor({ state: 'detached' });
		assert.equal(await row.count(), 1);
		assert.equal((await page.evaluate(() => window.__wrenquillClient.api.listVods())).length, 1);

		await remove('Remove');
		await row.waitFor({ state: 'detached' });
		assert.deepEqual(await page.evaluate(() => window.__wrenquillClient.api.listVods()), []);
		await list.getByText('No VODs yet. Paste a link above to add one.').waitFor();
		assert.equal(await page.evaluate(() => window.__sameDocument), true);
	});
});

// The calls that steer a VOD's transcription.
const STEERING = ['transcribe_stretch', 'pause_vod', 'resume_vod', 'retry_vod', 'cancel_vod', 'cancel_stretch', 'retranscribe_vod'];

/** The names of the calls the page sends, from when its socket is routed. */
async function watchCalls(page) {
	const names = [];
	await page.routeWebSocket(/\/socket$/, (pageSide) => {
		const server = pageSide.connectToServer();
		pageSide.onMessage((message) => {
			if (typeof message === 'string' && message.startsWith('{')) {
				const call = JSON.parse(message);
				if (call.name) names.push(call.name);
			}
			server.send(message);
		});
		server.onMessage((message) => pageSide.send(message));
	});
	return names;
}

describe("a row's transcription controls, double-clicked", () => {
	let program;
	let browser;
	let folder;
	let worker;
	let dialogs;
	withGatedProgram('wrenquill-row-controls', (held) => ({ folder, worker, dialogs, program, browser } = held));

	it('does what one click does when the second click lands on the control that replaced the first', async () => {
		let calls;
		const page = await openPage(browser, program, { width: 1280, height: 800 }, {
			beforeLoad: async (page) => (calls = await watchCalls(page)),
		});
		await page.waitForFunction(() => !document.documentElement.classList.contains('starting'));
		const api = pageApi(page);
		const list = page.getByRole('listbox', { name: 'Library' });
		const add = async (title) => {
			const media = join(folder, `${title}.wav`);
			execFileSync('ffmpeg', ['-v', 'error', '-f', 'lavfi', '-i', `sine=frequency=300:duration=${SECONDS}`, '-ar', '8000', media]);
			const added = await api('addFiles', [media]);
			assert.deepEqual(added.errors, []);
			return { media, id: added.vods[0].id, row: list.getByRole('option').filter({ hasText: title }) };
		};
		const said = async (row) => ((await row.locator('.status .line').first().textContent()) ?? '').trim();
		// The held file keeps the one transcription thread busy, so the
		// others wait where they are put.
		const held = await add('Harbour call');
		worker.open(held.media, 1);
		await until('the first batch', async () => /^Transcribing 25%/.test(await said(held.row)));
		const untouched = await add('Pier notes');
		await api('cancelVod', untouched.id);
		await untouched.row.getByRole('button', { name: 'Transcribe', exact: true }).waitFor();

		// Each case: the control clicked, the one that takes its place under
		// the pointer, the call one click sends and what the row says after.
		const cases = [
			{ row: held.row, first: 'Pause', then: 'Resume', sends: 'pause_vod', says: /^Paused 25%/ },
			{ row: held.row, first: 'Resume', then: 'Pause', sends: 'resume_vod', says: /^(Waiting to transcribe|Transcribing)/ },
			{ row: untouched.row, first: 'Transcribe', then: 'Cancel', sends: 'transcribe_stretch', says: /^Waiting to transcribe/ },
		];
		for (const { row, first, then, sends, says } of cases) {
			const control = row.getByRole('button', { name: first, exact: true });
			const box = await control.boundingBox();
			const x = box.x + box.width / 2;
			const y = box.y + box.height / 2;
			const asked = dialogs.asked().length;
			const sent = calls.length;
			await page.mouse.move(x, y);
			await page.mouse.down();
			await page.mouse.up();
			await row.getByRole('button', { name: then, exact: true }).waitFor();
			const under = await page.evaluate(([x, y]) => document.elementFromPoint(x, y)?.closest('button')?.getAttribute('aria-label'), [x, y]);
			assert.equal(under, then, `${first}: what the second click lands on`);
			await page.mouse.down({ clickCount: 2 });
			await page.mouse.up({ clickCount: 2 });
			// A call after the clicks: whatever they sent has gone before it.
			await api('listVods');
			assert.deepEqual(
				calls.slice(sent).filter((name) => STEERING.includes(name)),
				[sends],
				`${first}: the calls sent`,
			);
			assert.equal(dialogs.asked().length, asked, `${first}: a question asked`);
			await until(`${first}: the row's status`, async () => says.test(await said(row)));
			await row.getByRole('button', { name: then, exact: true }).waitFor();
		}
		await page.screenshot({ path: artifactPath('library-row-controls-double-clicked.png') });
		// The stand-ins end instead of waiting for gates that never open.
		worker.open(held.media, 4);
		worker.open(untouched.media, 4);
	});

	it("queues a transcript gap's stretch once when its Transcribe is double-clicked where Stop comes", async () => {
		let calls;
		const page = await openPage(browser, program, { width: 1280, height: 800 }, {
			beforeLoad: async (page) => (calls = await watchCalls(page)),
		});
		await page.waitForFunction(() => !document.documentElement.classList.contains('starting'));
		const api = pageApi(page);
		// A VOD whose first ten seconds were heard before it was stopped: the
		// rest is a gap with its own Transcribe.
		const media = join(folder, 'Quay lines.wav');
		execFileSync('ffmpeg', ['-v', 'error', '-f', 'lavfi', '-i', `sine=frequency=300:duration=${SECONDS}`, '-ar', '8000', media]);
		worker.open(media, 1);
		const { vods } = await api('addFiles', [media]);
		const row = page.getByRole('listbox', { name: 'Library' }).getByRole('option').filter({ hasText: 'Quay lines' });
		await until('the first batch', async () => /^Transcribing 25%/.test(((await row.locator('.status .line').first().textContent()) ?? '').trim()));
		await api('cancelVod', vods[0].id);
		// The gap's next run waits at its first batch.
		worker.open(media, 0);
		await row.locator('.title').click();
		const gap = page.locator('#transcript .gap');
		const transcribe = gap.getByRole('button', { name: 'Transcribe', exact: true });
		await transcribe.waitFor();

		// Stop, shorter, comes a little to the right under the word's first half.
		const box = await transcribe.boundingBox();
		const x = box.x + box.width / 3;
		const y = box.y + box.height / 2;
		const sent = calls.length;
		await page.mouse.move(x, y);
		await page.mouse.down();
		await page.mouse.up();
		await until('the gap under way', async () => /Transcribing/.test(await gap.textContent()));
		const under = await page.evaluate(([x, y]) => document.elementFromPoint(x, y)?.closest('button')?.textContent, [x, y]);
		assert.equal(under, 'Stop', 'what the second click lands on');
		await page.mouse.down({ clickCount: 2 });
		await page.mouse.up({ clickCount: 2 });
		await api('listVods');
		assert.deepEqual(calls.slice(sent).filter((name) => STEERING.includes(name)), ['transcribe_stretch']);
		assert.equal(await page.evaluate(() => getSelection().toString()), '', 'no text picked by the second click');
		const stretches = await api('transcriptStretches', vods[0].id);
		assert.ok(
			stretches.some((stretch) => stretch.status === 'transcribing' && Math.abs(stretch.start - 10) < 1e-6),
			JSON.stringify(stretches),
		);
		await page.screenshot({ path: artifactPath('transcript-gap-double-clicked.png') });
		worker.open(media, 4);
	});
});

describe("the jobs bar's Cancel, double-clicked", () => {
	const held = readyProgram({ prepare: ({ dataDir }) => placeGatedFfmpeg(dataDir) });

	it('cancels the job clicked and not the one that moves into its place', async () => {
		let calls;
		const page = await openPage(held.browser, held.program, { width: 1280, height: 800 }, {
			beforeLoad: async (page) => (calls = await watchCalls(page)),
		});
		await page.waitForFunction(() => !document.documentElement.classList.contains('starting'));
		const api = pageApi(page);
		const vodId = await addPatternVideo(api, join(held.program.home, 'Slipway pattern.mp4'), 8);
		// The gated cutter holds the first clip, so the others wait behind it.
		for (const start of [0, 2, 4]) await api('addClip', vodId, start, start + 1);
		const clipJobs = async () => (await api('listJobs')).filter((job) => job.kind === 'clip').map((job) => job.label);
		const labels = await until('three clips in the jobs', async () => ((await clipJobs()).length === 3 ? clipJobs() : null));
		await page.getByRole('button', { name: /^Jobs: / }).click();
		const rows = page.getByRole('list', { name: 'Jobs' }).locator('li');
		await until('three job rows', async () => (await rows.count()) === 3);

		// The list opens above the bar and keeps its foot there: the row above
		// a cancelled one moves down into its place.
		const box = await rows.nth(1).getByRole('button', { name: `Cancel ${labels[1]}` }).boundingBox();
		const x = box.x + box.width / 2;
		const y = box.y + box.height / 2;
		await page.mouse.move(x, y);
		const sent = calls.length;
		await page.mouse.down();
		await page.mouse.up();
		await until('the cancelled job gone', async () => (await rows.count()) === 2);
		const under = await page.evaluate(([x, y]) => document.elementFromPoint(x, y)?.closest('button')?.getAttribute('aria-label'), [x, y]);
		assert.equal(under, `Cancel ${labels[0]}`, 'what the second click lands on');
		await page.mouse.down({ clickCount: 2 });
		await page.mouse.up({ clickCount: 2 });
		// A call after the clicks: whatever they sent has gone before it.
		await api('listJobs');
		assert.deepEqual(calls.slice(sent).filter((name) => name === 'cancel_job'), ['cancel_job']);
		assert.deepEqual(await clipJobs(), [labels[0], labels[2]]);
		await page.screenshot({ path: artifactPath('jobs-cancel-double-clicked.png') });
	});
});

describe('the pictures a start finds in the library', () => {
	let browser;
	let program;
	before(async () => {
		browser = await openBrowser({ colorScheme: 'light' });
	});
	after(async () => {
		await browser?.close();
		await program?.stop();
	});

	it("keeps its VODs' pictures and deletes those of VODs no longer in it", async () => {
		program = await startProgram({ prepare: ({ dataDir }) => placeModel(dataDir) });
		const first = await openStartedPage(browser, program, { width: 1280, height: 800 });
		const id = await addPatternVideo(first.api, join(program.home, 'Quay pattern.mp4'), 4);
		const picture = (page) =>
			page.getByRole('listbox', { name: 'Library' }).locator('.vod', { hasText: 'Quay pattern' }).locator('.thumb img');
		await picture(first.page).waitFor();
		await first.page.close();
		await program.stop({ keepHome: true });

		// Pictures of VODs removed outright by an earlier run, beside files
		// that are no pictures.
		const thumbs = join(program.dataDir, 'thumbs');
		const own = readdirSync(thumbs);
		assert.equal(own.length, 1, own.join(', '));
		const left = [`${id + 1}-1797799982164.jpg`, `${id + 1}.png`, `${id}0-1797799982164.webp`];
		const others = [`${id + 1}-1797799982164.part`, 'notes.txt'];
		for (const name of [...left, ...others]) writeFileSync(join(thumbs, name), 'x');

		program = await startProgram({ home: program.home });
		const { page } = await openStartedPage(browser, program, { width: 1280, height: 800 });
		const shown = picture(page);
		await shown.waitFor();
		await page.waitForFunction((img) => img.complete && img.naturalWidth > 0, await shown.elementHandle());
		assert.deepEqual(readdirSync(thumbs).sort(), [...own, ...others].sort());
		await page.locator('.vod', { hasText: 'Quay pattern' }).screenshot({ path: artifactPath('library-picture-after-start.png') });
		await page.close();
	});
});
