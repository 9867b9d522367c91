// The transcript's chat column over chat stored in the library: a file is
// added and "transcribed" by a stand-in worker into a line every 5 s, chat
// is stored for it as a download would store it, and the opened transcript
// shows each row's first 8 messages with "<n> more", the header's message
// count, and the minimap drawn from chat activity. Screenshots in the light
// and the dark scheme are saved to be looked at. A double-click on "<n> more"
// brings the rest once and plays nothing, though a message comes under the
// pointer between its clicks.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { artifactPath, openBrowser, openPage, pageModule, placeModel, programWithStandIn, startProgram, until } from './program.mjs';

const LINES = 36;
const GAP = 5;

/** Words that make a line wrap over several rows of text. */
const LONG = Array.from({ length: 60 }, (_, k) => ['harbour', 'lights', 'on', 'the', 'evening', 'ferry'][k % 6]);

/** The worker's JSON lines: "line n<i> here." every 5 s; lines 2 and 4 go
 * on at length. */
function workerOutput() {
	const out = [];
	for (let i = 0; i < LINES; i++) {
		const said = ['line', `n${i}`, 'here.', ...(i === 2 || i === 4 ? LONG.slice(0, i * 12) : [])];
		const words = said.map((text, k) => ({ start: i * GAP + 0.5 + k * 0.04, end: i * GAP + 0.52 + k * 0.04, text }));
		out.push(JSON.stringify({ words, end: i * GAP + 4 }));
	}
	return out.join('\n');
}

const text = (time, author, words, extra = {}) => ({ time, author, parts: [{ type: 'text', text: words }], ...extra });

/** Twelve messages beside the first line, events beside the second, and a
 * busy stretch late in the VOD. */
function chatMessages() {
	const messages = [];
	for (let i = 0; i < 12; i++) messages.push(text(1 + i * 0.3, `viewer${i}`, `early message ${i}`, i === 0 ? { color: '#1e90ff' } : {}));
	messages.push(text(6, 'Subscriber', ' subscribed for 3 months', { kind: 'sub', amount: 3 }));
	messages.push({
		time: 7,
		author: 'Cheerer',
		color: '#e0115f',
		parts: [
			{ type: 'text', text: 'take this ' },
			{ type: 'emote', name: 'Kappa', url: 'https://static-cdn.jtvnw.net/emoticons/v2/25/default/dark/1.0' },
		],
		kind: 'tip',
		amount: 100,
	});
	for (let i = 0; i < 40; i++) messages.push(text(120 + i * 0.2, `crowd${i % 7}`, 'POGGERS'));
	return messages;
}

