// The app shell against the real program without a window: the library
// problem page, the setup page and the main window's columns. Each state is
// saved as a screenshot to look at.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import {
	existsSync,
	mkdirSync,
	mkdtempSync,
	readFileSync,
	readdirSync,
	rmSync,
	symlinkSync,
	truncateSync,
	writeFileSync,
} from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import {
	MODEL,
	addTone,
	artifactPath,
	handOver,
	openBrowser,
	openPage,
	placeModel,
	readyProgram,
	startProgram,
	until,
	writeBrokenLibrary,
} from './program.mjs';

const notStarting = () => !document.documentElement.classList.contains('starting');

describe('library problem page', () => {
	let program;
	let browser;
	before(async () => {
		program = await startProgram({
			prepare: ({ configDir }) => {
				writeBrokenLibrary(configDir);
				// The page must not take this choice: it reads no settings.
				writeFileSync(join(configDir, 'settings.json'), JSON.stringify({ theme: 'dark' }));
			},
		});
		browser = await openBrowser({ colorScheme: 'light' });
	});
	after(async () => {
		await browser?.close();
		await program?.stop();
	});

	it('shows the problem as text and starts a new library that then opens', async () => {
		const page = await openPage(browser, program, { width: 1100, height: 760 });
		await page.getByRole('heading', { name: "Your library couldn't be opened" }).waitFor();
		await page.waitForFunction(notStarting);
		const problem = await page.locator('pre.problem').textContent();
		assert.match(problem, /library\.sqlite: .*not a database/);
		// Only the problem page: no setup page, no application behind it.
		assert.equal(await page.getByText('A couple of downloads').count(), 0);
		assert.match(await page.getByText('Starts empty.').textContent(), /moves to a folder beside it/);
		// The system's light scheme, whatever the settings say.
		assert.equal(await page.evaluate(() => getComputedStyle(document.documentElement).getPropertyValue('--bg').trim()), '#f4f4f2');
		await page.screenshot({ path: artifactPath('problem-page.png') });

		await page.getByRole('button', { name: 'Start a new library' }).click();
		// The folder beside it is made first, then the library moves into it;
		// a new library may open at once, so the old name is no sign.
		const moved = await until('the library set aside', () => {
			const names = readdirSync(program.configDir).filter((name) => name.startsWith('library-broken-'));
			return names.length > 0 && names.every((name) => existsSync(join(program.configDir, name, 'library.sqlite'))) && names;
		});
		assert.equal(moved.length, 1);

		// The next start opens a new, empty library.
		await program.stop({ keepHome: true });
		program = await startProgram({ home: program.home });
		const next = await openPage(browser, program);
		await next.getByRole('heading', { name: "A couple of downloads, then you're set" }).waitFor();
		assert.equal(await next.evaluate(() => window.__wrenquillClient.api.libraryProblem()), null);
	});
});

