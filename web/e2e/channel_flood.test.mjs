// The command channel under a flood, against the real program without a
// window: hundreds of connections that trickle their heads a byte at a time
// and reconnect as soon as they are dropped, and a socket with 20,000 calls
// queued on it, while another socket lists the VODs and the page reloads
// (opening its socket again) and opens a VOD.
// A screenshot of the page in the middle of it.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { connect } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { artifactPath, copyLibrary, openBrowser, openPage, placeModel, startProgram } from './program.mjs';
import { openRawSocket } from './rawSocket.mjs';

const VODS = 300;
const FLOOD = 20_000;

/** Connections to the channel that send the start of a head and then one
 * byte every half second, never finishing it; each reconnects when closed. */
function trickle(channel, count) {
	const { port } = new URL(channel);
	const sockets = new Set();
	let stopped = false;
	const open = () => {
		if (stopped) return;
		const socket = connect(Number(port), '127.0.0.1');
		sockets.add(socket);
		let timer = null;
		socket.on('connect', () => {
			socket.write('GET /socket HTTP/1.1\r\n');
			timer = setInterval(() => socket.write('X'), 500);
		});
		socket.on('error', () => undefined);
		socket.on('close', () => {
			clearInterval(timer);
			sockets.delete(socket);
			open();
		});
	};
	for (let i = 0; i < count; i++) open();
	return () => {
		stopped = true;
		for (const socket of sockets) socket.destroy();
	};
}

describe('the command channel under a flood', () => {
	// What the test opens is closed here too, so that a failed wait doesn't
	// leave the strangers reconnecting and the file never ending.
	const held = { program: null, browser: null, folder: null, stopTrickle: null, sockets: [] };
	before(async () => {
		const generator = process.env.WRENQUILL_LIBRARY_BENCH;
		if (!generator) throw new Error('WRENQUILL_LIBRARY_BENCH names library_bench, which makes the library');
		held.folder = mkdtempSync(join(tmpdir(), 'wrenquill-flood-library-'));
		execFileSync(generator, ['0.2', '0', held.folder, String(VODS)], { stdio: 'ignore' });
		held.program = await startProgram({
			prepare: ({ configDir, dataDir }) => {
				copyLibrary(held.folder, configDir);
				placeModel(dataDir);
			},
		});
		held.browser = await openBrowser({ colorScheme: 'light' });
	});
	after(async () => {
		held.stopTrickle?.();
		for (const socket of held.sockets) socket.close();
		await held.browser?.close();
		await held.program?.stop();
		if (held.folder) rmSync(held.folder, { recursive: true, force: true });
	});

	it("keeps serving the page while strangers trickle and another tab floods its socket", { timeout: 400_000 }, async () => {
		const { program, browser } = held;
		// Tall enough that an opened video VOD shows its transcript under the
		// player; a shorter window gives the player the whole main column.
		const page = await openPage(browser, program, { width: 1280, height: 800 });
		const rows = page.locator(`[aria-label="Library"] .vod-row[aria-setsize="${VODS}"]`);
		await rows.first().waitFor();

		held.stopTrickle = trickle(program.channel.channel, 200);
		// A socket with this run's secret queues 20,000 calls; once the channel
		// has read them all, another socket asks list_vods, as the page does.
		const answers = [];
		let allAnswered;
		const all = new Promise((resolve) => (allAnswered = resolve));
		const flood = await openRawSocket(program.channel, program.origin, (text) => {
			if (text.startsWith('{') && answers.push(performance.now()) === FLOOD) allAnswered();
		});
		held.sockets.push(flood);
		let listed;
		const listAnswer = new Promise((resolve) => (listed = resolve));
		const asking = await openRawSocket(program.channel, program.origin, (text) => {
			if (text.startsWith('{"id":1,')) listed({ text, before: answers.length, at: performance.now() });
		});
		held.sockets.push(asking);
		// It listens to events, as the page does, so however long a busy
		// machine takes over the flood it is never closed as idle.
		await asking.send(JSON.stringify({ listening: true }));
		const sent = performance.now();
		for (let id = 1; id <= FLOOD; id++) void flood.send(JSON.stringify({ id, name: 'transcript_stretches', args: { vodId: 1 } }));
		await flood.barrier();
		const queued = FLOOD - answers.length;
		const started = performance.now();
		await asking.send(JSON.stringify({ id: 1, name: 'list_vods' }));

		// Meanwhile the page reloads: its socket opens again through the
		// trickle and the flood, and it opens a VOD.
		await page.reload({ waitUntil: 'load' });
		await page.waitForFunction(() => window.__wrenquillClient !== undefined);
		await rows.first().waitFor();
		await rows.first().click();
		await page.locator('button.line').first().waitFor();
		await page.screenshot({ path: artifactPath('channel-flood.png') });

		const { text, before, at } = await listAnswer;
		let giveUp;
		await Promise.race([all, new Promise((resolve) => (giveUp = setTimeout(resolve, 120_000)))]);
		clearTimeout(giveUp);
		const floodTook = performance.now() - sent;
		console.log(
			`list_vods took ${(at - started).toFixed(0)} ms with ${FLOOD} calls queued on another socket ` +
				`(${floodTook.toFixed(0)} ms for all of them, ${queued} still waiting when it was asked); ` +
				`${before} of them were answered before it`,
		);
		assert.equal(JSON.parse(text).value.length, VODS);
		assert.equal(answers.length, FLOOD);
		// The order in which this process reads the two sockets' answers is
		// not the order the channel sent them in, so the figures above are
		// only printed; the channel's own test checks that another socket's
		// call passes the flood.
	});
});
