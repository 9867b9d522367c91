// The chat reads of a long chat through the real command channel, called as
// a careless or hostile page could: a layer of many phrases that the
// full-text index reads at length, a layer of one word repeated thousands of
// times, more layers or words than a call matches, and windows of chat
// asked for by the hundred with no real cap, of a VOD and of an edit. Each
// big call is sent on the page's socket, and `list_vods` behind it, again
// each time it is answered: the library list keeps coming back while the
// long match reads, in steps that let the library go between them. The
// windows of a call hold a bounded number of messages in all, and the
// program's memory is back near where it was.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { copyLibrary, placeModel, startProgram } from './program.mjs';
import { openRawSocket } from './rawSocket.mjs';

const VODS = 51;
// The VOD whose messages each hold 64 words and "kappa" last, so that a
// phrase of "kappa" and one of them is looked for in every message and
// found in none; and the VOD of short messages, one every 18 ms.
const WORDY = 1;
const WORDY_MESSAGES = 40_000;
const CHATTY = 2;
const CHATTY_MESSAGES = 20_000;
// Every VOD of the library is 360 s long (5.1 hours over 51 VODs).
const CHATTY_SECONDS = 360;
const WORDS = Array.from({ length: 64 }, (_, k) => `w${k}`);
const chattyTime = (k) => (k * CHATTY_SECONDS) / CHATTY_MESSAGES;
/** The first message at or after `time`. */
const chattyFrom = (time) => {
	let low = 0;
	let high = CHATTY_MESSAGES;
	while (low < high) {
		const middle = (low + high) >> 1;
		if (chattyTime(middle) < time) low = middle + 1;
		else high = middle;
	}
	return low;
};

function storeChat(configDir, vod, messages, folder) {
	const file = join(folder, `chat-${vod}.json`);
	writeFileSync(file, JSON.stringify(messages));
	execFileSync(process.env.WRENQUILL_STORE_CHAT, [configDir, String(vod), file], { stdio: 'ignore' });
}

function residentKib(pid) {
	const line = readFileSync(`/proc/${pid}/status`, 'utf8')
		.split('\n')
		.find((each) => each.startsWith('VmRSS:'));
	return Number(line.replace(/\D+/g, ''));
}

