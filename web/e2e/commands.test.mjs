// The page's command client against the real program without a window:
// kept choices round-trip into choices.json, a broken library is reported
// and set aside, and calls without the secret or from another origin are
// refused (curl).
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { openBrowser, openPage, scratchFolder, startProgram, writeBrokenLibrary } from './program.mjs';

function curl(args) {
	// -s quiet, -w the status after the body
	return execFileSync('curl', ['-s', '-w', '\n%{http_code}', ...args], { encoding: 'utf8' });
}

describe('command channel', () => {
	let program;
	let browser;
	before(async () => {
		program = await startProgram();
		browser = await openBrowser();
	});
	after(async () => {
		await browser?.close();
		await program?.stop();
	});

	it('keeps a choice through the page client and writes choices.json', async () => {
		const page = await openPage(browser, program);
		const result = await page.evaluate(async () => {
			const { invoke, keptChoices, api } = window.__wrenquillClient;
			const before = await invoke('kept_choices');
			await invoke('keep_choice', { key: 'wrenquill.volume', value: '0.5' });
			const after = await invoke('kept_choices');
			const problem = await api.libraryProblem();
			let refused = null;
			try {
				await invoke('keep_choice', { key: 'wrenquill.volume' });
			} catch (error) {
				refused = String(error);
			}
			return { before, after, problem, refused, loaded: keptChoices.get('wrenquill.volume') };
		});
		assert.deepEqual(result.before, {});
		assert.deepEqual(result.after, { 'wrenquill.volume': '0.5' });
		assert.equal(result.problem, null);
		assert.equal(
			result.refused,
			'invalid args `value` for command `keep_choice`: command keep_choice missing required key value',
		);
		assert.equal(
			readFileSync(join(program.configDir, 'choices.json'), 'utf8'),
			'{\n  "wrenquill.volume": "0.5"\n}',
		);
		// A new page loads the kept choice before it renders.
		const second = await openPage(browser, program);
		assert.equal(await second.evaluate(() => window.__wrenquillClient.keptChoices.get('wrenquill.volume')), '0.5');
	});

	it('opens the event stream with the secret, across origins, and hears the events', async () => {
		const folder = scratchFolder('wrenquill-events');
		const tone = join(folder, 'Event tone.wav');
		execFileSync('ffmpeg', ['-v', 'error', '-f', 'lavfi', '-i', 'sine=frequency=440:duration=2', tone]);
		const page = await openPage(browser, program);
		const { added, heard } = await page.evaluate(async (path) => {
			const { appEvents, api } = window.__wrenquillClient;
			// The event comes on its own path, so it may follow the call's answer.
			let hear;
			const heard = new Promise((resolve) => (hear = resolve));
			await appEvents.vod((record) => hear(record));
			const added = await api.addFiles([path]);
			// The bound only turns a dead stream into a failure.
			const silence = new Promise((resolve) => setTimeout(() => resolve(null), 60_000));
			return { added, heard: await Promise.race([heard, silence]) };
		}, tone);
		assert.deepEqual(added.errors, []);
		assert.ok(heard, 'no vod event came');
		assert.equal(heard.id, added.vods[0].id);
		assert.equal(heard.title, 'Event tone');
	});

	it('refuses calls without the secret or from another origin, and never runs them', () => {
		const url = `${program.channel.channel}/invoke/keep_choice`;
		const body = JSON.stringify({ key: 'wrenquill.curl', value: 'ran' });
		const common = ['-X', 'POST', '-H', 'Content-Type: application/json', '--data', body, url];
		const noSecret = curl(['-H', `Origin: ${program.origin}`, ...common]);
		assert.equal(noSecret, `"The call doesn't carry this run's secret."\n403`);
		const otherOrigin = curl([
			'-H',
			'Origin: http://localhost:1',
			'-H',
			`X-Wrenquill-Secret: ${program.channel.secret}`,
			...common,
		]);
		assert.equal(otherOrigin, `"Only Wrenquill's own page may call it."\n403`);
		const choices = readFileSync(join(program.configDir, 'choices.json'), 'utf8');
		assert.doesNotMatch(choices, /wrenquill\.curl/);
		// The secret is never logged nor served over HTTP.
		assert.doesNotMatch(program.stderr(), new RegExp(program.channel.secret));
		const page = curl([program.origin + '/']);
		assert.doesNotMatch(page, new RegExp(program.channel.secret));
	});
});

describe('a library that cannot be opened', () => {
	let program;
	let browser;
	before(async () => {
		program = await startProgram({
			prepare: ({ configDir }) => writeBrokenLibrary(configDir),
		});
		browser = await openBrowser();
	});
	after(async () => {
		await browser?.close();
		await program?.stop();
	});

	it('answers the problem and sets the library aside', async () => {
		const page = await openPage(browser, program);
		const result = await page.evaluate(async () => {
			const { api } = window.__wrenquillClient;
			return { problem: await api.libraryProblem(), aside: await api.setLibraryAside() };
		});
		assert.match(result.problem, /^open the library at ~\/.*library\.sqlite: .*not a database/);
		assert.match(program.stderr(), new RegExp(`The library couldn't be opened: ${result.problem.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')}`));
		assert.match(result.aside, /^library-broken-\d{4}-\d{2}-\d{2}$/);
		assert.ok(existsSync(join(program.configDir, result.aside, 'library.sqlite')));
		assert.ok(!existsSync(join(program.configDir, 'library.sqlite')));
	});
});
