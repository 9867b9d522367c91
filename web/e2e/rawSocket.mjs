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
		socket.on('data', (chunk) => {
			buffer = Buffer.concat([buffer, chunk]);
			if (!upgraded) {
				const end = buffer.indexOf('\r\n\r\n');
				if (end < 0) return;
				if (!buffer.subarray(0, 12).toString().includes(' 101')) return reject(new Error(buffer.toString()));
				upgraded = true;
				buffer = buffer.subarray(end + 4);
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
				if (buffer.length < 2) return;
				let length = buffer[1] & 0x7f;
				let at = 2;
				if (length === 126) {
					if (buffer.length < 4) return;
					length = buffer.readUInt16BE(2);
					at = 4;
				} else if (length === 127) {
					if (buffer.length < 10) return;
					length = Number(buffer.readBigUInt64BE(2));
					at = 10;
				}
				if (buffer.length < at + length) return;
				if ((buffer[0] & 0x0f) === 1) onText(buffer.subarray(at, at + length).toString());
				if ((buffer[0] & 0x0f) === 0xa) pongs.shift()?.();
				buffer = buffer.subarray(at + length);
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
