// A Twitch VOD's chat downloaded by the real program from a stand-in for
// Twitch on the loopback address (the program `wrenquill_loopback_sites`).
// The first fetch is refused, so the header offers "Try again"; pressed, the
// header shows the fetch's progress and then the message count, and the
// chat column's rows fill while the pages arrive. The refused fetch's
// sentence stays readable in the header at every width. Screenshots in the
// light and the dark scheme are saved to be looked at.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { artifactPath, openBrowser, openPage, placeModel, placeYtDlp, startProgram, until } from './program.mjs';
import { startChatSites, twitchEdge, twitchVodStandIn } from './chatSites.mjs';

const sitesProgram = process.env.WRENQUILL_SITES_PROGRAM;

const STAND_IN = twitchVodStandIn('Harbour stream', 'harbourcaster');

const VIDEO = '4242';
const COMMENTS = 240;

/** A comment every 2.5 s: words, now and then an emote, a cheer or a sub notice. */
function comments() {
	const edges = [];
	for (let i = 0; i < COMMENTS; i++) {
		const author = `viewer${i % 17}`;
		let fragments = [{ text: `harbour chat ${i}`, emote: null }];
		if (i % 9 === 4) fragments = [{ text: 'look ', emote: null }, { text: 'Kappa', emote: { emoteID: '25' } }];
		if (i % 40 === 7) fragments = [{ text: `Cheer100 well played ${i}`, emote: null }];
		if (i % 60 === 30) fragments = [{ text: `${author} subscribed at Tier 1. They've subscribed for 3 months!`, emote: null }];
		edges.push(twitchEdge(`c${i}`, 1 + i * 2.5, author, fragments, { color: i % 3 ? '#1E90FF' : '#E0115F' }));
	}
	return edges;
}

/** At the window's smallest size, a narrow one and a wide one, the header's
 * cut failure sentence lies clear of the tabs and the buttons, and resting the
 * pointer on it shows the whole failure as its tooltip; each control is
 * reached by a click at its centre. Screenshots in both schemes. */
async function failureReadable(page) {
	const whole = (await page.evaluate(async () => (await window.__wrenquillClient.api.listVods())[0])).chat_error;
	assert.match(whole, /answered 403 when asked for the chat\.$/);
	const head = page.locator('header.head');
	const controls = {
		Transcript: head.getByRole('tab', { name: 'Transcript' }),
		Pane: head.getByRole('tab', { name: 'Chapters & highlights' }),
		Sentence: head.locator('.chat-status .count'),
		'Try again': head.getByRole('button', { name: 'Try again' }),
		Chat: head.getByRole('button', { name: 'Chat', exact: true }),
		Timeline: head.getByRole('button', { name: /^Timeline/ }),
	};
	for (const width of [760, 1000, 1280]) {
		await page.setViewportSize({ width, height: 800 });
		const seen = await Promise.all(
			Object.entries(controls).map(([name, control]) =>
				control.evaluate((element, name) => {
					const box = element.getBoundingClientRect();
					const hit = document.elementFromPoint(box.left + box.width / 2, box.top + box.height / 2);
					return {
						name,
						box: { left: box.left, right: box.right, top: box.top, bottom: box.bottom },
						reached: box.width > 0 && box.right <= innerWidth && element.contains(hit),
						tooltip: hit?.closest('[title]')?.title ?? null,
					};
				}, name),
			),
		);
		const apart = (a, b) => a.right <= b.left || b.right <= a.left || a.bottom <= b.top || b.bottom <= a.top;
		const report = seen.map(
			(one) =>
				`${one.name}: ${one.reached ? 'reached' : 'missed'}` +
				seen
					.filter((other) => other !== one && !apart(one.box, other.box))
					.map((other) => `, over ${other.name}`)
					.join(''),
		);
		assert.deepEqual(report, Object.keys(controls).map((name) => `${name}: reached`), `at ${width} px`);
		assert.equal(seen.find((one) => one.name === 'Sentence').tooltip, whole, `at ${width} px`);
		// Where the VOD's head is short of room, its channel's name is cut at its end, not its beginning.
		const channelStart = await page.locator('.head button.channel').evaluate((button) => {
			const name = document.createTreeWalker(button, NodeFilter.SHOW_TEXT, (node) => (node.textContent.trim() ? 1 : 3)).nextNode();
			const first = document.createRange();
			first.setStart(name, 0);
			first.setEnd(name, 1);
			return first.getBoundingClientRect().left - button.getBoundingClientRect().left;
		});
		assert.ok(channelStart >= 0, `at ${width} px the channel's first letter lies ${-channelStart} px before its button`);
		for (const scheme of ['light', 'dark']) {
			await page.emulateMedia({ colorScheme: scheme });
			await page.screenshot({ path: artifactPath(`chat-download-failed-${width}-${scheme}.png`) });
		}
		await page.emulateMedia({ colorScheme: 'light' });
	}
	await page.setViewportSize({ width: 1280, height: 800 });
}

