// A release host on the loopback address for the setup page's end-to-end
// test: serves the release files the build wrote (WRENQUILL_SETUP_RELEASE_FILES)
// to the test program, whose download table has their digests baked in. A
// test can damage one file's bytes, refuse one file, or hold one file's
// answer part-way until it lets go.
import { createServer } from 'node:http';
import { readFileSync } from 'node:fs';
import { join, normalize } from 'node:path';

export async function startReleaseHost(folder = process.env.WRENQUILL_SETUP_RELEASE_FILES) {
	if (!folder) throw new Error('WRENQUILL_SETUP_RELEASE_FILES names the release files to serve');
	const damaged = new Set();
	const refused = new Set();
	const held = new Map();
	const requests = [];
	const sockets = new Set();

	const server = createServer((request, response) => {
		const path = new URL(request.url, 'http://host').pathname;
		requests.push(path);
		if (refused.has(path)) {
			response.writeHead(404).end();
			return;
		}
		let body;
		try {
			const relative = normalize(decodeURIComponent(path)).replace(/^\/+/, '');
			if (relative.startsWith('..')) throw new Error('outside');
			body = readFileSync(join(folder, relative));
		} catch {
			response.writeHead(404).end();
			return;
		}
		if (damaged.has(path)) {
			body = Buffer.from(body);
			body[body.length >> 1] ^= 0x01;
		}
		response.writeHead(200, { 'Content-Length': body.length, 'Content-Type': 'application/octet-stream' });
		const hold = held.get(path);
		if (!hold) {
			response.end(body);
			return;
		}
		// The first half goes out at once; the rest when the test lets go (or
		// never, when the client gives up first).
		const half = body.length >> 1;
		response.write(body.subarray(0, half));
		hold.reached();
		hold.gate.then(() => {
			if (!response.destroyed) response.end(body.subarray(half));
		});
		request.socket.once('close', () => hold.closed());
	});
	server.on('connection', (socket) => {
		sockets.add(socket);
		socket.once('close', () => sockets.delete(socket));
	});
	await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));

	return {
		port: server.address().port,
		requests,
		/** Serves `path` with one byte changed, so its digest no longer matches. */
		damage(path) {
			damaged.add(path);
		},
		repair(path) {
			damaged.delete(path);
		},
		/** Answers `path` with 404 Not Found, as a host that lost the file. */
		refuse(path) {
			refused.add(path);
		},
		unrefuse(path) {
			refused.delete(path);
		},
		/** Holds the next answers for `path` after half their bytes. `reached`
		 * settles when an answer is held, `closed` when its client went away;
		 * `release()` sends the rest and stops holding. */
		hold(path) {
			const hold = {};
			hold.gate = new Promise((resolve) => (hold.open = resolve));
			const reached = new Promise((resolve) => (hold.reached = resolve));
			const closed = new Promise((resolve) => (hold.closed = resolve));
			held.set(path, hold);
			return {
				reached,
				closed,
				release() {
					held.delete(path);
					hold.open();
				},
			};
		},
		async stop() {
			for (const hold of held.values()) hold.open();
			for (const socket of sockets) socket.destroy();
			await new Promise((resolve) => server.close(resolve));
		},
	};
}
