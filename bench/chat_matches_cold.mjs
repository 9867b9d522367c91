// The first ask of the timeline layers' chat matches after each program
// starts, for today's main and this build in turn (as
// chat_matches_channel.mjs runs them, on copies of chat_views_bench's
// library): nothing of the VOD's chat is kept then, so every layer is read.
// Prints p50 and the slowest ask of each (the p99 of so few), the
// program's CPU time over the ask (its own accounting, in steps of the
// system's clock tick), the digest of each program's answers (must be
// equal), and the load average.
//
//   TERMS='<layers>' node bench/chat_matches_cold.mjs LIBRARY BASE_PROGRAM PROGRAM [starts = 6]
import { createHash } from 'node:crypto';
import { readFileSync } from 'node:fs';
import { loadavg } from 'node:os';
import { openLibraryChannel } from './library_program.mjs';

const [folder, baseProgram, program, startsText = '6'] = process.argv.slice(2);
if (!folder || !baseProgram || !program || !process.env.TERMS) {
	console.error('chat_matches_cold: TERMS=... LIBRARY BASE_PROGRAM PROGRAM [starts]');
	process.exit(2);
}
const TERMS = JSON.parse(process.env.TERMS);
const VOD = 1001;
const times = {};
const cpus = {};
const sizes = {};
// The process's user and system time so far, in milliseconds: the 14th
// and 15th fields of its stat, past the name in parentheses.
const TICK_MS = 10;
const cpuOf = (pid) => {
	const fields = readFileSync(`/proc/${pid}/stat`, 'utf8').split(') ')[1].split(' ');
	return (Number(fields[11]) + Number(fields[12])) * TICK_MS;
};
const loads = [];
for (let round = 0; round < Number(startsText); round++) {
	loads.push(loadavg()[0]);
	for (const [name, path] of [['main', baseProgram], ['this build', program]]) {
		const { running, socket, ask } = await openLibraryChannel(path, folder);
		try {
			await ask('list_vods', {});
			const before = cpuOf(running.pid);
			const [ms, text] = await ask('chat_matches', { vodId: VOD, terms: TERMS });
			(cpus[name] ??= []).push(cpuOf(running.pid) - before);
			(times[name] ??= []).push(ms);
			const value = text.slice(text.indexOf(',') + 1);
			const digest = createHash('sha256').update(value).digest('hex').slice(0, 16);
			(sizes[name] ??= new Set()).add(`sha256 ${digest} of ${value.length}`);
		} finally {
			socket.close();
			await running.stop();
		}
	}
}
const figures = (list) => {
	const sorted = [...list].sort((a, b) => a - b);
	return `p50 ${sorted[Math.floor(sorted.length / 2)].toFixed(1)} ms, slowest ${sorted.at(-1).toFixed(1)} ms (${sorted.length} starts)`;
};
console.log(`chat_matches, first ask after the program starts, load average ${Math.min(...loads).toFixed(1)}-${Math.max(...loads).toFixed(1)}`);
const median = (list) => [...list].sort((a, b) => a - b)[Math.floor(list.length / 2)];
for (const [name, list] of Object.entries(times))
	console.log(`  ${name.padEnd(24)} ${figures(list)}, CPU p50 ${median(cpus[name])} ms, answer ${[...sizes[name]].join(', ')} bytes past its id`);