describe('a chat download', { skip: !sitesProgram && 'WRENQUILL_SITES_PROGRAM is not set' }, () => {
	let sites;
	let program;
	let browser;
	before(async () => {
		sites = await startChatSites({ pageSize: 16 });
		sites.addTwitchVideo(VIDEO, comments());
		// Refused until the test lets the comments through.
		let refusing = true;
		sites.intercept = (request, body) =>
			refusing && body?.query?.includes('comments') ? { status: 403, body: '' } : null;
		sites.letThrough = () => (refusing = false);
		program = await startProgram({
			program: sitesProgram,
			env: { WRENQUILL_TEST_SITES_ORIGIN: sites.origin },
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
	});

	it('fetches a failed chat again when Try again is pressed, filling the rows page by page', async () => {
		const page = await openPage(browser, program, { width: 1280, height: 800 });
		await page.waitForFunction(() => !document.documentElement.classList.contains('starting'));
		const box = page.getByRole('textbox', { name: 'VOD link' });
		await box.fill(`https://151.101.2.1/videos/${VIDEO}`);
		await box.press('Enter');
		const row = page.getByRole('listbox', { name: 'Library' }).getByRole('option').filter({ hasText: 'Harbour stream' });
		await row.waitFor({ timeout: 120_000 });
		// The first VOD added opens by itself.
		await row.and(page.locator('.selected')).waitFor({ timeout: 120_000 });

		// The refused fetch: its sentence and the offer to try again.
		const status = page.locator('header.head .chat-status');
		await until('the failed chat', async () => (await status.textContent()).includes("Couldn't fetch chat"));
		assert.match(await status.textContent(), /answered 403/);
		await page.screenshot({ path: artifactPath('chat-download-failed.png') });
		await failureReadable(page);

		// Pages come slowly now: progress shows while the rows fill.
		sites.pageDelay = 700;
		sites.letThrough();
		await status.getByRole('button', { name: 'Try again' }).click();
		await until('the progress in the header', async () => /\d+%/.test(await status.textContent()), 60_000);
		const messages = page.locator('.chat-cell .message');
		const seen = [];
		await until(
			'rows filling while pages arrive',
			async () => {
				const text = await status.textContent();
				if (!/\d+%/.test(text)) return seen.length >= 2;
				const count = await messages.count();
				if (count > 0 && !seen.includes(count)) seen.push(count);
				return seen.length >= 2;
			},
			120_000,
		);
		assert.ok(seen.length >= 2, 'the column showed more messages as pages came');
		await page.screenshot({ path: artifactPath('chat-download-progress-light.png') });
		await page.emulateMedia({ colorScheme: 'dark' });
		await page.screenshot({ path: artifactPath('chat-download-progress-dark.png') });
		await page.emulateMedia({ colorScheme: 'light' });

		// Done: the header counts every message, and the column holds them.
		await until('the message count', async () => (await status.textContent()).includes(`${COMMENTS} messages`), 120_000);
		assert.equal(await status.getByRole('button', { name: 'Try again' }).count(), 0);
		const vod = await page.evaluate(async () => (await window.__wrenquillClient.api.listVods())[0]);
		assert.equal(vod.chat, 'done');
		assert.equal(vod.chat_error, null);
		await until('the first row of chat', async () => (await messages.count()) > 0);
		await page.screenshot({ path: artifactPath('chat-download-done-light.png') });
		await page.emulateMedia({ colorScheme: 'dark' });
		await page.screenshot({ path: artifactPath('chat-download-done-dark.png') });
	});
});
