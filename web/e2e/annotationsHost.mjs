// A stand-in for the system's file host on the loopback address, for the
// program's WRENQUILL_ANNOTATIONS_URL and the page's WRENQUILL_AVATAR_URL:
// annotations files with their ETags, the annotations filter, the streamer
// index and cards, and cast pictures. Every request is logged as
// "{METHOD} {path}"; paths nobody put there answer 404.
import { execFileSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import { createServer } from 'node:http';

export async function startAnnotationsHost() {
	const files = new Map(); // path -> { body: Buffer, type, etag }
	const requests = [];
	const server = createServer((request, response) => {
		const path = new URL(request.url, 'http://host').pathname;
		requests.push(`${request.method} ${path}`);
		const file = files.get(path);
		if (!file) {
			response.writeHead(404, { 'Content-Length': 0 }).end();
			return;
		}
		const headers = { 'Content-Type': file.type, 'Content-Length': file.body.length };
		if (file.etag) headers.ETag = file.etag;
		if (file.etag && request.headers['if-none-match'] === file.etag) {
			response.writeHead(304, { ETag: file.etag }).end();
			return;
		}
		// Pictures are asked for by the page, from another origin.
		if (file.type === 'image/png') headers['Access-Control-Allow-Origin'] = '*';
		response.writeHead(200, headers);
		response.end(request.method === 'HEAD' ? undefined : file.body);
	});
	await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
	const origin = `http://127.0.0.1:${server.address().port}`;
	return {
		origin,
		requests,
		/** Serves `value` (JSON unless a Buffer) at `path`, with `etag` when given. */
		put(path, value, { etag = null, type = 'application/json' } = {}) {
			const body = Buffer.isBuffer(value) ? value : Buffer.from(JSON.stringify(value));
			files.set(path, { body, type, etag });
		},
		remove(path) {
			files.delete(path);
		},
		/** The requests logged since `from` that `pattern` matches. */
		seen(pattern, from = 0) {
			return requests.slice(from).filter((line) => pattern.test(line));
		},
		close: () =>
			new Promise((resolve) => {
				server.closeAllConnections();
				server.close(resolve);
			}),
	};
}

/** The annotations filter file as the host publishes it: "WQAF", version 1,
 * the bit count, the hash count, an unused field, then the bits of `keys`.
 * A key's SHA-256 gives h1 and h2 (its first two little-endian 64-bit
 * words); its i-th bit is (h1 + i * (h2 | 1)) mod 2^64 mod bits. */
export function annotationsFilter(keys, bits = 8192, hashes = 4) {
	const file = Buffer.alloc(28 + bits / 8);
	file.write('WQAF', 0, 'ascii');
	file.writeUInt32LE(1, 4);
	file.writeBigUInt64LE(BigInt(bits), 8);
	file.writeUInt32LE(hashes, 16);
	const wrap = (1n << 64n) - 1n;
	for (const key of keys) {
		const digest = createHash('sha256').update(key).digest();
		const h1 = digest.readBigUInt64LE(0);
		const h2 = digest.readBigUInt64LE(8) | 1n;
		for (let i = 0n; i < BigInt(hashes); i++) {
			const bit = Number(((h1 + i * h2) & wrap) % BigInt(bits));
			file[28 + (bit >> 3)] |= 1 << (bit & 7);
		}
	}
	return file;
}

/** A square PNG of one colour ("#rrggbb"), `size` pixels across, drawn by FFmpeg. */
export function plainPng(size, colour) {
	return execFileSync('ffmpeg', ['-v', 'error', '-f', 'lavfi', '-i', `color=c=0x${colour.slice(1)}:s=${size}x${size}`, '-frames:v', '1',
		'-f', 'image2pipe', '-c:v', 'png', '-']);
}
