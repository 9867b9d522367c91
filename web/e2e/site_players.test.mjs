// The sites' players in the VOD view, against the real program without a
// window: a YouTube-looking and a Twitch-looking VOD (added through a
// stand-in yt-dlp) play in frames whose pages are small stand-ins that the
// browser serves in place of the two player hosts. They speak each site's
// message protocol and note what they are sent; the test makes them report.
import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { artifactPath, openPage, placeYtDlp, readyProgram, until } from './program.mjs';

const STAND_IN = `#!/usr/bin/env python3
import json, sys
url = sys.argv[-1]
site = 'Youtube' if '/youtube/' in url else 'TwitchVod'
ident = 'dQw4w9WgXcQ' if site == 'Youtube' else 'v123456'
sys.stdout.write(json.dumps({'extractor_key': site, 'id': ident, 'title': site + ' harbour', 'duration': 3600, 'webpage_url': url}))
`;

// A frame page that notes every message it is sent with its own origin,
// and answers YouTube's "listening" with "onReady" and Twitch's load with "ready".
const FRAME = (site) => `<!doctype html><body style="background:#223"><script>
window.got = [];
const youtube = ${JSON.stringify(site === 'youtube')};
let ready = false;
addEventListener('message', (event) => {
	if (event.source !== parent) return;
	got.push(event.data);
	if (youtube && !ready && String(event.data).includes('"listening"')) {
		ready = true;
		parent.postMessage(JSON.stringify({ event: 'onReady', id: 1, channel: 'widget' }), '*');
	}
});
if (!youtube) parent.postMessage({ namespace: 'twitch-embed', eventName: 'ready' }, '*');
window.report = (data) => parent.postMessage(youtube ? JSON.stringify(data) : data, '*');
</script></body>`;

async function routeFrames(page) {
	await page.route('https://www.youtube-nocookie.com/**', (route) => route.fulfill({ contentType: 'text/html', body: FRAME('youtube') }));
	await page.route('https://player.twitch.tv/**', (route) => route.fulfill({ contentType: 'text/html', body: FRAME('twitch') }));
}

const frameOf = (page, host) => page.frames().find((frame) => frame.url().startsWith(host));
const sent = (frame) => frame.evaluate(() => window.got.map((data) => (typeof data === 'string' ? JSON.parse(data) : data)));
const shownTime = (page) => page.locator('button.control.time .shown').textContent();
/** The shown time in seconds. */
const shownSeconds = async (page) => (await shownTime(page)).split(':').reduce((total, part) => total * 60 + Number(part), 0);

