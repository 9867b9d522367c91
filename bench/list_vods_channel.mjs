// The library's list of the start-up benchmark's big library (1,000 VODs)
// through the real command channel: two programs without a window, today's
// main and this build, each on its own copy of the library, asked in turn
// round by round. Each ask is timed to the answer's last byte, and inside the
// program from the call's arrival to its answer (the start trace's lines), so
// what the channel adds shows beside the command's own time. Prints median,
// p90 and the slowest of each, with the digest of each program's answers,
// which must be the same; `load` starts that many busy loops at full priority
// beside them, and the load average is printed.
//
//   node bench/list_vods_channel.mjs LIBRARY BASE_PROGRAM PROGRAM [rounds = 10] [asks = 5] [load = 0]
//
// LIBRARY is a folder library_bench wrote (`library_bench 1000 5000000 FOLDER 1000`).
import { spawn } from 'node:child_process';
import { loadavg } from 'node:os';
import { openLibraryChannel } from './library_program.mjs';

const [folder, baseProgram, program, roundsText = '10', asksText = '5', loadText = '0'] = process.argv.slice(2);
if (!folder || !baseProgram || !program) {
	console.error('list_vods_channel: LIBRARY BASE_PROGRAM PROGRAM [rounds] [asks] [load]');
	process.exit(2);
}
const rounds = Number(roundsText);
const asks = Number(asksText);

/** FNV-1a of the answer's text. */
function digest(text) {
	let hash = 14695981039346656037n;
	for (const byte of Buffer.from(text)) hash = ((hash ^ BigInt(byte)) * 1099511628211n) & 0xffffffffffffffffn;
	return hash.toString(16).padStart(18, '0');
}

const figures = (times) => {
	const sorted = [...times].sort((a, b) => a - b);
	const at = (q) => sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];
	return `median ${at(0.5).toFixed(1)} ms, p90 ${at(0.9).toFixed(1)} ms, slowest ${sorted.at(-1).toFixed(1)} ms (${sorted.length})`;
};

/** The start trace's times of the calls of NAME, asked and answered, in milliseconds. */
function tracedSpans(stderr, name) {
	const asked = [];
	const spans = [];
	for (const line of stderr.split('\n')) {
		const at = line.match(/^start trace: ([\d.]+) ms call (\S+) (asked|answered)$/);
		if (!at || at[2] !== name) continue;
		if (at[3] === 'asked') asked.push(Number(at[1]));
		else if (asked.length) spans.push(Number(at[1]) - asked.shift());
	}
	return spans;
}

const busy = Array.from({ length: Number(loadText) }, () => spawn('sh', ['-c', 'while :; do :; done'], { stdio: 'ignore' }));
const programs = {};
const times = {};
const digests = {};
const loads = [];
try {
	for (const [name, path] of [['main', baseProgram], ['this build', program]]) {
		process.env.WRENQUILL_TRACE_START = '1';
		const opened = await openLibraryChannel(path, folder);
		programs[name] = opened;
	}
	// Warm both: the first lists read the library file into memory, and the
	// start's background work (pictures, chat) still changes the VODs for a
	// while: the list is the same three times in a row once it has settled.
	for (const { ask } of Object.values(programs)) {
		const seen = [];
		const until = Date.now() + 120_000;
		while (Date.now() < until && !(seen.length >= 3 && seen.slice(-3).every((text) => text === seen.at(-1)))) {
			seen.push((await ask('list_vods', {}))[1]);
			await new Promise((resolve) => setTimeout(resolve, 200));
		}
	}
	for (let round = 0; round < rounds; round++) {
		loads.push(loadavg()[0]);
		for (const [name, { ask }] of Object.entries(programs)) {
			for (let k = 0; k < asks; k++) {
				const [ms, text] = await ask('list_vods', {});
				(times[name] ??= []).push(ms);
				const value = text.slice(text.indexOf('"value":') + 8, -1);
				(digests[name] ??= new Set()).add(`${digest(value)} ${value.length} bytes`);
			}
		}
	}
} finally {
	for (const child of busy) child.kill();
	for (const [name, { running, socket }] of Object.entries(programs)) {
		programs[name].inside = tracedSpans(running.stderr(), 'list_vods').slice(-rounds * asks);
		socket.close();
		await running.stop();
	}
}
console.log(
	`list_vods through the channel, ${busy.length} busy loops beside, load average ` +
		`${Math.min(...loads).toFixed(1)}-${Math.max(...loads).toFixed(1)}`,
);
for (const [name, list] of Object.entries(times)) {
	console.log(`  ${name.padEnd(11)} to the last byte: ${figures(list)}`);
	if (programs[name].inside.length) console.log(`  ${''.padEnd(11)} in the program:   ${figures(programs[name].inside)}`);
	console.log(`  ${''.padEnd(11)} answers ${[...digests[name]].join(', ')}`);
}
