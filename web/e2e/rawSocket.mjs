// A bare WebSocket client for the command channel, outside the browser: it
// opens the channel's socket as the page does (its origin, the secret as the
// subprotocol), sends calls as masked text frames and hands on every text
// frame the channel sends. Pings are never sent by the channel unasked
// except while idle; a pong answers the oldest barrier.
import { randomBytes } from 'node:crypto';
import { connect } from 'node:net';

export function openRawSocket({ channel, secret }, origin, onText) {
	const { port } = new URL(channel);
	return new Promise((resolve, reject) => {
		const socket = connect(Number(port), '127.0.0.1');
		let buffer = Buffer.alloc(0);
		let upgraded = false;
		const pongs = [];
		socket.on('error', reject);
		socket.on('connect', () =>
			socket.write(
				`GET /socket HTTP/1.1\r\nHost: 127.0.0.1:${port}\r\nOrigin: ${origin}\r\nUpgrade: websocket\r\n` +
					`Connection: Upgrade\r\nSec-WebSocket-Key: ${randomBytes(16).toString('base64')}\r\n` +
					`Sec-WebSocket-Version: 13\r\nSec-WebSocket-Protocol: wrenquill-${secret}\r\n\r\n`,
			),
		);
		// The bytes received and not yet read, in the pieces they came in: a
		// long answer comes in hundreds of pieces, joined once it is whole.
		let pieces = [];
		let held = 0;
		socket.on('data', (chunk) => {
			pieces.push(chunk);
			held += chunk.length;
			if (!upgraded) pieces = [Buffer.concat(pieces)];
			buffer = pieces[0];
			if (!upgraded) {
				const end = buffer.indexOf('\r\n\r\n');
				if (end < 0) return;
				if (!buffer.subarray(0, 12).toString().includes(' 101')) return reject(new Error(buffer.toString()));
				upgraded = true;
				buffer = buffer.subarray(end + 4);
				pieces = [buffer];
				held = buffer.length;
				resolve({
					/** Sends one text frame; resolves once it is handed to the system. */
					send: (text) => new Promise((done) => socket.write(frame(text), done)),
					/** Resolves once the channel answered a ping sent now: it has read
					 * everything sent before it. */
					barrier: () =>
						new Promise((done) => {
							pongs.push(done);
							socket.write(frame('', 0x9));
						}),
					close: () => socket.destroy(),
				});
			}
			for (;;) {
				if (held < 2) return;
				// A frame's head is at most 14 bytes: the first piece holds it whole.
				while (pieces.length > 1 && pieces[0].length < 14) pieces.splice(0, 2, Buffer.concat(pieces.slice(0, 2)));
				buffer = pieces[0];
				let length = buffer[1] & 0x7f;
				let at = 2;
				if (length === 126) {
					if (held < 4) return;
					length = buffer.readUInt16BE(2);
					at = 4;
				} else if (length === 127) {
					if (held < 10) return;
					length = Number(buffer.readBigUInt64BE(2));
					at = 10;
				}
				if (held < at + length) return;
				if (buffer.length < at + length) {
					buffer = Buffer.concat(pieces, held);
					pieces = [buffer];
				}
				if ((buffer[0] & 0x0f) === 1) onText(buffer.subarray(at, at + length).toString());
				if ((buffer[0] & 0x0f) === 0xa) pongs.shift()?.();
				pieces[0] = buffer.subarray(at + length);
				held -= at + length;
				if (pieces[0].length === 0 && pieces.length > 1) pieces.shift();
			}
		});
	});
}

function frame(text, opcode = 0x1) {
	const payload = Buffer.from(text);
	let head;
	if (payload.length < 126) head = Buffer.from([0x80 | opcode, 0x80 | payload.length]);
	else if (payload.length < 0x10000) head = Buffer.from([0x80 | opcode, 0x80 | 126, payload.length >> 8, payload.length & 0xff]);
	else {
		head = Buffer.alloc(10);
		head[0] = 0x80 | opcode;
		head[1] = 0x80 | 127;
		head.writeBigUInt64BE(BigInt(payload.length), 2);
	}
	const mask = randomBytes(4);
	const masked = Buffer.alloc(payload.length);
	for (let i = 0; i < payload.length; i++) masked[i] = payload[i] ^ mask[i % 4];
	return Buffer.concat([head, mask, masked]);
}