describe('the sites players', () => {
	const held = readyProgram({ prepare: ({ dataDir }) => placeYtDlp(dataDir, STAND_IN) });

	async function open(page, link, title) {
		await page.waitForFunction(() => !document.documentElement.classList.contains('starting'));
		const added = await page.evaluate((link) => window.__wrenquillClient.api.addVod(link), link);
		await page.locator('[aria-label="Library"] .vod-row', { hasText: title }).locator('.title').click();
		await page.getByRole('button', { name: `Play ${title}` }).click();
		return added.vod.id;
	}

	it('drives YouTube through its frame, and only its frame moves the time', async () => {
		const page = await openPage(held.browser, held.program, { width: 1280, height: 800 }, { beforeLoad: routeFrames });
		await open(page, 'https://151.101.2.1/youtube/1', 'Youtube harbour');
		const element = page.locator('.stage iframe');
		await element.waitFor();
		assert.equal(await element.getAttribute('sandbox'), 'allow-scripts allow-same-origin allow-presentation');
		assert.equal(await element.getAttribute('allow'), 'autoplay; fullscreen; encrypted-media; picture-in-picture');
		assert.equal(await element.getAttribute('name'), 'wrenquill-plain');
		assert.equal(await element.getAttribute('referrerpolicy'), 'strict-origin-when-cross-origin');
		const src = new URL(await element.getAttribute('src'));
		assert.equal(src.pathname, '/embed/dQw4w9WgXcQ');
		assert.equal(src.searchParams.get('enablejsapi'), '1');
		assert.equal(src.searchParams.get('origin'), new URL(page.url()).origin);
		let frame;
		await until('the frame ready', async () => (frame = frameOf(page, 'https://www.youtube-nocookie.com')) && (await sent(frame)).some((m) => m.func === 'addEventListener'), 30_000);
		assert.ok((await sent(frame)).some((m) => m.func === 'playVideo' || m.event === 'listening'));

		// The site says it plays at 10:00; the page follows.
		await frame.evaluate(() => report({ event: 'infoDelivery', info: { currentTime: 600, playerState: 1 } }));
		await until('10:00 shown', async () => (await shownTime(page)).startsWith('10:0'));
		// The same report from the page itself, or with a time that isn't one, moves nothing.
		await page.evaluate(() => window.postMessage(JSON.stringify({ event: 'infoDelivery', info: { currentTime: 60, playerState: 1 } }), '*'));
		await frame.evaluate(() => report({ event: 'infoDelivery', info: { currentTime: -5, playerState: 1 } }));
		await page.waitForTimeout(300);
		assert.ok((await shownTime(page)).startsWith('10:0'), await shownTime(page));

		// Pausing posts pauseVideo; a seek to 40:00 posts seekTo, and late reports of 10:00 don't take it back.
		await page.keyboard.press('Space');
		await until('pauseVideo', async () => (await sent(frame)).some((m) => m.func === 'pauseVideo'));
		const bar = await page.locator('.timeline .bar').boundingBox();
		await page.mouse.click(bar.x + (bar.width * 2400) / 3600, bar.y + 30);
		await until('seekTo 40:00', async () => (await sent(frame)).some((m) => m.func === 'seekTo' && Math.abs(m.args[0] - 2400) < 3));
		for (const late of [600.2, 600.5, 600.8]) {
			await frame.evaluate((t) => report({ event: 'infoDelivery', info: { currentTime: t, playerState: 2 } }), late);
			await page.waitForTimeout(100);
			assert.ok(Math.abs((await shownSeconds(page)) - 2400) < 5, await shownTime(page));
		}
		await page.screenshot({ path: artifactPath('site-player-youtube.png') });
		await page.close();
	});

	it("asks to press play in Twitch's player when it stays Ready", async () => {
		const page = await openPage(held.browser, held.program, { width: 1280, height: 800 }, { beforeLoad: routeFrames });
		await open(page, 'https://151.101.2.1/twitch/2', 'TwitchVod harbour');
		const element = page.locator('.stage iframe');
		await element.waitFor();
		const src = new URL(await element.getAttribute('src'));
		assert.equal(src.origin, 'https://player.twitch.tv');
		assert.equal(src.searchParams.get('video'), '123456');
		assert.equal(src.searchParams.get('autoplay'), 'true');
		let frame;
		await until('the frame', async () => (frame = frameOf(page, 'https://player.twitch.tv')));
		const state = (playback, currentTime) =>
			frame.evaluate(([playback, currentTime]) => report({ namespace: 'twitch-embed-player-proxy', eventName: 'UPDATE_STATE', params: { playback, currentTime, volume: 0.5, muted: false } }), [playback, currentTime]);
		await state('Ready', 0);
		const toast = page.getByText("Press Play in Twitch's player to start it.");
		await toast.waitFor({ timeout: 20_000 });
		await page.screenshot({ path: artifactPath('site-player-twitch.png') });
		await state('Playing', 1);
		await toast.waitFor({ state: 'detached' });
		// Pause goes to Twitch's origin with its code.
		await page.keyboard.press('Space');
		await until('pause', async () => (await sent(frame)).some((m) => m.namespace === 'twitch-embed-player-proxy' && m.eventName === 2));
		await page.close();
	});
});
