// The transcript header's timeline layers menu against the real program
// without a window: a Twitch VOD is added through a stand-in yt-dlp, the
// menu starts from the program's default layers, and the choices made in it
// (an event kind, a layer shown, a term, a new layer, a mark source) reach
// layers.json and come back after a reload of the page.
import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { artifactPath, openPage, placeYtDlp, readyProgram, until } from './program.mjs';

const STAND_IN = `#!/usr/bin/env python3
import json, sys
url = sys.argv[-1]
sys.stdout.write(json.dumps({
    'extractor_key': 'TwitchVod', 'id': 'v' + url.rstrip('/').split('/')[-1], 'title': 'Harbour stream',
    'duration': 3600, 'webpage_url': url, 'uploader': 'Alice', 'uploader_id': 'alice'
}))
`;

describe('the timeline layers menu', () => {
	const held = readyProgram({ prepare: ({ dataDir }) => placeYtDlp(dataDir, STAND_IN) });

	it('keeps the choices made in it in layers.json through a reload', async () => {
		const { program, browser } = held;
		const page = await openPage(browser, program, { width: 1280, height: 800 });
		await page.waitForFunction(() => !document.documentElement.classList.contains('starting'));
		const box = page.getByRole('textbox', { name: 'VOD link' });
		await box.fill('https://151.101.2.1/videos/5001');
		await box.press('Enter');
		const list = page.getByRole('listbox', { name: 'Library' });
		await list.locator('.selected').filter({ hasText: 'Harbour stream' }).waitFor({ timeout: 120_000 });

		const head = page.locator('header.head');
		const timeline = head.getByRole('button', { name: 'Timeline' });
		await timeline.click();
		const menu = page.getByRole('dialog', { name: 'Timeline layers' });
		// The program's default layers, the first one shown.
		const laughter = menu.getByRole('region', { name: 'Laughter' });
		await laughter.waitFor();
		assert.deepEqual(await menu.getByRole('textbox', { name: 'Layer name' }).evaluateAll((f) => f.map((n) => n.value)), [
			'Laughter',
			'Hype',
			'Clip it',
		]);
		assert.equal(await laughter.getByRole('button', { name: 'Hide from the timeline' }).getAttribute('aria-pressed'), 'true');
		// The event toggles are named as Twitch names them.
		const events = menu.getByRole('group', { name: 'Events' });
		assert.deepEqual(
			(await events.getByRole('button').allTextContents()).map((text) => text.replace(/\s+/g, ' ').trim()),
			['Subs 0', 'Gifts 0', 'Bits 0'],
		);

		// Choices: subs on, Hype shown with a new term, a new layer for Alice only, imported marks hidden.
		await events.getByRole('button', { name: /Subs/ }).click();
		const hype = menu.getByRole('region', { name: 'Hype' });
		await hype.getByRole('button', { name: 'Show on the timeline' }).click();
		const field = hype.getByRole('textbox', { name: 'Add a term to Hype' });
		await field.pressSequentially('harbour,', { delay: 10 });
		await field.pressSequentially('HARBOUR', { delay: 10 });
		await field.press('Enter');
		assert.equal(await hype.getByRole('button', { name: 'Remove harbour' }).count(), 1);
		await menu.getByRole('button', { name: 'Add a layer' }).click();
		const added = menu.getByRole('region', { name: 'New layer' });
		await added.getByRole('button', { name: /make it Alice's only/ }).click();
		await menu.getByRole('group', { name: 'Marks' }).getByRole('button', { name: 'Imported marks' }).click();
		assert.equal(await timeline.locator('.dot').count(), 1 + 3, 'the events dot and one per layer shown');
		await page.screenshot({ path: artifactPath('layers-menu-light.png') });
		await page.emulateMedia({ colorScheme: 'dark' });
		await page.screenshot({ path: artifactPath('layers-menu-dark.png') });
		await page.emulateMedia({ colorScheme: 'light' });

		// One write after the last change.
		const file = join(program.configDir, 'layers.json');
		const saved = await until('layers.json to hold the choices', () => {
			try {
				const timeline = JSON.parse(readFileSync(file, 'utf8'));
				return timeline.layers.length === 4 && timeline.marks.imported === false ? timeline : null;
			} catch {
				return null;
			}
		});
		assert.deepEqual(saved.events, ['sub']);
		assert.deepEqual(saved.marks, { user: true, imported: false });
		const byName = Object.fromEntries(saved.layers.map((layer) => [layer.name, layer]));
		assert.equal(byName.Hype.visible, true);
		assert.deepEqual(byName.Hype.terms.at(-1), { text: 'harbour', emote: null });
		assert.equal(byName.Hype.terms.filter((term) => term.text.toLowerCase() === 'harbour').length, 1);
		assert.deepEqual(byName['New layer'].channel, { platform: 'twitch', channel: 'Alice' });
		assert.equal(byName['New layer'].visible, true);
		assert.match(byName['New layer'].id, /^[0-9a-f-]{36}$/);

		// After a reload the menu shows what the file holds.
		await page.reload({ waitUntil: 'load' });
		await page.waitForFunction(() => !document.documentElement.classList.contains('starting'));
		// The page comes back on the same VOD.
		await head.getByRole('button', { name: 'Timeline' }).click();
		const again = page.getByRole('dialog', { name: 'Timeline layers' });
		await again.getByRole('region', { name: 'New layer' }).waitFor();
		assert.equal(
			await again.getByRole('group', { name: 'Events' }).getByRole('button', { name: /Subs/ }).getAttribute('aria-pressed'),
			'true',
		);
		const hypeAgain = again.getByRole('region', { name: 'Hype' });
		assert.equal(await hypeAgain.getByRole('button', { name: 'Hide from the timeline' }).getAttribute('aria-pressed'), 'true');
		assert.equal(await hypeAgain.getByRole('button', { name: 'Remove harbour' }).count(), 1);
		assert.equal(
			await again.getByRole('group', { name: 'Marks' }).getByRole('button', { name: 'Imported marks' }).getAttribute('aria-pressed'),
			'false',
		);
		assert.match(await again.getByRole('button', { name: /make it every channel's/ }).textContent(), /Only Alice's VODs/);

		await page.keyboard.press('Escape');

		// Chat stored for the VOD: Hype's term matches twelve messages, which
		// the menu counts and the chat column tints in Hype's colour.
		const id = (await page.evaluate(() => window.__wrenquillClient.api.listVods()))[0].id;
		const folder = mkdtempSync(join(tmpdir(), 'wrenquill-layers-'));
		const said = (time, author, text) => ({ time, author, parts: [{ type: 'text', text }] });
		const messages = Array.from({ length: 12 }, (_, i) => said(2 + i, `viewer${i}`, `the harbour lights ${i}`));
		messages.push(said(20, 'quiet', 'nothing to see'));
		writeFileSync(join(folder, 'chat.json'), JSON.stringify(messages));
		execFileSync(process.env.WRENQUILL_STORE_CHAT, [program.configDir, String(id), join(folder, 'chat.json')]);
		rmSync(folder, { recursive: true, force: true });
		await page.reload({ waitUntil: 'load' });
		await page.waitForFunction(() => !document.documentElement.classList.contains('starting'));
		await until('the first tinted messages', async () => (await page.locator('.message.highlighted').count()) === 8);
		await page.getByRole('button', { name: '5 more' }).click();
		await until('the tinted messages', async () => (await page.locator('.message.highlighted').count()) === 12);
		assert.equal(await page.locator('.message:not(.highlighted)').count(), 1);
		await head.getByRole('button', { name: 'Timeline' }).click();
		const counted = page.getByRole('dialog', { name: 'Timeline layers' }).getByRole('region', { name: 'Hype' });
		await until('the count', async () => (await counted.locator('.count').textContent().catch(() => '')) === '12');
		await page.screenshot({ path: artifactPath('layers-menu-matches.png') });
	});
});
