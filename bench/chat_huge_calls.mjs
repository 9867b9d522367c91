// Huge chat calls of a careless or hostile page on chat_views_bench's
// 10-hour VOD (a million messages), through the real command channel: a
// layer of one word copied hundreds or thousands of times, and windows asked
// for by the hundred with a cap past every message. Two programs without a
// window, today's main and this build, each on its own copy of the library,
// take each call in turn. While a call reads, `list_vods` is sent behind it
// on the same socket, again each time it is answered. Prints, per call and
// program: how long the call took and the size of its answer (or its
// refusal), the waits of `list_vods` meanwhile (p50 and the longest), and the
// program's resident memory before the call, at its highest while it ran
// and a second after its answer. `load` starts that many busy loops at the
// lowest priority beside them; the load average is printed. Asserts nothing.
//
//   node bench/chat_huge_calls.mjs LIBRARY BASE_PROGRAM PROGRAM [load = 0]
//
// LIBRARY is the folder chat_views_bench filled. THIS_LIBRARY, if set, is a
// copy of it that this build has opened once, so that the memory figures
// don't hold a library format's upgrade read through on its first start.
import { readFileSync } from 'node:fs';
import { loadavg } from 'node:os';
import { setTimeout as pause } from 'node:timers/promises';
import { openLibraryChannel, startBusyLoops } from './library_program.mjs';

const [folder, baseProgram, program, loadText = '0'] = process.argv.slice(2);
if (!folder || !baseProgram || !program) {
	console.error('chat_huge_calls: LIBRARY BASE_PROGRAM PROGRAM [load]');
	process.exit(2);
}
const VOD = 1001;
const SECONDS = 36_000;
const CALLS = [
	['chat_matches, 400 x "Kappa"', 'chat_matches', { vodId: VOD, terms: [Array(400).fill('Kappa')] }],
	['chat_matches, 2,000 x "Kappa"', 'chat_matches', { vodId: VOD, terms: [Array(2000).fill('Kappa')] }],
	['chat_windows, 100 x whole VOD', 'chat_windows', { vodId: VOD, ranges: Array.from({ length: 100 }, () => [0, SECONDS]), cap: 1e9 }],
	['chat_windows, 2,000 x 18 s', 'chat_windows', { vodId: VOD, ranges: Array.from({ length: 2000 }, (_, k) => [k * 18, k * 18 + 18]), cap: 1e9 }],
];

function residentMib(pid) {
	const line = readFileSync(`/proc/${pid}/status`, 'utf8')
		.split('\n')
		.find((each) => each.startsWith('VmRSS:'));
	return Number(line.replace(/\D+/g, '')) / 1024;
}

const line = (r) =>
	`${r.label.padEnd(32)} ${r.who.padEnd(11)} ${r.ms.toFixed(0).padStart(8)} ${String(r.bytes).padStart(11)} ${String(r.lists).padStart(6)} ${r.p50.toFixed(1).padStart(9)} ${r.max.toFixed(1).padStart(9)}  ${r.before.toFixed(0)} / ${r.peak.toFixed(0)} / ${r.later.toFixed(0)}${r.refusal ? `  ${r.refusal}` : ''}`;
const header = `${'call'.padEnd(32)} ${'program'.padEnd(11)} ${'ms'.padStart(8)} ${'bytes'.padStart(11)} ${'lists'.padStart(6)} ${'wait p50'.padStart(9)} ${'wait max'.padStart(9)}  RSS MiB before / peak / 1 s after`;
console.log(header);

const busy = startBusyLoops(Number(loadText));
const programs = {
	'main': await openLibraryChannel(baseProgram, folder),
	'this build': await openLibraryChannel(program, process.env.THIS_LIBRARY ?? folder),
};
const loads = [];
const rows = [];
try {
	for (const { ask } of Object.values(programs)) await ask('list_vods', {});
	for (const [label, name, args] of CALLS) {
		for (const [who, { running, ask }] of Object.entries(programs)) {
			loads.push(loadavg()[0]);
			const before = residentMib(running.pid);
			let peak = before;
			const sampling = setInterval(() => (peak = Math.max(peak, residentMib(running.pid))), 20);
			let done = false;
			const big = ask(name, args).then((answer) => ((done = true), answer));
			const waits = [];
			while (!done) waits.push((await ask('list_vods', {}))[0]);
			const [ms, text] = await big;
			await pause(1000);
			clearInterval(sampling);
			const later = residentMib(running.pid);
			const refusal = text.includes('"error":') ? text.slice(0, 160) : '';
			waits.sort((a, b) => a - b);
			const row = {
				label,
				who,
				ms,
				bytes: text.length,
				refusal,
				lists: waits.length,
				p50: waits[Math.floor(waits.length / 2)] ?? 0,
				max: waits.at(-1) ?? 0,
				before,
				peak,
				later,
			};
			rows.push(row);
			console.log(line(row));
		}
	}
} finally {
	for (const child of busy) child.kill();
	for (const { running, socket } of Object.values(programs)) {
		socket.close();
		await running.stop();
	}
}
console.log(`huge chat calls through the channel, ${busy.length} busy loops beside, load average ${Math.min(...loads).toFixed(1)}-${Math.max(...loads).toFixed(1)}`);
console.log(header);
for (const r of rows) console.log(line(r));
