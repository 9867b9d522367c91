// Emotes in the chat column: a Twitch VOD's chat downloaded by the real
// program from a stand-in for Twitch, with 7TV's word emotes of its channel,
// and the pictures served by a stand-in for the emote image hosts (HTTPS on
// the loopback address; the program `wrenquill_loopback_sites` trusts its
// certificate). The column shows the Twitch emote's picture, a word emote
// with an overlay drawn over it, a sub's badge, and the name of an emote
// whose host isn't an image host; the page asks for each address once
// however often it is drawn. Screenshots in the light and the dark scheme
// are saved to be looked at.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { artifactPath, openBrowser, openPage, placeModel, placeYtDlp, startProgram, until } from './program.mjs';
import { startChatSites, startPictureHost, twitchEdge, twitchVodStandIn } from './chatSites.mjs';

const sitesProgram = process.env.WRENQUILL_SITES_PROGRAM;

const STAND_IN = twitchVodStandIn('Emote stream', 'emotecaster');

const VIDEO = '4343';
const OWNER = '700';

/** A picture made by FFmpeg from a lavfi source. */
function picture(folder, name, args) {
	const path = join(folder, name);
	execFileSync('ffmpeg', ['-v', 'error', '-y', '-f', 'lavfi', ...args, path]);
	return readFileSync(path);
}

/** The chat: a Twitch emote, word emotes with an overlay, a sub, an emote
 * on a host that isn't listed, then a crowd repeating them. */
function comments() {
	const words = (text) => [{ text, emote: null }];
	const kappa = [{ text: 'look ', emote: null }, { text: 'Kappa', emote: { emoteID: '25' } }];
	const edges = [
		twitchEdge('c0', 1, 'kappafan', kappa),
		twitchEdge('c1', 2, 'partygoer', words('catJAM HatParty what a party'), { color: '#E0115F' }),
		twitchEdge('c2', 3, 'loyal', words("loyal subscribed at Tier 1. They've subscribed for 3 months!")),
		twitchEdge('c3', 4, 'wanderer', words('where is Elsewhere from')),
	];
	for (let i = 0; i < 60; i++)
		edges.push(twitchEdge(`r${i}`, 5 + i * 8, `crowd${i % 7}`, i % 2 ? words(`catJAM HatParty ${i}`) : [...kappa, { text: ` catJAM ${i}`, emote: null }]));
	return edges;
}

