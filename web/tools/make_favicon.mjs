// Draws the 32 x 32 RGBA page icon (the logo mark on its tile) as a PNG.
// Run once by hand; the result is committed as static/favicon.png.
import { deflateSync } from 'node:zlib';
import { writeFileSync } from 'node:fs';

const size = 32;
const tile = [79, 70, 229];
const mark = [255, 255, 255];
const pixels = Buffer.alloc(size * (size * 4 + 1));
for (let y = 0; y < size; y++) {
	pixels[y * (size * 4 + 1)] = 0;
	for (let x = 0; x < size; x++) {
		const at = y * (size * 4 + 1) + 1 + x * 4;
		// A tile with rounded corners of radius 7.
		const cx = Math.min(Math.max(x + 0.5, 7), size - 7);
		const cy = Math.min(Math.max(y + 0.5, 7), size - 7);
		const inTile = Math.hypot(x + 0.5 - cx, y + 0.5 - cy) <= 7;
		// The mark: a quill-like "W" of two chevrons.
		const u = (x + 0.5 - 6) / 20;
		const v = (y + 0.5 - 9) / 14;
		const wave = Math.abs(((u * 4) % 2) - 1);
		const inMark = u >= 0 && u <= 1 && v >= 0 && v <= 1 && Math.abs(1 - wave - v) < 0.22;
		const colour = inMark ? mark : tile;
		pixels.set([...colour, inTile ? 255 : 0], at);
	}
}

function crc32(bytes) {
	let c = ~0;
	for (const b of bytes) {
		c ^= b;
		for (let k = 0; k < 8; k++) c = c & 1 ? (c >>> 1) ^ 0xedb88320 : c >>> 1;
	}
	return ~c >>> 0;
}
function chunk(type, data) {
	const head = Buffer.alloc(8);
	head.writeUInt32BE(data.length, 0);
	head.write(type, 4, 'ascii');
	const crc = Buffer.alloc(4);
	crc.writeUInt32BE(crc32(Buffer.concat([head.subarray(4), data])));
	return Buffer.concat([head, data, crc]);
}
const header = Buffer.alloc(13);
header.writeUInt32BE(size, 0);
header.writeUInt32BE(size, 4);
header.set([8, 6, 0, 0, 0], 8);
writeFileSync(
	new URL('../static/favicon.png', import.meta.url),
	Buffer.concat([
		Buffer.from([137, 80, 78, 71, 13, 10, 26, 10]),
		chunk('IHDR', header),
		chunk('IDAT', deflateSync(pixels)),
		chunk('IEND', Buffer.alloc(0)),
	]),
);
