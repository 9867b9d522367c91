// Wrenquillings and streamer cards against the real program without a
// window and a stand-in file host on the loopback address (the program's
// WRENQUILL_ANNOTATIONS_URL, the page's WRENQUILL_AVATAR_URL) that logs every
// request: offers after adding a VOD under each choice, the gift while asking
// is turned off, the library check's toast, using a Wrenquilling on a VOD
// that plays in the page, and streamer cards from the host, a hostile one
// among them, opened from the pane, the transcript's speaker heads and its
// cast list, and one whose link to the person's own stream opens that VOD of
// the library at the same moment. The tests run in order on one program.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { CAST, annotatedLibrary, harbourFile, placeLibrary, tomoFile } from './annotatedLibrary.mjs';
import { annotationsFilter, plainPng, startAnnotationsHost } from './annotationsHost.mjs';
import { twitchVodStandIn } from './chatSites.mjs';
import { artifactPath, openBrowser, openPage, placeModel, placeYtDlp, startProgram, until } from './program.mjs';

const offerDialog = (page) => page.getByRole('dialog', { name: 'Wrenquilling found' });
const toast = (page, text) => page.locator('.toast', { hasText: text });
const vodRow = (page, title) => page.locator('[aria-label="Library"] .vod-row', { hasText: title });
const pane = (page) => page.locator('aside.annotations-pane');
const paneButton = (page, name) =>
	pane(page).locator('.pane-row', { has: page.locator('.name', { hasText: new RegExp(`^${name}$`) }) }).locator('button.main');

/** A small annotations file for the Twitch VOD `id`, named with the id the
 * library keeps ("v" and the number), as the host's files must be. */
function addedFile(id) {
	return {
		format: 'wrenquill-annotations',
		version: 1,
		source: { platform: 'twitch', id: `v${id}`, title: `Added ${id}`, duration: 600 },
		transcript: { segments: [{ start: 1, end: 3, text: `words of ${id}` }] },
		chapters: [{ start: 0, title: `Start of ${id}` }],
		highlights: [],
		cast: [],
		activity: [],
	};
}

/** Harbour night as the host has it now: a transcript, new chapters and a
 * highlight with two people that have streamer cards. */
function harbourOnHost() {
	const file = harbourFile();
	return {
		...file,
		transcript: {
			segments: [
				{ start: 2, end: 6, text: 'Lanterns swing over the harbour', speaker: 'Caster' },
				{ start: 33, end: 36, text: 'The tide is turning now', speaker: 'Tomo' },
			],
		},
		chapters: [
			{ start: 0, title: 'Lanterns' },
			{ start: 30, title: 'Tide' },
		],
		highlights: [{ start: 32, end: 38, title: 'Tide turns', kind: 'clutch', why: 'They called it', cast: ['Caster', 'Tomo'] }],
	};
}

/** The settings as the program last wrote them ({} before the first write). */
function savedSettings(program) {
	const path = join(program.configDir, 'settings.json');
	return existsSync(path) ? JSON.parse(readFileSync(path, 'utf8')) : {};
}