describe('chat reads of a long chat', () => {
	const held = { program: null, socket: null, folder: null };
	let nextId = 1;
	const waiting = new Map();
	const order = [];
	/** Sends one call on the page's socket; resolves to its answer frame. */
	const send = (name, args) => {
		const id = nextId++;
		const answer = new Promise((resolve) => waiting.set(id, resolve));
		void held.socket.send(JSON.stringify({ id, name, args }));
		return { id, answer };
	};
	const call = async (name, args) => (await send(name, args).answer);
	/** The big call, then `list_vods` right behind it on the same socket,
	 * ASKERS at a time, each asked again as soon as it is answered, until
	 * the big call is: how many lists came back before it (in the order the
	 * answers came), and its answer. With several on their way, one waits for
	 * the library's reads whenever a step of the big call ends, however long
	 * this process, on a busy machine, takes to read an answer and ask again.
	 * A call that held the library's reads for all of its reading lets
	 * through only the lists that had the reads before it: about ASKERS. */
	const ASKERS = 3;
	const beside = async (name, args) => {
		const big = send(name, args);
		let done = false;
		void big.answer.then(() => (done = true));
		let listed = 0;
		const ask = async () => {
			while (!done) {
				const list = send('list_vods', {});
				const answer = await list.answer;
				assert.equal(answer.value.length, VODS);
				if (order.indexOf(list.id) < order.indexOf(big.id) || !order.includes(big.id)) listed += 1;
			}
		};
		await Promise.all(Array.from({ length: ASKERS }, ask));
		return { listed, answer: await big.answer };
	};

	before(async () => {
		const generator = process.env.WRENQUILL_LIBRARY_BENCH;
		if (!generator) throw new Error('WRENQUILL_LIBRARY_BENCH names library_bench, which makes the library');
		if (!process.env.WRENQUILL_STORE_CHAT) throw new Error('WRENQUILL_STORE_CHAT names store_chat');
		held.folder = mkdtempSync(join(tmpdir(), 'wrenquill-chat-bounds-'));
		execFileSync(generator, ['5.1', '0', held.folder, String(VODS)], { stdio: 'ignore' });
		held.program = await startProgram({
			prepare: ({ configDir, dataDir }) => {
				copyLibrary(held.folder, configDir);
				placeModel(dataDir);
				const text = `${WORDS.join(' ')} kappa`;
				storeChat(
					configDir,
					WORDY,
					Array.from({ length: WORDY_MESSAGES }, (_, k) => ({ time: k * 0.009, author: `a${k % 50}`, parts: [{ type: 'text', text }] })),
					held.folder,
				);
				storeChat(
					configDir,
					CHATTY,
					Array.from({ length: CHATTY_MESSAGES }, (_, k) => ({
						time: chattyTime(k),
						author: `viewer${k % 97}`,
						parts: [{ type: 'text', text: `hello ${k}` }],
					})),
					held.folder,
				);
			},
		});
		held.socket = await openRawSocket(held.program.channel, held.program.origin, (text) => {
			// Events come as "event: …" lines; answers as JSON.
			if (!text.startsWith('{')) return;
			const frame = JSON.parse(text);
			if (typeof frame.id !== 'number' || !waiting.has(frame.id)) return;
			order.push(frame.id);
			waiting.get(frame.id)(frame);
			waiting.delete(frame.id);
		});
		// It listens to events, as the page does, so a long wait never closes it as idle.
		await held.socket.send(JSON.stringify({ listening: true }));
	});
	after(async () => {
		held.socket?.close();
		await held.program?.stop();
		if (held.folder) rmSync(held.folder, { recursive: true, force: true });
	});

	it('lets the library list through a long match, takes repeats once and refuses layers past the bounds', { timeout: 300_000 }, async () => {
		// Eight layers of 64 phrases, each looked for in all 40,000 messages
		// and found in none ("kappa" ends each message, and no word follows
		// the one two or more after it): long beside a list, even where a
		// busy machine gives the match's several readers more of its time.
		const phrases = Array.from({ length: 8 }, (_, layer) =>
			WORDS.map((word, k) => (layer === 0 ? `kappa ${word}` : `${word} ${WORDS[(k + layer + 1) % WORDS.length]}`)),
		);
		const long = await beside('chat_matches', { vodId: WORDY, terms: phrases });
		assert.deepEqual(long.answer.value, phrases.map(() => []));
		console.log(`${long.listed} library lists came back while the ${phrases.length} layers of 64 phrases were matched`);
		assert.ok(long.listed > ASKERS, `${long.listed} library lists came back while the layer was matched`);

		const once = await call('chat_matches', { vodId: WORDY, terms: [['Kappa'], ['w3 w4']] });
		assert.equal(once.value[0].length, WORDY_MESSAGES);
		assert.equal(once.value[1].length, WORDY_MESSAGES);
		const repeated = await call('chat_matches', { vodId: WORDY, terms: [Array(20_000).fill('kappa'), Array(2_000).fill('W3  W4!')] });
		assert.deepEqual(repeated.value, once.value);

		const refusals = [
			{ terms: [Array.from({ length: 20_000 }, (_, k) => `word${k}`)], sentence: /at most 64 different words/ },
			{ terms: [Array.from({ length: 65 }, (_, k) => `kappa w${k % 64}${k === 64 ? ' w1' : ''}`)], sentence: /at most 64 different words/ },
			{ terms: Array.from({ length: 17 }, () => ['kappa']), sentence: /At most 16 layers/ },
		];
		for (const { terms, sentence } of refusals) {
			const refused = await call('chat_matches', { vodId: WORDY, terms });
			assert.match(refused.error ?? '', sentence, JSON.stringify(refused).slice(0, 200));
		}
		// 64 different words and 16 layers are still matched.
		const widest = await call('chat_matches', { vodId: WORDY, terms: Array.from({ length: 16 }, () => WORDS) });
		assert.equal(widest.value.length, 16);
		for (const group of widest.value) assert.equal(group.length, WORDY_MESSAGES);
	});

	it('answers a bounded number of messages in all the windows of a call and gives the memory back', { timeout: 300_000 }, async () => {
		const { pid } = held.program;
		const edit = (await call('create_edit', {})).value.id;
		const added = await call('add_range_to_edit', { editId: edit, vodId: CHATTY, start: 0, end: CHATTY_SECONDS });
		assert.equal(added.error, undefined, added.error);
		const resident = residentKib(pid);
		const whole = Array.from({ length: 30 }, () => [0, CHATTY_SECONDS]);
		const short = Array.from({ length: 1000 }, (_, k) => [k * 0.36, k * 0.36 + 18]);
		const calls = [
			['chat_windows', { vodId: CHATTY, ranges: whole, cap: 1_000_000 }],
			['edit_chat_windows', { id: edit, ranges: whole, cap: 1_000_000 }],
			['chat_windows', { vodId: CHATTY, ranges: short, cap: 1_000_000 }],
			['edit_chat_windows', { id: edit, ranges: short, cap: 1_000_000 }],
		];
		for (const [name, args] of calls) {
			const { listed, answer } = await beside(name, args);
			assert.equal(answer.error, undefined, answer.error);
			const windows = answer.value;
			assert.equal(windows.length, args.ranges.length);
			let answered = 0;
			windows.forEach((window, k) => {
				const [start, end] = args.ranges[k];
				// Every message of the range counts; the lines are the range's first.
				assert.equal(window.total, chattyFrom(end) - chattyFrom(start), `${name} window ${k}`);
				window.messages.forEach((line, n) => assert.equal(line.parts[0].text, `hello ${chattyFrom(start) + n}`));
				answered += window.messages.length;
			});
			assert.ok(answered <= 20_000, `${name} answered ${answered} messages`);
			assert.ok(answered >= 10_000, `${name} answered ${answered} messages`);
			// Only told: lists come back while the answer is written as well as
			// between the read's steps, as many with the reads held for the
			// whole call, and on a loaded machine the read may end before this
			// process asks again. The windows' own tests count the steps.
			console.log(`${listed} library lists came back during ${name} of ${args.ranges.length} ranges`);
		}
		const after = residentKib(pid);
		console.log(`resident memory: ${Math.round(resident / 1024)} MiB before the windows, ${Math.round(after / 1024)} MiB after`);
		assert.ok(after - resident < 100 * 1024, `${Math.round((after - resident) / 1024)} MiB more after the windows`);

		const refused = await call('chat_windows', { vodId: CHATTY, ranges: Array.from({ length: 1001 }, () => [0, 1]), cap: 1 });
		assert.match(refused.error ?? '', /at most 1,000/);
		const refusedEdit = await call('edit_chat_windows', { id: edit, ranges: Array.from({ length: 1001 }, () => [0, 1]), cap: 1 });
		assert.match(refusedEdit.error ?? '', /at most 1,000/);
	});
});
