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
import { loadavg } from 'node:os';
import { openLibraryChannel, startBusyLoops } from './library_program.mjs';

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

/** Sends one call; resolves to [milliseconds to the answer's last byte, its value's text]. */
const valueOf = (ask) => async (name, args) => {
	const [ms, text] = await ask(name, args);
	const prefix = text.slice(0, text.indexOf(',') + 1) + '"value":';
	return [ms, text.startsWith(prefix) ? text.slice(prefix.length, -1) : text];
};

const figures = (times) => {
	const sorted = [...times].sort((a, b) => a - b);
	const at = (q) => sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];
	return `p50 ${at(0.5).toFixed(1)} ms, p99 ${at(0.99).toFixed(1)} ms (${sorted.length} asks)`;
};

const busy = startBusyLoops(Number(loadText));
const programs = {};
for (const [name, path] of [['main', baseProgram], ['this build', program]]) {
	const opened = await openLibraryChannel(path, folder);
	programs[name] = { ...opened, ask: valueOf(opened.ask) };
}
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