describe('emotes in the chat column', { skip: !sitesProgram && 'WRENQUILL_SITES_PROGRAM is not set' }, () => {
	let sites;
	let pictures;
	let program;
	let browser;
	let folder;
	before(async () => {
		folder = mkdtempSync(join(tmpdir(), 'wrenquill-emotes-'));
		pictures = await startPictureHost();
		pictures.add('/twitch-emotes/emoticons/v2/25/default/dark/1.0', picture(folder, 'kappa.png', ['-i', 'color=c=0x3b82f6:s=28x28', '-frames:v', '1']));
		pictures.add('/7tv-emotes/cat/1x.webp', picture(folder, 'cat.png', ['-i', 'color=c=orange:s=28x28', '-frames:v', '1']));
		// An animated hat on a clear background: a band at the top that changes colour.
		pictures.add(
			'/7tv-emotes/hat/1x.webp',
			picture(folder, 'hat.gif', [
				'-i',
				"color=c=red:s=28x28:r=4:d=1,format=rgba,geq=r=255:g='if(lt(T,0.5),0,220)':b=0:a='if(lt(Y,9)*gt(X,5)*lt(X,22),255,0)',split[a][b];[a]palettegen=reserve_transparent=1[p];[b][p]paletteuse=alpha_threshold=128",
				'-loop',
				'0',
			]),
		);
		sites = await startChatSites();
		sites.addTwitchVideo(VIDEO, comments());
		sites.addTwitchOwner(VIDEO, OWNER);
		const host = pictures.origin.slice('https:'.length);
		const seventv = (name, id, flags = 0, on = `${host}/7tv-emotes/${id}`) => ({ name, flags, data: { host: { url: on } } });
		sites.addAnswer(`/7tv/v3/users/twitch/${OWNER}`, {
			emote_set: { emotes: [seventv('catJAM', 'cat'), seventv('HatParty', 'hat', 1), seventv('Elsewhere', 'e', 0, '//unlisted.example/emote/e')] },
		});
		sites.addAnswer('/7tv/v3/emote-sets/global', { emotes: [] });
		program = await startProgram({
			program: sitesProgram,
			env: {
				WRENQUILL_TEST_SITES_ORIGIN: sites.origin,
				WRENQUILL_TEST_SITES_PICTURES: pictures.origin,
				WRENQUILL_TEST_SITES_CA: pictures.caFile,
			},
			prepare: ({ dataDir }) => {
				placeModel(dataDir);
				placeYtDlp(dataDir, STAND_IN);
			},
		});
		browser = await openBrowser({ colorScheme: 'light' });
	});
	after(async () => {
		await browser?.close();
		await program?.stop();
		await sites?.close();
		await pictures?.close();
		if (folder) rmSync(folder, { recursive: true, force: true });
	});

	it('draws emote pictures and word emotes, asking for each address once', async () => {
		// Every `emote` call the page makes is counted.
		const page = await openPage(browser, program, { width: 1280, height: 800 }, {
			beforeLoad: (page) =>
				page.addInitScript(() => {
					let client;
					window.__emoteCalls = [];
					Object.defineProperty(window, '__wrenquillClient', {
						configurable: true,
						get: () => client,
						set: (value) => {
							const emote = value.api.emote;
							value.api.emote = (url) => (window.__emoteCalls.push(url), emote(url));
							client = value;
						},
					});
				}),
		});
		await page.waitForFunction(() => !document.documentElement.classList.contains('starting'));
		await page.evaluate(async () => {
			const api = window.__wrenquillClient.api;
			const settings = await api.getSettings();
			settings.emote_providers = [
				{ id: '7tv', on: true },
				{ id: 'bttv', on: false },
				{ id: 'ffz', on: false },
			];
			await api.setSettings(settings);
		});
		// The page reads the settings afresh.
		await page.reload();
		await page.waitForFunction(() => window.__wrenquillClient !== undefined && !document.documentElement.classList.contains('starting'));
		const box = page.getByRole('textbox', { name: 'VOD link' });
		await box.fill(`https://151.101.2.1/videos/${VIDEO}`);
		await box.press('Enter');
		const row = page.getByRole('listbox', { name: 'Library' }).getByRole('option').filter({ hasText: 'Emote stream' });
		await row.and(page.locator('.selected')).waitFor({ timeout: 120_000 });
		const status = page.locator('header.head .chat-status');
		await until('the downloaded chat', async () => (await status.textContent()).includes('64 messages'), 120_000);

		const cell = page.locator('.chat-cell').filter({ has: page.locator('.message') }).first();
		// The Twitch emote's picture.
		const kappa = cell.locator('.message', { hasText: 'kappafan' }).locator('img[alt="Kappa"]');
		await kappa.waitFor({ timeout: 60_000 });
		// catJAM with HatParty laid over it, and no space between them.
		const party = cell.locator('.message', { hasText: 'partygoer' });
		const stack = party.locator('.emote-stack');
		await stack.locator('img[alt="catJAM"]').waitFor({ timeout: 60_000 });
		await stack.locator('.overlay img[alt="HatParty"]').waitFor({ timeout: 60_000 });
		const [base, hat] = await Promise.all([stack.locator('img[alt="catJAM"]').boundingBox(), stack.locator('.overlay img').boundingBox()]);
		assert.ok(Math.abs(base.x + base.width / 2 - (hat.x + hat.width / 2)) < 1.5, 'the hat is centred over catJAM');
		assert.match(await party.textContent(), /partygoer\s*what a party/);
		// The sub's badge, and the name of an emote whose host isn't listed.
		assert.equal(await cell.locator('.message', { hasText: 'loyal' }).locator('.badge').textContent(), 'Sub');
		const elsewhere = cell.locator('.message', { hasText: 'wanderer' });
		await until('the refused emote', async () => (await page.evaluate(() => window.__emoteCalls.some((url) => url.includes('unlisted.example')))));
		await page.waitForTimeout(300);
		assert.equal(await elsewhere.locator('img').count(), 0);
		assert.equal(await elsewhere.locator('.emote-name').textContent(), 'Elsewhere');
		const loaded = await kappa.evaluate((img) => img.complete && img.naturalWidth === 28);
		assert.ok(loaded, 'the picture decoded');
		await page.screenshot({ path: artifactPath('chat-emotes-light.png') });
		await page.emulateMedia({ colorScheme: 'dark' });
		await page.screenshot({ path: artifactPath('chat-emotes-dark.png') });
		await page.emulateMedia({ colorScheme: 'light' });

		// Every message opened and scrolled through: still one call per address.
		const more = page.locator('.chat-cell button.more:not([disabled])');
		await until('every row opened', async () => {
			if (await more.count()) await more.first().click();
			return (await page.locator('.chat-cell button.more').count()) === 0;
		});
		const scroller = page.locator('#transcript');
		const height = await scroller.evaluate((element) => element.scrollHeight);
		for (let top = 0; top <= height; top += 300) {
			await scroller.evaluate((element, top) => (element.scrollTop = top), top);
			await page.waitForTimeout(50);
		}
		assert.equal(await page.locator('.chat-cell img[alt="catJAM"]').count() > 8, true);
		const calls = await page.evaluate(() => window.__emoteCalls);
		assert.deepEqual([...new Set(calls)].sort(), calls.slice().sort(), 'no address asked twice');
		assert.equal(calls.length, 4);
		// The program fetched each listed picture once.
		for (const path of ['/twitch-emotes/emoticons/v2/25/default/dark/1.0', '/7tv-emotes/cat/1x.webp', '/7tv-emotes/hat/1x.webp'])
			assert.equal(pictures.requests.filter((asked) => asked === path).length, 1, path);
	});
});