describe('Wrenquillings and streamer cards from the file host', () => {
	let host;
	let program;
	let browser;
	let folder;
	let page;
	before(async () => {
		host = await startAnnotationsHost();
		folder = mkdtempSync(join(tmpdir(), 'wrenquill-offers-'));
		const library = annotatedLibrary(folder, [harbourFile(), tomoFile()], { siteVideo: true });
		for (const id of ['5001', '5002', '5003']) host.put(`/annotations/twitch/v${id}.json`, addedFile(id), { etag: `"${id}-a"` });
		host.put('/annotations/twitch/1111.json', harbourOnHost(), { etag: '"harbour-2"' });
		program = await startProgram({
			env: { WRENQUILL_ANNOTATIONS_URL: host.origin, WRENQUILL_AVATAR_URL: host.origin },
			prepare: (dirs) => {
				placeLibrary(library, dirs);
				placeModel(dirs.dataDir);
				placeYtDlp(dirs.dataDir, twitchVodStandIn('Added', 'addedcaster'));
			},
		});
		browser = await openBrowser({ colorScheme: 'light' });
		page = await openPage(browser, program, { width: 1600, height: 900 });
		// Counts every offer dialog that ever opens, so that one shown and
		// closed between two looks is still seen.
		await page.evaluate(() => {
			window.__offers = 0;
			new MutationObserver(() => {
				const open = !!document.querySelector('[role="dialog"][aria-label="Wrenquilling found"]');
				if (open && !window.__offerOpen) window.__offers++;
				window.__offerOpen = open;
			}).observe(document.body, { childList: true, subtree: true });
		});
		await vodRow(page, 'Harbour night').waitFor();
	});
	after(async () => {
		await browser?.close();
		await program?.stop();
		await host?.close();
		rmSync(folder, { recursive: true, force: true });
	});

	async function addVod(number) {
		const box = page.getByRole('textbox', { name: 'VOD link' });
		await box.fill(`https://151.101.2.1/videos/${number}`);
		await box.press('Enter');
		await vodRow(page, `Added ${number}`).waitFor({ timeout: 120_000 });
	}
	/** Does `change` in the settings' Privacy section, then closes the dialog. */
	async function inPrivacy(change) {
		await page.getByRole('button', { name: 'Settings' }).click();
		const settings = page.getByRole('dialog', { name: 'Settings' });
		await settings.getByRole('button', { name: 'Privacy', exact: true }).click();
		await change(settings);
		await page.keyboard.press('Escape');
		await settings.waitFor({ state: 'detached' });
	}
	const offersSeen = () => page.evaluate(() => window.__offers);

	it('offers a Wrenquilling after an add as the choice says: ask, never, always', async () => {
		// Ask (no choice yet): the dialog, with what was sent and the check box.
		await addVod('5001');
		await offerDialog(page).waitFor();
		const dialog = offerDialog(page);
		assert.equal(await dialog.locator('.title').innerText(), 'Added 5001');
		assert.match(await dialog.innerText(), /A Wrenquilling is available for this VOD: a transcript, chapters and highlights\./);
		assert.match(await dialog.innerText(), /To find it, Wrenquill sent only the VOD's site and id\./);
		assert.deepEqual(host.seen(/5001/), ['HEAD /annotations/twitch/v5001.json']);
		await dialog.getByRole('checkbox', { name: "Don't ask again" }).check();
		await dialog.getByText('You can change this in Settings › Privacy.').waitFor();
		await page.screenshot({ path: artifactPath('annotations-offer-light.png') });
		// Escape declines, and the box makes it "never".
		await page.keyboard.press('Escape');
		await offerDialog(page).waitFor({ state: 'detached' });
		await until('"never" stored', () => savedSettings(program).use_wrenquilling === 'never', 30_000);
		assert.equal(await offersSeen(), 1);

		// Never: the host is still asked (the gift shows), but nothing is offered.
		await addVod('5002');
		await vodRow(page, 'Added 5002').locator('button.gift').waitFor();
		assert.deepEqual(host.seen(/5002/), ['HEAD /annotations/twitch/v5002.json']);

		// Always: the file is fetched and used with a toast, no dialog.
		await inPrivacy((settings) => settings.getByRole('radio', { name: 'Use it', exact: true }).click());
		await until('"always" stored', () => savedSettings(program).use_wrenquilling === 'always', 30_000);
		await addVod('5003');
		await toast(page, 'Found a Wrenquilling for “Added 5003”, and used it.').waitFor();
		assert.deepEqual(host.seen(/5003/), ['HEAD /annotations/twitch/v5003.json', 'GET /annotations/twitch/v5003.json']);
		assert.equal(await offersSeen(), 1);
		// Nothing else was fetched: the never VOD's file stayed on the host.
		assert.deepEqual(host.seen(/^GET \/annotations\/twitch\/v500[12]/), []);
	});

	it('offers what was found before, without asking the host, when asking is turned off', async () => {
		await inPrivacy((settings) => settings.getByRole('checkbox', { name: 'Enable Wrenquilling annotations for VODs' }).uncheck());
		await until('asking off', () => savedSettings(program).ask_for_annotations === false, 30_000);

		const from = host.requests.length;
		await vodRow(page, 'Added 5002').locator('button.gift').click();
		const dialog = offerDialog(page);
		await dialog.waitFor();
		await dialog.getByText("Wrenquill didn't ask the file host again: that's turned off in Settings › Privacy.").waitFor();
		// A gift is no add: no check box, no word of what was sent.
		assert.equal(await dialog.getByRole('checkbox').count(), 0);
		assert.doesNotMatch(await dialog.innerText(), /sent only/);
		assert.deepEqual(host.requests.slice(from), []);
		await dialog.getByRole('button', { name: 'Not now' }).click();
		await dialog.waitFor({ state: 'detached' });
		assert.equal(savedSettings(program).use_wrenquilling, 'always');

		// The row menu's check says it is turned off, and asks nobody either.
		await vodRow(page, 'Added 5002').click({ button: 'right', position: { x: 100, y: 10 } });
		await page.getByRole('menu', { name: 'VOD menu' }).getByRole('menuitem', { name: 'Check all VODs for Wrenquillings' }).click();
		await toast(page, 'Wrenquilling is turned off in Settings › Privacy.').waitFor();
		assert.deepEqual(host.requests.slice(from), []);
	});

	it('checks the whole library through the filter and counts what it found', async () => {
		await inPrivacy((settings) => settings.getByRole('checkbox', { name: 'Enable Wrenquilling annotations for VODs' }).check());
		await until('asking on', () => savedSettings(program).ask_for_annotations === true, 30_000);

		// The filter holds every Twitch VOD of the library but not the used
		// version of 5003, whose file changed since.
		host.put('/annotations/filter.bin', annotationsFilter(['twitch:v5001', 'twitch:v5002', 'twitch:v5003', 'twitch:1111', 'twitch:2222']), {
			etag: '"filter-1"',
			type: 'application/octet-stream',
		});
		host.put('/annotations/twitch/v5003.json', addedFile('5003'), { etag: '"5003-b"' });
		const from = host.requests.length;
		await vodRow(page, 'Harbour night').click({ button: 'right', position: { x: 100, y: 10 } });
		await page.getByRole('menu', { name: 'VOD menu' }).getByRole('menuitem', { name: 'Check all VODs for Wrenquillings' }).click();
		await toast(page, 'Found Wrenquillings for 3 VODs and a newer Wrenquilling for 1 VOD: use the gift button in the library.').waitFor();
		// 5001 and 5002 were found at their adds and aren't asked about again;
		// the others are looked up.
		assert.deepEqual(host.requests.slice(from).sort(), [
			'GET /annotations/filter.bin',
			'HEAD /annotations/twitch/1111.json',
			'HEAD /annotations/twitch/2222.json',
			'HEAD /annotations/twitch/v5003.json',
		]);
		await vodRow(page, 'Added 5003').locator('button.gift[aria-label="A newer Wrenquilling is available for this VOD"]').waitFor();
		await vodRow(page, 'Harbour night').locator('button.gift').waitFor();
	});

	it('uses a Wrenquilling: the transcript is the file’s and the pane lights as the video plays', async () => {
		await vodRow(page, 'Harbour night').locator('.title').click();
		await pane(page).waitFor();
		await vodRow(page, 'Harbour night').locator('button.gift').click();
		const dialog = offerDialog(page);
		await dialog.waitFor();
		assert.equal(await dialog.getByRole('button', { name: 'Use' }).evaluate((button) => button === document.activeElement), true);
		await page.emulateMedia({ colorScheme: 'dark' });
		await page.screenshot({ path: artifactPath('annotations-offer-dark.png') });
		await page.emulateMedia({ colorScheme: 'light' });
		await dialog.getByRole('button', { name: 'Use' }).click();
		await toast(page, '“Harbour night” has its Wrenquilling now.').waitFor();
		await dialog.waitFor({ state: 'detached' });

		// The file's words and chapters replace what the VOD had.
		await page.getByText('Lanterns swing over the harbour').waitFor();
		await paneButton(page, 'Tide turns').waitFor();
		assert.deepEqual(await pane(page).locator('.pane-row .name').allInnerTexts(), ['Lanterns', 'Tide', 'Tide turns']);
		assert.match(await pane(page).locator('h2').innerText(), /Chapters\s*2\s*·\s*Highlights\s*1/);

		// Lines of the transcript move the playhead: into the first chapter,
		// then into the second and the highlight there.
		await page.getByText('Lanterns swing over the harbour').click();
		await until('Lanterns lit', () => paneButton(page, 'Lanterns').evaluate((b) => b.getAttribute('aria-current') === 'true'), 30_000);
		assert.equal(await paneButton(page, 'Tide turns').getAttribute('aria-current'), null);
		await page.getByText('The tide is turning now').click();
		await until('Tide lit', () => paneButton(page, 'Tide').evaluate((b) => b.getAttribute('aria-current') === 'true'), 30_000);
		await until('Tide turns lit', () => paneButton(page, 'Tide turns').evaluate((b) => b.getAttribute('aria-current') === 'true'), 30_000);
		assert.equal(await paneButton(page, 'Lanterns').getAttribute('aria-current'), null);
		await page.screenshot({ path: artifactPath('annotations-used-light.png') });
	});

	it('shows a hostile card as text, skips its unsafe links and asks nothing for an invalid id', async () => {
		host.put('/avatar/twitch/caster', plainPng(64, '#2f7de1'), { type: 'image/png' });
		host.put('/streamers.json', {
			format: 'wrenquill-streamers',
			version: 1,
			accounts: { 'twitch/tomo_kai': 'tomo', 'twitch/caster': '../caster' },
		});
		host.put('/streamers/tomo.json', {
			format: 'wrenquill-streamer',
			version: 1,
			id: 'tomo',
			name: '<img src=x onerror="window.__owned=1">Tomo',
			aliases: ['<b>T</b>'],
			channels: [{ platform: 'twitch', login: 'tomo_kai' }, { platform: 'twitch', login: 'javascript:alert(1)' }],
			socials: [
				{ url: 'javascript:window.__owned=2', label: 'Click me' },
				{ url: 'http://plain.example/tomo', label: 'Plain' },
				{ url: 'https://tomo.example/', label: '<i>Site</i>' },
			],
			contexts: { nopixel: { characters: [{ name: '<script>x</script>', wiki: 'javascript:void(0)' }] } },
		});

		const highlight = pane(page).locator('.pane-row', { has: page.locator('.name', { hasText: 'Tide turns' }) });
		await highlight.getByRole('button', { name: 'Show what “Tide turns” is' }).click();
		const from = host.requests.length;
		await highlight.locator('button.chip', { hasText: 'Tomo' }).click();
		const card = page.locator('.card[data-settled="true"]');
		await card.waitFor();
		assert.equal(await card.getAttribute('data-card'), 'tomo');
		assert.equal(await card.locator('.name').innerText(), '<img src=x onerror="window.__owned=1">Tomo');
		assert.equal(await card.locator('.also').innerText(), 'also <b>T</b>');
		assert.equal(await card.locator('img:not(.picture img), b:not(.name), i, script').count(), 0);
		const links = await card.locator('a').evaluateAll((all) => all.map((a) => [a.textContent.trim(), a.getAttribute('href') ?? '']));
		assert.ok(links.every(([, href]) => !/^\s*javascript:/i.test(href)), JSON.stringify(links));
		assert.ok(links.some(([text]) => text.startsWith('<i>Site</i>')), JSON.stringify(links));
		assert.ok(!links.some(([text]) => /Click me|Plain|alert/.test(text)), JSON.stringify(links));
		assert.equal(await card.getByText('<script>x</script>').count(), 1);
		assert.equal(await card.locator('a', { hasText: '<script>' }).count(), 0);
		assert.equal(await page.evaluate(() => window.__owned ?? null), null);
		await page.screenshot({ path: artifactPath('streamer-card-hostile.png') });
		assert.deepEqual(host.requests.slice(from).filter((line) => !line.includes('/avatar/')), ['GET /streamers.json', 'GET /streamers/tomo.json']);
		await page.keyboard.press('Escape');
		await card.waitFor({ state: 'detached' });

		// The index names an invalid id for Caster: no card is asked for, and the
		// card shows what the pane handed over, with the picture from the
		// avatar host.
		const before = host.requests.length;
		await highlight.locator('button.chip', { hasText: 'Caster' }).click();
		await card.waitFor();
		assert.equal(await card.locator('.name').innerText(), CAST[0].name);
		await until('the picture', () => card.locator('img').evaluate((img) => img.complete && img.naturalWidth === 64), 30_000);
		assert.deepEqual(host.requests.slice(before).filter((line) => !line.startsWith('GET /avatar/')), []);
		assert.ok(host.seen(/^GET \/avatar\/twitch\/caster$/).length >= 1);
		assert.ok(host.requests.every((line) => !line.includes('caster.json') && !line.includes('..')));
		await page.keyboard.press('Escape');
	});

	it('opens a person’s card from a speaker’s head in the transcript and from the cast list', async () => {
		// The head over Tomo's lines names him as the cast does, in his colour,
		// with the run's start; clicked, it opens his card at that moment.
		const head = page.locator('.list .speaker', { has: page.getByRole('button', { name: 'Tomo (Kai)' }) });
		const name = head.getByRole('button', { name: 'Tomo (Kai)' });
		assert.equal(await name.evaluate((button) => getComputedStyle(button).color), 'rgb(217, 83, 79)');
		assert.equal(await head.locator('.start').innerText(), '0:33');
		await name.click();
		const card = page.locator('.card[data-settled="true"]');
		await card.waitFor();
		assert.equal(await card.getAttribute('data-card'), 'tomo');
		assert.equal(await card.locator('a.pov').innerText(), 'Their stream at 1:33');
		await page.screenshot({ path: artifactPath('transcript-speaker-card-light.png') });
		await page.keyboard.press('Escape');
		await card.waitFor({ state: 'detached' });

		// The header's cast list: every member with their role, a voice as plain text.
		const castButton = page.locator('header.head button[title="Who\'s in this VOD"]');
		assert.equal((await castButton.innerText()).replace(/\s+/g, ' ').trim(), `Cast ${CAST.length}`);
		await castButton.click();
		const list = page.getByRole('dialog', { name: 'Cast' });
		await list.waitFor();
		assert.equal(await castButton.getAttribute('aria-pressed'), 'true');
		assert.deepEqual(await list.locator('.role').allInnerTexts(), ['Streamer', 'Guest · also T', 'Guest · also bumble', 'Guest', 'Guest', 'Guest', 'TTS']);
		assert.deepEqual(await list.getByRole('button').allInnerTexts(), ['Caster', 'Tomo (Kai)', 'Bee', 'Dee', 'Eve', 'Fay']);
		assert.equal(await list.locator('b', { hasText: 'Voice' }).count(), 1);
		await list.getByRole('button', { name: 'Tomo (Kai)' }).click();
		await card.waitFor();
		assert.equal(await card.getAttribute('data-card'), 'tomo');
		await page.emulateMedia({ colorScheme: 'dark' });
		await page.screenshot({ path: artifactPath('transcript-cast-dark.png') });
		await page.emulateMedia({ colorScheme: 'light' });
		await page.keyboard.press('Escape');
		await card.waitFor({ state: 'detached' });
	});

	it('opens a person’s own stream from their card: the library VOD, at the same moment', async () => {
		host.put('/streamers/tomo.json', {
			format: 'wrenquill-streamer',
			version: 1,
			id: 'tomo',
			name: 'Tomo',
			aliases: ['T'],
			avatar: { platform: 'twitch', login: 'tomo_kai' },
			channels: [{ platform: 'twitch', login: 'tomo_kai' }],
			socials: [{ url: 'https://tomo.example/' }],
			contexts: { nopixel: { characters: [{ name: 'Kai', wiki: 'https://wiki.example/Kai' }] } },
		});
		host.put('/avatar/twitch/tomo_kai', plainPng(64, '#d9480f'), { type: 'image/png' });
		// A page of its own, whose card store hasn't kept the hostile card, with
		// a stand-in for Twitch's player: Tomo's VOD has no video of its own.
		const own = await openPage(browser, program, { width: 1600, height: 900 }, {
			beforeLoad: (page) =>
				page.route('https://player.twitch.tv/**', (route) =>
					route.fulfill({
						contentType: 'text/html',
						body: `<!doctype html><body style="background:#223"><script>parent.postMessage({ namespace: 'twitch-embed', eventName: 'ready' }, '*');</script></body>`,
					}),
				),
		});
		await vodRow(own, 'Harbour night').locator('.title').click();
		const highlight = pane(own).locator('.pane-row', { has: own.locator('.name', { hasText: 'Tide turns' }) });
		await highlight.getByRole('button', { name: 'Show what “Tide turns” is' }).click();
		await highlight.locator('button.chip', { hasText: 'Tomo' }).click();
		const card = own.locator('.card[data-settled="true"][data-card="tomo"]');
		await card.waitFor();

		// The highlight is 32 s into Harbour night, which began a minute into
		// Tomo's stream, and that stream is in the library.
		const pov = card.locator('a.pov');
		assert.equal(await pov.innerText(), 'Their stream at 1:32');
		assert.equal(await pov.getAttribute('title'), "Kai's stream at 1:32 · in your library");
		assert.equal(await pov.getAttribute('href'), 'https://www.twitch.tv/videos/2222?t=0h1m32s');
		await until('the picture', () => card.locator('img').evaluate((img) => img.complete && img.naturalWidth === 64), 30_000);
		await own.screenshot({ path: artifactPath('streamer-card-pov-light.png') });
		await own.emulateMedia({ colorScheme: 'dark' });
		await own.screenshot({ path: artifactPath('streamer-card-pov-dark.png') });
		await own.emulateMedia({ colorScheme: 'light' });

		await pov.click();
		await card.waitFor({ state: 'detached' });
		await own.locator('.head strong.title', { hasText: "Tomo's night" }).waitFor();
		assert.equal(await vodRow(own, "Tomo's night").getAttribute('aria-selected'), 'true');
		// Twitch's player is asked for that moment, and the bar's clock shows it.
		const src = new URL(await own.locator('.stage iframe').getAttribute('src'));
		assert.equal(src.searchParams.get('video'), '2222');
		assert.equal(src.searchParams.get('time'), '0h1m32s');
		await until('1:32 on the clock', async () => (await own.locator('button.control.time .shown').textContent()) === '1:32');
		await own.screenshot({ path: artifactPath('streamer-card-pov-opened.png') });
		await own.close();
	});
});
