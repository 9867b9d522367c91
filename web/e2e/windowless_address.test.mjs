// The program without a window, used from a browser with nothing but the
// address it prints: the page takes its channel and one-time token from the
// address's fragment, clears them from the address bar, keeps the channel
// for its tab (a reload still works), and the address can't be used twice.
// Screenshots of the page and of a second tab refused.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { artifactPath, openBrowser, placeModel, startProgram } from './program.mjs';

describe('a window-less run opened in a browser from its printed address', () => {
	const held = { program: null, browser: null };
	before(async () => {
		held.program = await startProgram({ prepare: ({ dataDir }) => placeModel(dataDir) });
		held.browser = await openBrowser({ colorScheme: 'light', viewport: { width: 1000, height: 640 } });
	});
	after(async () => {
		await held.browser?.close();
		await held.program?.stop();
	});

	it('works with the printed address alone, once', async () => {
		const printed = held.program.stderr().match(/serving its page at (\S+)/)?.[1];
		assert.ok(printed, 'the program prints its page address');
		const address = new URL(printed);
		assert.equal(address.origin, held.program.origin);
		const fragment = new URLSearchParams(address.hash.slice(1));
		assert.equal(fragment.get('channel'), held.program.channel.channel);
		assert.match(fragment.get('token'), /^[0-9a-f]{64}$/);
		// The secret itself is never printed.
		assert.ok(!held.program.stderr().includes(held.program.channel.secret));

		const page = await held.browser.context.newPage();
		await page.goto(printed, { waitUntil: 'load' });
		const empty = page.getByText('No VODs yet. Paste a link above to add one.');
		await empty.waitFor();
		assert.equal(page.url(), `${held.program.origin}/`);
		await page.screenshot({ path: artifactPath('windowless-address.png') });

		// The tab keeps its channel through a reload.
		await page.reload({ waitUntil: 'load' });
		await empty.waitFor();

		// The address's token is spent: a second tab is told so.
		const second = await held.browser.context.newPage();
		await second.goto(printed, { waitUntil: 'load' });
		const refused = second.getByRole('alert');
		await refused.waitFor();
		assert.equal(await refused.textContent(), "This page's address was used already: start Wrenquill again for a new one.");
		assert.equal(second.url(), `${held.program.origin}/`);
		await second.screenshot({ path: artifactPath('windowless-address-used.png') });
	});
});
