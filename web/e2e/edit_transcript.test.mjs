// An edit's transcript and chat against the real program: a minute of tone
// is "transcribed" by a stand-in worker into a line every 5 s and gets chat
// stored as a download would store it; an edit of two stretches of it, the
// later one first, shows its lines and chat in edit time under the edit
// view, a line clicked moves the edit's playhead, a search hit the edit
// plays is played and shown in the edit's transcript at its edit time, and
// lines picked and removed leave the edit's lines in its new time.
// Screenshots in the light and the dark scheme go to the artifacts.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { artifactPath, openBrowser, openPage, pageApi, placeModel, programWithStandIn, startProgram, until } from './program.mjs';

const LINES = 12;
const GAP = 5;

/** "line n<i> here." every 5 s; line 1 also names a lighthouse. */
function workerOutput() {
	const out = [];
	for (let i = 0; i < LINES; i++) {
		const said = ['line', `n${i}`, ...(i === 1 ? ['lighthouse'] : []), 'here.'];
		const words = said.map((text, k) => ({ start: i * GAP + 0.5 + k * 0.2, end: i * GAP + 0.65 + k * 0.2, text }));
		out.push(JSON.stringify({ words, end: i * GAP + 4 }));
	}
	return out.join('\n');
}

const message = (time, author, text) => ({ time, author, parts: [{ type: 'text', text }] });

describe("an edit's transcript", () => {
	let program;
	let browser;
	let folder;
	let editId;
	before(async () => {
		folder = mkdtempSync(join(tmpdir(), 'wrenquill-edit-doc-'));
		const media = join(folder, 'Harbour talk.wav');
		execFileSync('ffmpeg', ['-v', 'error', '-f', 'lavfi', '-i', `sine=frequency=300:duration=${LINES * GAP}`, '-ar', '8000', media]);
		program = await startProgram({ program: programWithStandIn(folder, workerOutput()), prepare: ({ dataDir }) => placeModel(dataDir) });
		browser = await openBrowser({ colorScheme: 'light' });
		const page = await openPage(browser, program, { width: 1280, height: 860 });
		const client = pageApi(page);
		const added = await client('addFiles', [media]);
		assert.deepEqual(added.errors, []);
		const vodId = added.vods[0].id;
		await until('the transcription', async () => (await client('listVods')).find((each) => each.id === vodId)?.status === 'done');
		// The edit plays VOD 25–40 s, then VOD 5–15 s.
		editId = (await client('createEdit')).id;
		await client('addRangeToEdit', editId, vodId, 25, 40);
		await client('addRangeToEdit', editId, vodId, 5, 15);
		await page.close();
		const chat = join(folder, 'chat.json');
		writeFileSync(
			chat,
			JSON.stringify([
				message(6, 'deckhand', 'from the second piece'),
				message(26, 'skipper', 'first thing in the edit'),
				message(27, 'gull', 'ferrymen ahoy'),
				message(50, 'nobody', 'cut out of the edit'),
			]),
		);
		execFileSync(process.env.WRENQUILL_STORE_CHAT, [program.configDir, String(vodId), chat]);
	});
	after(async () => {
		await browser?.close();
		await program?.stop();
		rmSync(folder, { recursive: true, force: true });
	});

	it('shows its lines and chat in edit time and a search hit where the edit plays it', async () => {
		const page = await openPage(browser, program, { width: 1280, height: 860 });
		await page.locator('[aria-label="Library"] .edit-row').first().click();
		const view = page.locator('.edit-view');
		await view.waitFor();

		// The lines of both pieces, in edit time, across the join at 0:15.
		const lines = page.locator('button.line');
		await until('the edit lines', async () => (await lines.count()) === 5);
		const shown = async () =>
			(await lines.evaluateAll((nodes) => nodes.map((node) => node.textContent.replace(/\s+/g, ' ').trim())));
		assert.deepEqual(await shown(), [
			'0:00 line n5 here.',
			'0:05 line n6 here.',
			'0:10 line n7 here.',
			'0:15 line n1 lighthouse here.',
			'0:20 line n2 here.',
		]);
		assert.equal((await page.locator('header.head .status').textContent()).replace(/\s+/g, ' ').trim(), '· 5 lines');

		// The chat that plays in the edit, beside the lines at their edit times.
		await until('the chat count', async () => (await page.locator('header.head .chat-status').textContent()).includes('3 messages'));
		const chatBeside = (text) => page.locator('.row').filter({ has: page.locator('.chat-cell', { hasText: text }) });
		await until('the chat rows', async () => (await chatBeside('first thing in the edit').count()) === 1);
		assert.match(await chatBeside('first thing in the edit').locator('button.line').textContent(), /0:00\s+line n5/);
		assert.match(await chatBeside('from the second piece').locator('button.line').textContent(), /0:15\s+line n1/);
		assert.equal(await page.locator('.chat-cell', { hasText: 'cut out of the edit' }).count(), 0);

		// A line clicked plays the edit from its edit time.
		const clock = view.locator('.control.time .shown');
		await lines.nth(4).click();
		await until('the playhead at the line', async () => (await clock.textContent()) === '0:20');
		assert.equal(await page.locator('button.line.playing').textContent().then((text) => text.includes('n2')), true);

		// A search hit in the edit plays there, and a double-click shows it in
		// the edit's transcript at 0:15, lit; the edit stays open.
		await page.getByRole('searchbox', { name: 'Search' }).pressSequentially('lighthouse', { delay: 20 });
		const hit = page.locator('button.hit', { hasText: 'lighthouse' });
		await hit.waitFor();
		// The light lasts a moment: every line lit is noted as it happens.
		await page.evaluate(() => {
			window.litLines = [];
			new MutationObserver(() => {
				for (const line of document.querySelectorAll('button.line.lit'))
					window.litLines.push(line.textContent.replace(/\s+/g, ' ').trim());
			}).observe(document.body, { subtree: true, childList: true, attributes: true, attributeFilter: ['class'] });
		});
		await hit.dblclick();
		const lit = await until('the hit lit', () => page.evaluate(() => window.litLines[0]));
		assert.equal(lit, '0:15 line n1 lighthouse here.');
		await until('the playhead at the hit', async () => /^0:1[56]$/.test(await clock.textContent()));
		assert.equal(await view.count(), 1);

		await page.mouse.move(0, 0);
		await page.screenshot({ path: artifactPath('edit-transcript-light.png') });
		await page.emulateMedia({ colorScheme: 'dark' });
		await page.screenshot({ path: artifactPath('edit-transcript-dark.png') });
		await page.emulateMedia({ colorScheme: 'light' });

		// Two lines picked by Shift-clicks and removed (edit time 5.5 s to the
		// end of the second, 11.05 s): the edit's lines come again in its new time.
		await page.locator('button.line', { hasText: 'n6' }).click({ modifiers: ['Shift'] });
		await page.locator('button.line', { hasText: 'n7' }).click({ modifiers: ['Shift'] });
		await page.keyboard.press('Delete');
		await page.locator('.toast', { hasText: 'Lines removed' }).waitFor();
		await until('the lines after the removal', async () => (await lines.count()) === 3);
		assert.deepEqual(await shown(), ['0:00 line n5 here.', '0:09 line n1 lighthouse here.', '0:14 line n2 here.']);
		assert.match(await chatBeside('from the second piece').locator('button.line').textContent(), /0:09\s+line n1/);
		await page.close();
	});
});
