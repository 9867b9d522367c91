// The page's transport in headless Chromium against the real app server and
// command channel (a stand-in back end answers the calls): calls over the
// page's one socket run at once, however many, and answers, byte answers,
// error sentences and events each reach their own caller.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { createInterface } from 'node:readline';
import { openBrowser, openPage } from './program.mjs';

async function startFixture() {
	const program = process.env.WRENQUILL_CHANNEL_FIXTURE;
	if (!program) throw new Error('WRENQUILL_CHANNEL_FIXTURE names the stand-in back end');
	const child = spawn(program, ['--send-queue', String(1 << 20)], { stdio: ['pipe', 'pipe', 'inherit'] });
	const line = await new Promise((resolve, reject) => {
		createInterface({ input: child.stdout }).once('line', resolve);
		child.once('exit', (code) => reject(new Error(`the fixture ended (${code})`)));
	});
	const { origin, channel, secret } = JSON.parse(line);
	return {
		origin,
		channel: { channel, secret },
		async stop() {
			const ended = new Promise((resolve) => child.once('exit', resolve));
			child.stdin.end();
			await ended;
		},
	};
}

describe("the page's command socket", () => {
	let fixture;
	let browser;
	let page;
	before(async () => {
		fixture = await startFixture();
		browser = await openBrowser();
		page = await openPage(browser, fixture);
	});
	after(async () => {
		await browser?.close();
		await fixture?.stop();
	});

	it('runs forty slow calls at once, and a quick call answers while they wait', async () => {
		// The same forty calls one HTTP request each, as the page once made
		// them beside its event stream: the browser's connection cap queues them.
		const overHttp = await page.evaluate(async ({ channel, secret }) => {
			const headers = { 'X-Wrenquill-Secret': secret, 'Content-Type': 'application/json' };
			const events = new AbortController();
			fetch(`${channel}/events`, { headers, signal: events.signal }).catch(() => undefined);
			const started = performance.now();
			await Promise.all(
				Array.from({ length: 40 }, (_, n) =>
					fetch(`${channel}/invoke/sleep_one_second`, { method: 'POST', headers, body: JSON.stringify({ n }) }).then(
						(response) => response.json(),
					),
				),
			);
			events.abort();
			return performance.now() - started;
		}, fixture.channel);

		const overSocket = await page.evaluate(async () => {
			const { invoke } = window.__wrenquillClient;
			const started = performance.now();
			const slept = await Promise.all(
				Array.from({ length: 40 }, (_, n) => invoke('sleep_one_second', { n }).then((answer) => answer.slept)),
			);
			return { slept, elapsed: performance.now() - started };
		});
		console.log(
			`40 calls of one second: ${(overHttp / 1000).toFixed(2)} s over HTTP requests, ` +
				`${(overSocket.elapsed / 1000).toFixed(2)} s over the page's socket`,
		);
		// Each answer reached its own caller.
		assert.deepEqual(
			overSocket.slept,
			Array.from({ length: 40 }, (_, n) => n),
		);

		// Forty calls that can only answer once a forty-first has come: a quick
		// call made meanwhile answers while they all wait, and the forty-first
		// then lets them go.
		const met = await page.evaluate(async () => {
			const { invoke } = window.__wrenquillClient;
			const waiting = Array.from({ length: 40 }, () => invoke('meet', { of: 41 }));
			await invoke('quick');
			return Promise.all([...waiting, invoke('meet', { of: 41 })]);
		});
		assert.deepEqual(met, Array(41).fill(true));
	});

	it('carries byte calls and answers, error sentences and events', async () => {
		const got = await page.evaluate(async () => {
			const { invoke, appEvents } = window.__wrenquillClient;
			// The event comes on its own path, so it may follow the call's answer.
			let hear;
			const heard = new Promise((resolve) => (hear = resolve));
			await appEvents.jobs((payload) => hear(payload));
			const bytes = await invoke('echo_bytes', {}, { body: new Uint8Array([0, 255, 10]), headers: { tag: 'ok' } });
			const failed = await invoke('fail').catch((sentence) => sentence);
			await invoke('emit', { payload: { running: 2 } });
			return { bytes: [...new Uint8Array(bytes)], failed, heard: await heard };
		});
		assert.deepEqual(got.bytes, [0, 255, 10, 111, 107]);
		assert.equal(got.failed, 'That call failed.');
		assert.deepEqual(got.heard, { running: 2 });
	});

	it('ends the socket of a page that stopped reading; the page hears so, reconnects and hears events again', async () => {
		const got = await page.evaluate(async () => {
			const { invoke, appEvents } = window.__wrenquillClient;
			let burst = 0;
			let hear;
			const heard = new Promise((resolve) => (hear = resolve));
			await appEvents.jobs((payload) => (payload?.marker ? hear(payload) : burst++));
			// A call that waits (its meeting never completes) while 20 MB of
			// events come and the page reads nothing for a few seconds.
			const waiting = invoke('meet', { of: 1_000_000 }).then(
				() => 'answered',
				(sentence) => sentence,
			);
			void invoke('emit_burst', { count: 2000, size: 10_000 }).catch(() => undefined);
			await new Promise((resolve) => setTimeout(resolve, 0));
			const busyUntil = Date.now() + 3000;
			while (Date.now() < busyUntil);
			const lost = await waiting;
			// The client opens the socket again: events reach the page again.
			for (let tries = 0; ; tries++) {
				try {
					await invoke('emit', { payload: { marker: 1 } });
					break;
				} catch (sentence) {
					if (tries === 100) throw sentence;
					await new Promise((resolve) => setTimeout(resolve, 200));
				}
			}
			const silence = new Promise((resolve) => setTimeout(() => resolve('nothing heard'), 60_000));
			return { lost, heard: await Promise.race([heard, silence]), burst };
		});
		assert.equal(got.lost, 'Wrenquill’s back end can’t be reached.');
		assert.deepEqual(got.heard, { marker: 1 });
		assert.ok(got.burst < 2000, `the page heard ${got.burst} of the burst's events`);
	});

	it('tells the caller when the channel refuses the socket', async () => {
		const refused = await openPage(browser, { ...fixture, channel: { ...fixture.channel, secret: 'f'.repeat(64) } });
		const answer = await refused.evaluate(() => window.__wrenquillClient.invoke('quick').catch((sentence) => sentence));
		assert.equal(answer, 'Wrenquill’s back end can’t be reached.');
		await refused.close();
	});
});
