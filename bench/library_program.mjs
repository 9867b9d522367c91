// The real program without a window on a copy of a benchmark's library (as
// library_bench writes it in FOLDER), with the speech model in place.
import { spawn } from 'node:child_process';
import { copyLibrary, placeModel, startProgram } from '../web/e2e/program.mjs';
import { openRawSocket } from '../web/e2e/rawSocket.mjs';

export function startLibraryProgram(folder, program) {
	return startProgram({
		program,
		prepare: ({ configDir, dataDir }) => {
			copyLibrary(folder, configDir);
			placeModel(dataDir);
		},
	});
}

/**
 * The program at PROGRAM on a copy of FOLDER, with its command channel open
 * and listening. `ask(name, args)` sends one call and resolves to
 * [milliseconds to the answer's last byte, the answer's whole text].
 */
export async function openLibraryChannel(program, folder) {
	const running = await startLibraryProgram(folder, program);
	const waiting = new Map();
	const socket = await openRawSocket(running.channel, running.origin, (text) => {
		if (!text.startsWith('{"id":')) return;
		const id = Number(text.slice(6, text.indexOf(',')));
		waiting.get(id)?.(text);
		waiting.delete(id);
	});
	await socket.send(JSON.stringify({ listening: true }));
	let next = 1;
	const ask = (name, args) => {
		const id = next++;
		const start = performance.now();
		const answer = new Promise((resolve) => waiting.set(id, (text) => resolve([performance.now() - start, text])));
		void socket.send(JSON.stringify({ id, name, args }));
		return answer;
	};
	return { running, socket, ask };
}

/** COUNT busy loops at the lowest priority, a build's load beside a benchmark; kill each when done. */
export function startBusyLoops(count) {
	return Array.from({ length: count }, () =>
		spawn('nice', ['-n', '19', 'sh', '-c', 'while :; do :; done'], { stdio: 'ignore' }),
	);
}