describe('the chat column', () => {
	let program;
	let browser;
	let folder;
	let id;
	before(async () => {
		folder = mkdtempSync(join(tmpdir(), 'wrenquill-chat-'));
		const media = join(folder, 'Chat harbour.wav');
		execFileSync('ffmpeg', ['-v', 'error', '-f', 'lavfi', '-i', `sine=frequency=300:duration=${LINES * GAP}`, '-ar', '8000', media]);
		program = await startProgram({ program: programWithStandIn(folder, workerOutput()), prepare: ({ dataDir }) => placeModel(dataDir) });
		browser = await openBrowser({ colorScheme: 'light' });
		const page = await openPage(browser, program, { width: 1280, height: 800 });
		const added = await page.evaluate((path) => window.__wrenquillClient.api.addFiles([path]), media);
		assert.deepEqual(added.errors, []);
		id = added.vods[0].id;
		await until('the transcription', () =>
			page.evaluate(async (id) => (await window.__wrenquillClient.api.listVods()).find((each) => each.id === id)?.status === 'done', id),
		);
		await page.close();
		const messages = join(folder, 'chat.json');
		writeFileSync(messages, JSON.stringify(chatMessages()));
		execFileSync(process.env.WRENQUILL_STORE_CHAT, [program.configDir, String(id), messages]);
	});
	after(async () => {
		await browser?.close();
		await program?.stop();
		rmSync(folder, { recursive: true, force: true });
	});

	it('shows the stored chat beside the transcript', async () => {
		const page = await openPage(browser, program, { width: 1280, height: 800 });
		await page.locator('.title', { hasText: 'Chat harbour' }).first().click();
		await page.locator('button.line').first().waitFor();

		// The header counts the VOD's messages once the overview is read.
		const status = page.locator('header.head .chat-status');
		await until('the chat status', async () => (await status.textContent()).includes('54 messages'));

		// The first line's row: its first 8 messages by time, and the rest as a link.
		const first = page.locator('.chat-cell').filter({ has: page.locator('[data-message]') }).first();
		await until('the first row of chat', async () => (await first.locator('.message').count()) === 8);
		assert.deepEqual(
			await first.locator('.message .author').allTextContents(),
			Array.from({ length: 8 }, (_, i) => `viewer${i}`),
		);
		assert.equal((await first.getByRole('button', { name: '4 more' }).count()), 1);

		// The events beside the second line, with their badges and the emote by name.
		const second = page.locator('.chat-cell').filter({ hasText: 'Subscriber' });
		assert.match(await second.textContent(), /Sub\b.*Subscriber\s+subscribed for 3 months/);
		assert.match(await second.textContent(), /100.*Cheerer\s*take this Kappa/);

		// The minimap stands for chat activity now.
		const minimap = page.getByRole('scrollbar');
		assert.match(await minimap.getAttribute('title'), /How busy chat was over the VOD/);
		await page.screenshot({ path: artifactPath('chat-column-light.png') });
		await page.emulateMedia({ colorScheme: 'dark' });
		await page.screenshot({ path: artifactPath('chat-column-dark.png') });

		// Row heights are estimated before rows are built: the estimates of the
		// rows in view come close to their rendered heights (within half a line
		// of text, a few pixels for chat).
		const { estimateHeight, chatHeight } = await pageModule('src/lib/transcript/virtualRows.ts');
		const built = await page.evaluate(() =>
			[...document.querySelectorAll('.row[data-index]')].map((row) => ({
				index: Number(row.dataset.index),
				height: row.getBoundingClientRect().height,
				chars: row.querySelector('.line .text')?.textContent.length ?? null,
				shown: row.querySelectorAll('.chat-cell .message').length,
				more: Number(row.querySelector('.chat-cell .more')?.textContent.replace(/\D/g, '') || 0),
				listWidth: document.getElementById('transcript').clientWidth,
			})),
		);
		assert.ok(built.some((row) => row.chars > 100) && built.some((row) => row.more > 0));
		for (const row of built) {
			const text = estimateHeight({ chars: row.chars, dividers: 0, head: false }, row.listWidth, true);
			const chat = chatHeight({ shown: row.shown, total: row.shown + row.more }, 0, 8);
			const tolerance = chat > text ? 6 : 11;
			assert.ok(Math.abs(Math.max(text, chat) - row.height) <= tolerance, `row ${row.index}: ${JSON.stringify(row)}, estimated ${text} and ${chat}`);
		}

		// "4 more" brings the rest of the row.
		await first.getByRole('button', { name: '4 more' }).click();
		await until('the whole row', async () => (await first.locator('.message').count()) === 12);
		assert.equal(await first.getByRole('button', { name: /more$/ }).count(), 0);
	});

	it('brings a row\'s rest for a double-click on its "more", not playing the message that comes under the pointer', async () => {
		const page = await openPage(browser, program, { width: 1280, height: 800 });
		await page.locator('.title', { hasText: 'Chat harbour' }).first().click();
		await page.locator('button.line').first().waitFor();
		// A row of the busy stretch, 8 of its messages shown.
		const anyBusy = page.locator('.chat-cell').filter({ hasText: 'POGGERS', has: page.locator('.more') }).first();
		const more = anyBusy.locator('.more');
		// Wheeled down over the transcript until that row is in view.
		const line = await page.locator('button.line').first().boundingBox();
		await page.mouse.move(line.x + line.width / 2, line.y + line.height / 2);
		const inView = async () => {
			const box = (await more.count()) ? await more.boundingBox() : null;
			return box !== null && box.y > 320 && box.y + box.height < 780;
		};
		await until('the busy row in view', async () => (await inView()) || (await page.mouse.wheel(0, 200), false));
		const box = await more.boundingBox();
		const [x, y] = [box.x + box.width / 2, box.y + box.height / 2];
		const playingLine = () => page.evaluate(() => document.querySelector('button.line.playing')?.dataset.time ?? null);
		const before = await playingLine();

		// The first click brings the rest, and a message takes the link's
		// place; the double-click's second click lands on it.
		const whole = 8 + Number((await more.textContent()).replace(/\D/g, ''));
		const firstId = await anyBusy.locator('.message').first().getAttribute('data-id');
		const busy = page.locator('.chat-cell').filter({ has: page.locator(`.message[data-id="${firstId}"]`) });
		await page.mouse.move(x, y);
		await page.mouse.down({ clickCount: 1 });
		await page.mouse.up({ clickCount: 1 });
		await until('the whole row', async () => (await busy.locator('.message').count()) === whole);
		const under = await page.evaluate(([x, y]) => document.elementFromPoint(x, y)?.closest('.message')?.dataset.time ?? null, [x, y]);
		assert.ok(under !== null, 'a message came under the pointer');
		await page.mouse.down({ clickCount: 2 });
		await page.mouse.up({ clickCount: 2 });
		await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));

		assert.equal(await playingLine(), before, 'the line shown as playing');
		assert.equal(await page.evaluate(() => [...document.querySelectorAll('audio, video')].some((media) => !media.paused)), false, 'nothing plays');
		assert.equal(await page.evaluate(() => getSelection().toString()), '', 'the text picked');
		await page.screenshot({ path: artifactPath('chat-column-more-double-click.png') });

		// A double-click begun on the message plays from its time, as a click does.
		await page.mouse.dblclick(x, y);
		await until('the message\'s line shown as playing', async () => Number(await playingLine()) === Math.floor((Number(under) - 0.5) / GAP) * GAP + 0.5);
		await page.close();
	});
});