describe('setup page', () => {
	let program;
	let browser;
	let emptyPath;
	before(async () => {
		// No video downloader and no video reader on the search path.
		emptyPath = mkdtempSync(join(tmpdir(), 'wrenquill-no-tools-'));
		program = await startProgram({ env: { PATH: emptyPath } });
		browser = await openBrowser({ colorScheme: 'dark' });
	});
	after(async () => {
		await browser?.close();
		await program?.stop();
		rmSync(emptyPath, { recursive: true, force: true });
	});

	it('lists the missing parts with their state and the install hint', async () => {
		const page = await openPage(browser, program, { width: 1100, height: 760 });
		await page.getByRole('heading', { name: "A couple of downloads, then you're set" }).waitFor();
		await page.waitForFunction(notStarting);
		const status = await page.evaluate(() => window.__wrenquillClient.api.setupStatus());
		assert.equal(status.ffmpeg, false);
		assert.equal(status.yt_dlp, false);
		const rows = await page.locator('li.setup-row').evaluateAll((items) =>
			items.map((item) => ({ key: item.dataset.key, text: item.textContent.replace(/\s+/g, ' ').trim() })),
		);
		assert.deepEqual(
			rows.map((row) => row.key),
			['yt-dlp', 'ffmpeg', 'model', 'deno'],
		);
		const reader = rows.find((row) => row.key === 'ffmpeg').text;
		if (status.can_install_tools && !status.not_downloadable.includes('ffmpeg')) {
			assert.doesNotMatch(reader, /sudo apt install ffmpeg/);
		} else {
			// Once installed, "Check again" finds it: no restart is asked for.
			assert.match(reader, /Not installed yet\. Install ffmpeg from your software center, or run sudo apt install ffmpeg\. Then choose “Check again”\./);
		}
		await page.screenshot({ path: artifactPath('setup-page-dark.png') });
		// "Check again" reads the status again and keeps the page.
		await page.getByRole('button', { name: 'Check again' }).click();
		await page.getByRole('heading', { name: "A couple of downloads, then you're set" }).waitFor();
	});

	it('downloads the published speech model, and finds one put in place by hand', async () => {
		const page = await openPage(browser, program, { width: 1100, height: 900 });
		await page.getByRole('heading', { name: "A couple of downloads, then you're set" }).waitFor();
		const status = await page.evaluate(() => window.__wrenquillClient.api.setupStatus());
		// The published export has a checked download: the row offers it,
		// with its size, and asks nothing of the user.
		assert.equal(status.not_downloadable.includes('model'), false);
		assert.equal(status.model_bytes, 670_576_784);
		const row = page.locator('li.setup-row[data-key="model"]');
		assert.equal((await row.locator('.circle').textContent()).trim(), '3');
		assert.match(await row.textContent(), /turns speech into text, about 671 MB/);
		assert.equal(await row.locator('.state').count(), 0);
		await page.screenshot({ path: artifactPath('setup-page-model-downloads.png') });

		mkdirSync(status.model_folder, { recursive: true });
		for (const [name, size] of Object.entries(MODEL.files)) {
			writeFileSync(join(status.model_folder, name), '');
			truncateSync(join(status.model_folder, name), size);
		}
		await page.getByRole('button', { name: 'Check again' }).click();
		await row.locator('.circle.done').waitFor();
		// Found, but never checked by a download: it is not called checked.
		assert.match(await row.textContent(), /Using the one already installed on this computer\./);
	});

	it('says why a part it downloaded can be trusted, and opens the main window once every part is there', async () => {
		const page = await openPage(browser, program, { width: 1100, height: 900 });
		await page.getByRole('heading', { name: "A couple of downloads, then you're set" }).waitFor();
		// A video downloader in the program's own tools folder is one it put
		// there, after checking it.
		const bin = join(program.dataDir, 'bin');
		mkdirSync(bin, { recursive: true });
		writeFileSync(join(bin, 'yt-dlp'), '#!/bin/sh\nexit 0\n', { mode: 0o755 });
		await page.getByRole('button', { name: 'Check again' }).click();
		const row = page.locator('li.setup-row[data-key="yt-dlp"]');
		await row.locator('.circle.done').waitFor();
		const checked = row.getByRole('note');
		assert.equal((await checked.textContent()).trim(), 'Downloaded and checked');
		const tip = page.getByRole('tooltip');
		assert.equal(await tip.count(), 0);
		await checked.hover();
		assert.equal(
			(await tip.textContent()).trim(),
			"Wrenquill checked it against its makers' official signature, so it wasn't damaged or tampered with.",
		);
		assert.equal(await checked.getAttribute('aria-describedby'), await tip.getAttribute('id'));
		await page.screenshot({ path: artifactPath('setup-page-checked-tip.png') });
		await page.emulateMedia({ colorScheme: 'light' });
		await page.screenshot({ path: artifactPath('setup-page-checked-tip-light.png') });
		await page.mouse.move(1, 1);
		assert.equal(await tip.count(), 0);
		// The keyboard reaches the tip too.
		await checked.focus();
		assert.equal(await tip.count(), 1);

		// The last missing parts arrive: the setup page gives way to the library.
		const status = await page.evaluate(() => window.__wrenquillClient.api.setupStatus());
		if (!status.model) placeModel(program.dataDir);
		symlinkSync('/usr/bin/ffmpeg', join(emptyPath, 'ffmpeg'));
		await page.getByRole('button', { name: 'Check again' }).click();
		await page.getByRole('heading', { name: 'Your library is empty' }).waitFor();
		assert.equal(await page.getByRole('heading', { name: "A couple of downloads, then you're set" }).count(), 0);
	});
});

