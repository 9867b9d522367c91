// The timeline layers' chat matches of chat_views_bench's 10-hour VOD (a
// million messages, four layers) through the real command channel, to the
// answer's last byte: two programs without a window, today's main and this
// build, each on its own copy of the library, asked in turn round by round.
// Each round asks each program the same layers again and again, as the page
// does (an answer may be kept), and then for the first time (the first
// layer gains a word no message holds, so the answer is the same but never
// kept). Prints p50 and p99 of each, with the digest of each program's
// answers, which must be the same; `load` starts that many busy loops at the
// lowest priority beside them (a build's load), and the load average is
// printed.
//
//   TERMS='<layers>' node bench/chat_matches_channel.mjs LIBRARY BASE_PROGRAM PROGRAM [rounds = 8] [asks = 8] [load = 0]
//
// LIBRARY is the folder chat_views_bench filled, TERMS the layers it prints
// ("the matches' terms").
import { spawn } from 'node:child_process';
import { loadavg } from 'node:os';
import { copyLibrary, placeModel, startProgram } from '../web/e2e/program.mjs';
import { openRawSocket } from '../web/e2e/rawSocket.mjs';

const [folder, baseProgram, program, roundsText = '8', asksText = '8', loadText = '0'] = process.argv.slice(2);
if (!folder || !baseProgram || !program) {
	console.error('chat_matches_channel: LIBRARY BASE_PROGRAM PROGRAM [rounds] [asks] [load]');
	process.exit(2);
}
const rounds = Number(roundsText);
const asks = Number(asksText);
const VOD = 1001;
if (!process.env.TERMS) {
	console.error('chat_matches_channel: TERMS holds the layers chat_views_bench printed');
	process.exit(2);
}
const TERMS = JSON.parse(process.env.TERMS);

/** FNV-1a of the answer's text, as chat_views_bench prints it. */
function digest(text) {
	let hash = 14695981039346656037n;
	for (const byte of Buffer.from(text)) hash = ((hash ^ BigInt(byte)) * 1099511628211n) & 0xffffffffffffffffn;
	return hash.toString(16).padStart(18, '0');
}

async function open(path) {
	const running = await startProgram({
		program: path,
		prepare: ({ configDir, dataDir }) => {
			copyLibrary(folder, configDir);
			placeModel(dataDir);
		},
	});
	const waiting = new Map();
	const socket = await openRawSocket(running.channel, running.origin, (text) => {
		if (!text.startsWith('{"id":')) return;
		const id = Number(text.slice(6, text.indexOf(',')));
		waiting.get(id)?.(text);
		waiting.delete(id);
	});
	await socket.send(JSON.stringify({ listening: true }));
	let next = 1;
	/** Sends one call; resolves to [milliseconds to the answer's last byte, its value's text]. */
	const ask = (name, args) =>
		new Promise((resolve) => {
			const id = next++;
			const start = performance.now();
			waiting.set(id, (text) => {
				const prefix = `{"id":${id},"value":`;
				resolve([performance.now() - start, text.startsWith(prefix) ? text.slice(prefix.length, -1) : text]);
			});
			void socket.send(JSON.stringify({ id, name, args }));
		});
	return { running, socket, ask };
}

const figures = (times) => {
	const sorted = [...times].sort((a, b) => a - b);
	const at = (q) => sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];
	return `p50 ${at(0.5).toFixed(1)} ms, p99 ${at(0.99).toFixed(1)} ms (${sorted.length} asks)`;
};

const busy = [];
for (let i = 0; i < Number(loadText); i++)
	busy.push(spawn('nice', ['-n', '19', 'sh', '-c', 'while :; do :; done'], { stdio: 'ignore' }));
const programs = { 'main': await open(baseProgram), 'this build': await open(program) };
const times = {};
const digests = {};
const loads = [];
let unique = 0;
try {
	// Warm both: the first list and the first matches of each.
	for (const { ask } of Object.values(programs)) {
		await ask('list_vods', {});
		await ask('chat_matches', { vodId: VOD, terms: TERMS });
	}
	for (let round = 0; round < rounds; round++) {
		loads.push(loadavg()[0]);
		for (const [name, { ask }] of Object.entries(programs)) {
			for (const kind of ['asked again', 'asked first']) {
				for (let k = 0; k < asks; k++) {
					const terms = kind === 'asked again' ? TERMS : [[...TERMS[0], `nowhere${unique++}`], ...TERMS.slice(1)];
					const [ms, text] = await ask('chat_matches', { vodId: VOD, terms });
					(times[`${name}, ${kind}`] ??= []).push(ms);
					(digests[name] ??= new Set()).add(`${digest(text)} ${text.length} bytes`);
				}
			}
		}
	}
} finally {
	for (const child of busy) child.kill();
	for (const { running, socket } of Object.values(programs)) {
		socket.close();
		await running.stop();
	}
}
console.log(`chat_matches through the channel, ${busy.length} busy loops beside, load average ${Math.min(...loads).toFixed(1)}-${Math.max(...loads).toFixed(1)}`);
for (const [label, list] of Object.entries(times)) console.log(`  ${label.padEnd(24)} ${figures(list)}`);
for (const [name, seen] of Object.entries(digests)) console.log(`  ${name.padEnd(24)} answers ${[...seen].join(', ')}`);
