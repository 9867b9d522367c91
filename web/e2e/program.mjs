// Starts the real program without a window, in a home folder of its own,
// and opens headless Chromium for its page.
import { spawn } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { inflateSync } from 'node:zlib';
import { chromium } from 'playwright-core';

/** Starts the program. `prepare({configDir, dataDir})` may lay files in
 * place first. The answer holds the page's origin, the command channel the
 * shell would hand the page ({channel, secret}, read from the file whose path
 * the program prints), the application-data folder and the program's
 * standard error so far. */
export async function startProgram(options = {}) {
	const program = process.env.WRENQUILL_PROGRAM;
	if (!program) throw new Error('WRENQUILL_PROGRAM names the program to test');
	const home = mkdtempSync(join(tmpdir(), 'wrenquill-e2e-'));
	const configDir = join(home, 'config', 'app.wrenquill');
	const dataDir = join(home, 'data', 'app.wrenquill');
	options.prepare?.({ configDir, dataDir });
	let seen = '';
	// Without a display the program opens no window and prints its address.
	const env = {
		...process.env,
		HOME: home,
		XDG_CONFIG_HOME: join(home, 'config'),
		XDG_DATA_HOME: join(home, 'data'),
	};
	delete env.DISPLAY;
	delete env.WAYLAND_DISPLAY;
	const child = spawn(program, [], {
		env,
		stdio: ['ignore', 'inherit', 'pipe'],
	});
	const origin = await new Promise((resolve, reject) => {
		child.stderr.on('data', (chunk) => {
			seen += chunk;
			const found = seen.match(/http:\/\/localhost:\d+/);
			if (found) resolve(found[0]);
		});
		child.on('exit', (code) => reject(new Error(`the program ended (${code}): ${seen}`)));
	});
	const channelFile = seen.match(/command channel: (\S+)/);
	const channel = channelFile ? JSON.parse(readFileSync(channelFile[1], 'utf8')) : null;
	return {
		origin,
		channel,
		configDir,
		dataDir,
		stderr: () => seen,
		async stop() {
			const ended = new Promise((resolve) => child.once('exit', resolve));
			child.kill('SIGTERM');
			await ended;
			rmSync(home, { recursive: true, force: true });
		},
	};
}

export async function openBrowser(options = {}) {
	const profile = mkdtempSync(join(tmpdir(), 'wrenquill-chromium-'));
	const context = await chromium.launchPersistentContext(profile, {
		executablePath: '/usr/bin/chromium',
		headless: true,
		args: [
			'--headless',
			'--no-sandbox',
			'--disable-gpu',
			'--disable-quic',
			'--no-first-run',
			'--disable-background-networking',
			'--disable-component-update',
			'--disable-sync',
		],
		viewport: { width: 400, height: 300 },
		...options,
	});
	return {
		context,
		async close() {
			await context.close();
			rmSync(profile, { recursive: true, force: true });
		},
	};
}

/** The colour of the top-left pixel of a PNG as "#rrggbb". Whatever a row's
 * filter, the first pixel of the first row is stored as it is. */
export function firstPixel(png) {
	let at = 8;
	let colourType = 0;
	const data = [];
	while (at < png.length) {
		const length = png.readUInt32BE(at);
		const type = png.toString('ascii', at + 4, at + 8);
		const body = png.subarray(at + 8, at + 8 + length);
		if (type === 'IHDR') colourType = body[9];
		if (type === 'IDAT') data.push(body);
		at += 12 + length;
	}
	if (colourType !== 2 && colourType !== 6) throw new Error(`unexpected PNG colour type ${colourType}`);
	const pixels = inflateSync(Buffer.concat(data));
	const hex = (byte) => byte.toString(16).padStart(2, '0');
	return `#${hex(pixels[1])}${hex(pixels[2])}${hex(pixels[3])}`;
}