describe('main window layout', () => {
	const ready = readyProgram();

	const columns = (page) =>
		page.evaluate(() => {
			const width = (selector) => {
				const element = document.querySelector(selector);
				return element && getComputedStyle(element).display !== 'none' ? Math.round(element.getBoundingClientRect().width) : 0;
			};
			return {
				library: width('.library-column'),
				libraryEdge: width('.strip.left'),
				main: width('.main-column'),
				pane: width('.pane-column'),
				paneEdge: width('.strip.right'),
			};
		});

	it("heads the library with the site button and the version's release notes", async () => {
		const page = await openPage(ready.browser, ready.program, { width: 1440, height: 900 });
		await page.getByRole('heading', { name: 'Your library is empty' }).waitFor();
		const site = page.getByRole('button', { name: 'Wrenquill Made by Morrowfane' });
		assert.equal(await site.getAttribute('title'), 'wrenquill.app');
		const version = page.locator('.library-column header button.version');
		await version.waitFor();
		const shown = await version.textContent();
		assert.match(shown, /^v\d+\.\d+\.\d+/);
		assert.equal(await version.getAttribute('title'), `What's new in ${shown.slice(1).split(/[_+-]/)[0]}`);
		await page.locator('.library-column header').screenshot({ path: artifactPath('library-header.png') });
	});

	for (const width of [1439, 1440]) {
		it(`lays out the library, its edge strip and the main column at ${width} px`, async () => {
			const page = await openPage(ready.browser, ready.program, { width, height: 900 });
			await page.getByRole('heading', { name: 'Your library is empty' }).waitFor();
			await page.waitForFunction(notStarting);
			const got = await columns(page);
			assert.ok(got.library >= 280 && got.library <= 340, `library ${got.library}`);
			assert.equal(got.libraryEdge, 12);
			assert.equal(got.library + got.libraryEdge + got.main, width);
			// No document is shown, so there are no marks and no pane.
			assert.deepEqual([got.pane, got.paneEdge], [0, 0]);
			await page.screenshot({ path: artifactPath(`main-window-${width}.png`) });
		});
	}

	it('hides and shows the library by its edge strip and its key, and keeps the choice', async () => {
		const page = await openPage(ready.browser, ready.program, { width: 1200, height: 800 });
		await page.getByRole('heading', { name: 'Your library is empty' }).waitFor();
		await page.getByRole('button', { name: 'Hide the library' }).click();
		let got = await columns(page);
		assert.deepEqual([got.library, got.libraryEdge, got.main], [0, 12, 1188]);
		await page.screenshot({ path: artifactPath('main-window-library-hidden.png') });
		await page.emulateMedia({ colorScheme: 'dark' });
		await page.keyboard.press('Control+Shift+B');
		// The column and the kept choice follow the key a moment later.
		got = await until('the library shown', async () => {
			const now = await columns(page);
			return now.library >= 280 && now;
		});
		await page.waitForFunction(
			async () => (await window.__wrenquillClient.api.keptChoices())['wrenquill.library'] === 'shown',
			null,
			{ polling: 100 },
		);
		await page.getByRole('button', { name: 'Settings' }).click();
		await page.getByRole('dialog', { name: 'Settings' }).waitFor();
		await page.keyboard.press('Escape');
		assert.equal(await page.getByRole('dialog').count(), 0);
		await page.locator('input[type=search]').fill('hello');
		await page.screenshot({ path: artifactPath('main-window-dark-search.png') });
	});

	it('keeps the dialog open for a drag that leaves its box and the column for a drag on its strip', async () => {
		const page = await openPage(ready.browser, ready.program, { width: 1200, height: 800 });
		await page.getByRole('heading', { name: 'Your library is empty' }).waitFor();
		// A press in the main column takes the focus from the search box.
		await page.locator('input[type=search]').click();
		await page.getByRole('heading', { name: 'Your library is empty' }).click();
		assert.equal(await page.evaluate(() => document.activeElement?.tagName), 'BODY');
		await page.getByRole('button', { name: 'Settings' }).click();
		const box = await page.getByRole('dialog', { name: 'Settings' }).boundingBox();
		// Pressed inside the box, released over the backdrop: stays open.
		await page.mouse.move(box.x + 40, box.y + 80);
		await page.mouse.down();
		await page.mouse.move(8, 8, { steps: 4 });
		await page.mouse.up();
		assert.equal(await page.getByRole('dialog').count(), 1);
		await page.screenshot({ path: artifactPath('settings-dialog.png') });
		// Pressed and released on the backdrop: closes.
		await page.mouse.click(8, 8);
		assert.equal(await page.getByRole('dialog').count(), 0);

		const strip = await page.getByRole('button', { name: 'Hide the library' }).boundingBox();
		const x = strip.x + strip.width / 2;
		const y = strip.y + 300;
		await page.mouse.move(x, y);
		await page.mouse.down();
		await page.mouse.move(x, y + 10, { steps: 3 });
		await page.mouse.up();
		assert.equal(await page.getByRole('button', { name: 'Hide the library' }).count(), 1);
		// A drag out over the main column and back to where it began is a drag too.
		await page.mouse.move(x, y);
		await page.mouse.down();
		await page.mouse.move(x + 60, y, { steps: 4 });
		await page.mouse.move(x + 1, y, { steps: 4 });
		await page.mouse.up();
		assert.equal(await page.getByRole('button', { name: 'Hide the library' }).count(), 1);
		await page.getByRole('button', { name: 'Hide the library' }).click();
		assert.equal(await page.getByRole('button', { name: 'Show the library' }).count(), 1);
	});
});

describe('home view', () => {
	const held = readyProgram();
	const line = (page, selector) =>
		page.locator(`.home ${selector}`).first().evaluate((element) => element.textContent.replace(/\s+/g, ' ').trim());

	it('names the one VOD as the one there is, and the keys only where they are bound', async () => {
		const page = await openPage(held.browser, held.program, { width: 1200, height: 800 });
		await page.getByRole('heading', { name: 'Your library is empty' }).waitFor();
		assert.match(await line(page, 'p'), /^Paste a link from Kick, Twitch, YouTube or another video site on the left, or drop a video file here\. Wrenquill turns what's said into text on your computer, and then you can search every word\.$/);
		await addTone(page, 'Lighthouse');
		await page.getByRole('heading', { name: 'Search every VOD' }).waitFor();
		assert.equal(await line(page, 'p'), 'Press Ctrl+F to search your VOD, or pick it on the left to read its transcript.');
		assert.match(await line(page, 'p.keys'), /^While a VOD is open: .+ play\/pause, .+ 5 s, .+ 10 s, .+ 1 s\.$/);
		assert.equal(await line(page, 'p.credit'), 'Made with ❤︎ by Morrowfane');
		await page.screenshot({ path: artifactPath('home-one-vod.png') });

		// Without keys for searching and for playing, the line says "Search"
		// and the play hint leaves; the seek hints stay.
		const settings = await page.evaluate(() => window.__wrenquillClient.api.getSettings());
		settings.key_bindings = { ...settings.key_bindings, 'search.focus': [], 'play.toggle': [] };
		await page.evaluate((next) => window.__wrenquillClient.api.setSettings(next), settings);
		await page.emulateMedia({ colorScheme: 'dark' });
		await page.reload();
		await page.getByRole('heading', { name: 'Search every VOD' }).waitFor();
		assert.equal(await line(page, 'p'), 'Search your VOD, or pick it on the left to read its transcript.');
		assert.match(await line(page, 'p.keys'), /^While a VOD is open: ← → 5 s, .+ 10 s, .+ 1 s\.$/);
		await page.screenshot({ path: artifactPath('home-one-vod-dark-no-search-key.png') });
	});
});

describe('window-wide duties', () => {
	const held = readyProgram();

	it("reports the web view's own decoders to the back end at start", async () => {
		const page = await openPage(held.browser, held.program, { width: 1200, height: 800 });
		await page.waitForFunction(notStarting);
		const file = join(held.program.configDir, 'playable.json');
		await until('the decoders reported', () => existsSync(file));
		const playable = JSON.parse(readFileSync(file, 'utf8'));
		// Every Chromium decodes VP9 with Opus, and these audio formats.
		assert.ok(
			playable.video.some(([video, audio]) => video === 'vp9' && audio === 'opus'),
			JSON.stringify(playable),
		);
		for (const audio of ['opus', 'mp3', 'vorbis', 'flac']) assert.ok(playable.audio.includes(audio), audio);
	});

	it('opens a file handed over by a second start, and says which one it could not take', async () => {
		const page = await openPage(held.browser, held.program, { width: 1200, height: 800 });
		await page.getByRole('heading', { name: 'Your library is empty' }).waitFor();
		await page.waitForFunction(notStarting);
		const folder = mkdtempSync(join(tmpdir(), 'wrenquill-handed-'));
		const notes = join(folder, 'notes <img src=x>.txt');
		writeFileSync(notes, 'not a video');
		const tone = join(folder, 'Signal fire.wav');
		execFileSync('ffmpeg', ['-v', 'error', '-f', 'lavfi', '-i', 'sine=frequency=330:duration=2', tone]);
		handOver(held.program, [notes, tone]);

		// The file that came in opens; the one that didn't is named, as text.
		await page.getByText('Transcript', { exact: true }).first().waitFor();
		const toast = page.getByRole('alert');
		await toast.waitFor();
		const message = await toast.locator('.message').textContent();
		assert.match(message, /^Couldn't receive “notes <img src=x>\.txt”\. \S.*$/);
		assert.equal(await toast.locator('.message').getAttribute('title'), message);
		assert.equal(await toast.locator('img').count(), 0);
		await page.screenshot({ path: artifactPath('received-failed-toast.png') });
		await toast.getByRole('button', { name: 'Dismiss' }).click();
		assert.equal(await page.getByRole('alert').count(), 0);
		rmSync(folder, { recursive: true, force: true });
	});

	it('says in one sentence why a handed-over file could not be opened', async () => {
		const page = await openPage(held.browser, held.program, { width: 1200, height: 800 });
		await page.waitForFunction(notStarting);
		const folder = mkdtempSync(join(tmpdir(), 'wrenquill-handed-'));
		const loop = join(folder, 'Loop.mp4');
		symlinkSync(loop, loop);
		const cases = [
			[join(folder, 'Gone.mp4'), "it isn't there"],
			[loop, 'its links lead round in a circle'],
		];
		for (const [path, why] of cases) {
			handOver(held.program, [path]);
			const name = path.slice(folder.length + 1);
			const toast = page.getByRole('alert').filter({ hasText: `Couldn't receive “${name}”.` });
			await toast.waitFor();
			assert.equal(await toast.locator('.message').textContent(), `Couldn't receive “${name}”. ${path} can't be opened: ${why}.`);
			await toast.getByRole('button', { name: 'Dismiss' }).click();
		}
		rmSync(folder, { recursive: true, force: true });
	});

	it("goes back on the mouse's side button when it is let go, and the page stays", async () => {
		const page = await openPage(held.browser, held.program, { width: 1200, height: 800 });
		await page.waitForFunction(notStarting);
		await addTone(page, 'Side button');
		await page.getByRole('listbox', { name: 'Library' }).locator('.vod button.main').first().click();
		await page.getByText('Transcript', { exact: true }).first().waitFor();
		const address = page.url();
		const input = await page.context().newCDPSession(page);
		const side = (type) => input.send('Input.dispatchMouseEvent', { type, x: 700, y: 400, button: 'back', clickCount: 1 });
		await side('mousePressed');
		assert.equal(await page.getByRole('heading', { name: 'Search every VOD' }).count(), 0);
		await side('mouseReleased');
		await page.getByRole('heading', { name: 'Search every VOD' }).waitFor();
		// The web view's own history step was withheld: still the same page.
		await page.waitForTimeout(300);
		assert.equal(page.url(), address);
		assert.equal(await page.getByRole('heading', { name: 'Search every VOD' }).count(), 1);
	});

	it('lets a text field type the letter bound to searching, and Escape leave the field', async () => {
		const page = await openPage(held.browser, held.program, { width: 1200, height: 800 });
		await page.waitForFunction(notStarting);
		const settings = await page.evaluate(() => window.__wrenquillClient.api.getSettings());
		settings.key_bindings = { ...settings.key_bindings, 'search.focus': ['s'] };
		await page.evaluate((next) => window.__wrenquillClient.api.setSettings(next), settings);
		await page.reload();
		await page.waitForFunction(notStarting);
		const search = page.getByRole('searchbox', { name: 'Search' });
		await search.fill('harbour');
		const link = page.getByPlaceholder('Paste a VOD link…');
		// Names and links typed are not "corrected" by the system.
		for (const box of [search, link])
			assert.deepEqual(
				await box.evaluate((field) => [field.getAttribute('autocorrect'), field.getAttribute('autocapitalize'), field.spellcheck]),
				['off', 'off', false],
			);
		await link.click();
		await page.keyboard.type('ss');
		assert.equal(await link.inputValue(), 'ss');
		await page.keyboard.press('Escape');
		assert.equal(await page.evaluate(() => document.activeElement?.tagName), 'BODY');
		// Out of the field the letter is the key: the search box takes the
		// focus with its text selected.
		await page.keyboard.press('s');
		assert.ok(await search.evaluate((box) => box === document.activeElement));
		assert.deepEqual(await search.evaluate((box) => [box.selectionStart, box.selectionEnd]), [0, 'harbour'.length]);
		assert.equal(await search.inputValue(), 'harbour');
	});
});
