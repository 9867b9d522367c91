// The library pane against the real program without a window: files added
// through the page's client appear as rows as the back end reports them, new
// ones first, with their status; a pasted text that is not a link shows the
// back end's sentence and stays in the box. Until the first list has come
// the page says nothing of an empty library. A page whose first socket is
// refused comes up once one opens, and hears the events from then on.
// Screenshots in light and dark.
import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { join } from 'node:path';
import { artifactPath, handOver, openPage, openStartedPage, readyProgram, scratchFolder, until } from './program.mjs';
import { openRawSocket } from './rawSocket.mjs';

function tone(folder, name, seconds) {
	const path = join(folder, `${name}.wav`);
	execFileSync('ffmpeg', ['-v', 'error', '-f', 'lavfi', '-i', `sine=frequency=440:duration=${seconds}`, path]);
	return path;
}

const EMPTY_TEXTS = ['No VODs yet. Paste a link above to add one.', 'Your library is empty'];

/** Holds the back end's answer to the page's first call of `name` (the
 * first `list_vods` unless told otherwise) on its way to the page, and notes
 * the names of the calls the page makes. Answers, once the page's socket is
 * routed, `{held, asked, answered, events}`: `held` resolves when the
 * answer is held with `release(error)`, which hands it on, or in its place
 * the failure `error`; `asked` lists the page's calls so far and `answered`
 * those whose answers went on to the page, each in order; `events` holds the
 * events' text handed on (`sent`), and keeps later ones back while `held` is
 * set, until `pass()`. */
async function holdFirstAnswer(page, name = 'list_vods') {
	let held;
	const holding = new Promise((resolve) => (held = resolve));
	let heldId = null;
	const asked = [];
	const answered = [];
	const names = new Map();
	// The events' text handed on, and once `held` is set, those kept back
	// until `pass()`.
	const events = { sent: [], held: false, waiting: [], pass: () => {} };
	await page.routeWebSocket(/\/socket$/, (pageSide) => {
		const server = pageSide.connectToServer();
		pageSide.onMessage((message) => {
			if (typeof message === 'string' && message.startsWith('{')) {
				const call = JSON.parse(message);
				if (call.name) {
					asked.push(call.name);
					names.set(call.id, call.name);
				}
				if (heldId === null && call.name === name) heldId = call.id;
			}
			server.send(message);
		});
		let holds = true;
		server.onMessage((message) => {
			const id = typeof message === 'string' && message.startsWith('{') ? JSON.parse(message).id : undefined;
			if (holds && id === heldId) {
				holds = false;
				held((error) => pageSide.send(error ? JSON.stringify({ id: heldId, error }) : message));
				return;
			}
			if (typeof message === 'string' && !message.startsWith('{')) {
				if (events.held) {
					events.waiting.push(message);
					return;
				}
				events.sent.push(message);
			}
			pageSide.send(message);
			if (names.has(id)) answered.push(names.get(id));
		});
		events.pass = () => {
			events.held = false;
			for (const message of events.waiting.splice(0)) pageSide.send(message);
		};
	});
	return { held: holding, asked, answered, events };
}

/** The page of `held`'s program opened with its first list held back:
 * drawn around the list that hasn't come, it says nothing of an empty
 * library. */
async function openWithListHeld(held, name) {
	let holding;
	const page = await openPage(held.browser, held.program, { width: 1280, height: 800 }, {
		beforeLoad: async (page) => {
			holding = await holdFirstAnswer(page);
		},
	});
	const release = await holding.held;
	await page.getByRole('listbox', { name: 'Library' }).waitFor();
	await page.locator('.home .credit').waitFor();
	for (const text of EMPTY_TEXTS) assert.equal(await page.getByText(text).count(), 0, `"${text}" while the list loads`);
	await page.screenshot({ path: artifactPath(`library-${name}-loading.png`) });
	return { page, release, holding };
}

describe('library pane', () => {
	const held = readyProgram();

	it('says an empty library is empty only once its first list has come', async () => {
		const { page, release, holding } = await openWithListHeld(held, 'empty');
		// The window waits for the list only so long before it shows.
		await until('the window asked to show while the list is held', () => holding.asked.includes('plugin:window|show'));
		release();
		for (const text of EMPTY_TEXTS) await page.getByText(text).waitFor();
		await page.screenshot({ path: artifactPath('library-empty-loaded.png') });
		await page.close();
	});

	it('shows the window when the setup status is slow to come', async () => {
		let holding;
		const page = await openPage(held.browser, held.program, { width: 1280, height: 800 }, {
			beforeLoad: async (page) => {
				holding = await holdFirstAnswer(page, 'setup_status');
			},
		});
		const release = await holding.held;
		await until('the window asked to show while the status is held', () => holding.asked.includes('plugin:window|show'));
		release();
		await page.waitForFunction(() => !document.documentElement.classList.contains('starting'));
		await page.close();
	});

	it('shows added files as rows, newest first, and an add error under the box', async () => {
		const folder = scratchFolder('wrenquill-files');
		const first = tone(folder, 'Harbour evening', 3);
		const second = tone(folder, 'Morning ferry', 5);
		const page = await openPage(held.browser, held.program, { width: 1280, height: 800 });
		await page.waitForFunction(() => !document.documentElement.classList.contains('starting'));
		const list = page.getByRole('listbox', { name: 'Library' });
		await list.getByText('No VODs yet. Paste a link above to add one.').waitFor();

		for (const path of [first, second]) {
			const added = await page.evaluate((path) => window.__wrenquillClient.api.addFiles([path]), path);
			assert.deepEqual(added.errors, []);
		}
		const titles = list.locator('.vod .title');
		await page.waitForFunction(() => document.querySelectorAll('[aria-label="Library"] .vod').length === 2);
		assert.deepEqual(await titles.allTextContents(), ['Morning ferry', 'Harbour evening']);
		const row = list.locator('.vod').first();
		assert.match(await row.locator('.meta').textContent(), /Local file/);
		assert.equal(await row.locator('.duration').textContent(), '0:05');

		// A text that is not a link: the back end's sentence, the text kept.
		const box = page.getByRole('textbox', { name: 'VOD link' });
		await box.fill('not a link');
		await page.getByRole('button', { name: 'Add', exact: true }).click();
		const error = page.locator('.add-error');
		await error.waitFor();
		assert.ok((await error.textContent()).trim().length > 0);
		assert.equal(await box.inputValue(), 'not a link');
		await page.screenshot({ path: artifactPath('library-light.png') });
		await page.emulateMedia({ colorScheme: 'dark' });
		await page.screenshot({ path: artifactPath('library-dark.png') });
	});

	it("holds back the empty texts while a library's first list loads", async () => {
		// The library holds the first test's two files.
		const { page, release } = await openWithListHeld(held, 'vods');
		release();
		const list = page.getByRole('listbox', { name: 'Library' });
		await list.getByRole('option').filter({ hasText: 'Morning ferry' }).waitFor();
		await page.getByRole('heading', { name: 'Search every VOD' }).waitFor();
		for (const text of EMPTY_TEXTS) assert.equal(await page.getByText(text).count(), 0, `"${text}" once loaded`);
		await page.screenshot({ path: artifactPath('library-vods-loaded.png') });
		await page.close();
	});

	it('asks for the list beside the setup status, not after its answer', async () => {
		// The library holds the second test's two files. The setup status's
		// answer is held: the list is asked all the same, and the rows show
		// as soon as the status comes.
		let holding;
		const page = await openPage(held.browser, held.program, { width: 1280, height: 800 }, {
			beforeLoad: async (page) => {
				holding = await holdFirstAnswer(page, 'setup_status');
			},
		});
		const release = await holding.held;
		await until('the list asked while the setup status is held', () => holding.asked.includes('list_vods'), 20_000);
		assert.ok(holding.asked.includes('library_order'), holding.asked.join(', '));
		release();
		const list = page.getByRole('listbox', { name: 'Library' });
		await list.getByRole('option').filter({ hasText: 'Morning ferry' }).waitFor();
		await list.getByRole('option').filter({ hasText: 'Harbour evening' }).waitFor();
		await page.screenshot({ path: artifactPath('library-status-held-loaded.png') });
		await page.close();
	});

	it('shows a VOD added before the application came up, from its event', async () => {
		// The answer of whether the library opened is held, so the application
		// waits to come up; the list the page asked for as it started comes
		// meanwhile, and then a file is added from another page, which reaches
		// this one only as its `vod` event, before the application listens.
		const folder = scratchFolder('wrenquill-files');
		const path = tone(folder, 'Night tram', 2);
		const page = await held.browser.context.newPage();
		await page.setViewportSize({ width: 1280, height: 800 });
		await page.addInitScript((channel) => {
			window.__WRENQUILL__ = Object.freeze(channel);
		}, held.program.channel);
		const holding = await holdFirstAnswer(page, 'library_problem');
		await page.goto(held.program.origin, { waitUntil: 'load' });
		const release = await holding.held;
		await until('the list answered', () => holding.answered.includes('list_vods') && holding.answered.includes('library_order'));
		const other = await openPage(held.browser, held.program, { width: 800, height: 600 });
		const added = await other.evaluate((path) => window.__wrenquillClient.api.addFiles([path]), path);
		assert.deepEqual(added.errors, []);
		await other.close();
		// Only the add's own event: whatever the back end says of the VOD
		// later waits until the row has shown.
		await until('the added VOD\'s event', () => holding.events.sent.some((text) => text.includes('Night tram')));
		holding.events.held = true;
		assert.equal(await page.getByRole('listbox', { name: 'Library' }).count(), 0, 'the application waits');
		release();
		const list = page.getByRole('listbox', { name: 'Library' });
		await list.getByRole('option').filter({ hasText: 'Morning ferry' }).waitFor();
		await list.getByRole('option').filter({ hasText: 'Night tram' }).waitFor({ timeout: 15_000 });
		holding.events.pass();
		await page.screenshot({ path: artifactPath('library-added-before-the-application.png') });
		await page.close();
	});

	it('shows a frame of an added video file as its row picture', async () => {
		const folder = scratchFolder('wrenquill-files');
		const video = join(folder, 'Test pattern.mp4');
		execFileSync('ffmpeg', ['-v', 'error', '-f', 'lavfi', '-i', 'testsrc=d=4:s=320x180:r=10', video]);
		const page = await openPage(held.browser, held.program, { width: 1280, height: 800 });
		const added = await page.evaluate((path) => window.__wrenquillClient.api.addFiles([path]), video);
		assert.deepEqual(added.errors, []);
		const row = page.getByRole('listbox', { name: 'Library' }).locator('.vod', { hasText: 'Test pattern' });
		const picture = row.locator('.thumb img');
		await picture.waitFor();
		await page.waitForFunction((img) => img.complete && img.naturalWidth === 160, await picture.elementHandle());
		await row.screenshot({ path: artifactPath('library-local-picture.png') });
	});

	it('opens a row menu, picks rows with Ctrl-click and transcribes the picked together', async () => {
		const folder = scratchFolder('wrenquill-files');
		const paths = [tone(folder, 'Quay one', 2), tone(folder, 'Quay two', 2), tone(folder, 'Quay three', 2)];
		const page = await openPage(held.browser, held.program, { width: 1280, height: 800 });
		const ids = [];
		for (const path of paths) {
			const added = await page.evaluate((path) => window.__wrenquillClient.api.addFiles([path]), path);
			ids.push(added.vods[0].id);
		}
		// Stopped, they are untouched again and can be transcribed from the row.
		for (const id of ids) await page.evaluate((id) => window.__wrenquillClient.api.cancelVod(id), id);
		const list = page.getByRole('listbox', { name: 'Library' });
		const row = (title) => list.getByRole('option').filter({ hasText: title });
		for (const title of ['Quay one', 'Quay two', 'Quay three'])
			await row(title).getByText('Not transcribed').waitFor();

		// A local file's menu: its folder, edits and removal, nothing of a site.
		await row('Quay one').click({ button: 'right', position: { x: 200, y: 10 } });
		const menu = page.getByRole('menu', { name: 'VOD menu' });
		assert.deepEqual((await menu.getByRole('menuitem').allTextContents()).map((text) => text.trim()), [
			'Show in folder',
			'Add to edit…',
			'Remove…',
		]);
		await page.keyboard.press('Escape');
		await menu.waitFor({ state: 'detached' });

		// Ctrl-clicks pick without opening; the picked rows are numbered in picking order.
		await row('Quay two').locator('.title').click({ modifiers: ['Control'] });
		await row('Quay one').locator('.title').click({ modifiers: ['Control'] });
		const bar = page.locator('.picked');
		assert.equal(await bar.locator('.count').textContent(), '2 VODs');
		assert.equal(await row('Quay two').locator('.badge').textContent(), '1');
		assert.equal(await row('Quay one').locator('.badge').textContent(), '2');
		assert.equal(await row('Quay three').locator('.badge').count(), 0);
		assert.equal(await list.locator('.selected').count(), 0);
		const together = row('Quay one').getByRole('button', { name: 'Transcribe all 2 picked' });
		await together.hover();
		assert.equal(await list.locator('.lit').count(), 2);
		assert.equal(await row('Quay three').getByRole('button', { name: 'Transcribe', exact: true }).count(), 1);
		await page.screenshot({ path: artifactPath('library-picked.png') });

		await together.click();
		await bar.waitFor({ state: 'detached' });
		for (const title of ['Quay one', 'Quay two']) await row(title).getByText('Not transcribed').waitFor({ state: 'detached' });
		assert.equal(await row('Quay three').getByText('Not transcribed').count(), 1);

		// A plain click opens a row; a Shift+↓ from it picks the next one too without opening it.
		await row('Quay three').locator('.title').click();
		await list.locator('.selected').filter({ hasText: 'Quay three' }).waitFor();
		await page.keyboard.press('Shift+ArrowDown');
		assert.equal(await bar.locator('.count').textContent(), '2 VODs');
		assert.equal(await list.locator('.selected').filter({ hasText: 'Quay three' }).count(), 1);
		await bar.getByRole('button', { name: 'Clear the selection' }).click();
		await bar.waitFor({ state: 'detached' });
	});

	it("lets go of the picked rows on a double-click of the bar's ×, opening no row that comes under it", async () => {
		const folder = scratchFolder('wrenquill-files');
		const page = await openPage(held.browser, held.program, { width: 1280, height: 800 });
		for (const title of ['Pier one', 'Pier two']) {
			const added = await page.evaluate((path) => window.__wrenquillClient.api.addFiles([path]), tone(folder, title, 2));
			assert.deepEqual(added.errors, []);
		}
		const list = page.getByRole('listbox', { name: 'Library' });
		for (const title of ['Pier one', 'Pier two'])
			await list.getByRole('option').filter({ hasText: title }).locator('.title').click({ modifiers: ['Control'] });
		const bar = page.locator('.picked');
		const clear = bar.getByRole('button', { name: 'Clear the selection' });
		const box = await clear.boundingBox();
		const [x, y] = [box.x + box.width / 2, box.y + box.height / 2];
		await page.mouse.move(x, y);
		await page.mouse.down();
		await page.mouse.up();
		await bar.waitFor({ state: 'detached' });
		const under = await page.evaluate(([x, y]) => !!document.elementFromPoint(x, y)?.closest('[role="option"]'), [x, y]);
		assert.ok(under, 'a row is under the pointer for the second click');
		await page.mouse.down({ clickCount: 2 });
		await page.mouse.up({ clickCount: 2 });
		await page.evaluate(() => window.__wrenquillClient.api.listVods());
		await page.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))));
		assert.equal(await list.locator('.selected').count(), 0, 'no row opened');
		assert.equal(await page.locator('.picked').count(), 0);
	});

	it("adds a file dropped from the file manager, leaving out a link list's comments", async () => {
		const folder = scratchFolder('wrenquill-files');
		const path = tone(folder, 'Dropped tide', 2);
		const page = await openPage(held.browser, held.program, { width: 1280, height: 800 });
		await page.waitForFunction(() => !document.documentElement.classList.contains('starting'));
		// As the web view hands over a file from the file manager: a "file:" link.
		await page.evaluate((link) => {
			const data = new DataTransfer();
			data.setData('text/uri-list', `# dragged from the file manager\r\n${link}`);
			const at = { clientX: 400, clientY: 300, bubbles: true, cancelable: true, dataTransfer: data };
			document.body.dispatchEvent(new DragEvent('dragover', at));
			document.body.dispatchEvent(new DragEvent('drop', at));
		}, `file://${encodeURI(path)}`);
		const list = page.getByRole('listbox', { name: 'Library' });
		await list.getByRole('option').filter({ hasText: 'Dropped tide' }).waitFor();
		assert.equal(await page.locator('.add-error').count(), 0);
		assert.equal(await page.locator('.drop-overlay').count(), 0);
	});
});

// On a library of its own that nothing is ever added to: the VODs the other
// tests add would send their `vod` events into this page whenever their work
// goes on, and a row of theirs would stand where the empty texts are awaited.
describe('library pane, its first list failing', () => {
	const held = readyProgram();

	it('settles the page when the first list fails', async () => {
		// A list that fails ends the wait too: the page shows what it shows
		// without a list rather than holding its texts back for good.
		const failing = await openWithListHeld(held, 'failing');
		failing.release('the library is busy');
		await failing.page.waitForFunction(() => !document.documentElement.classList.contains('starting'));
		for (const text of EMPTY_TEXTS) await failing.page.getByText(text).waitFor();
		await failing.page.getByText('the library is busy').waitFor();
		await failing.page.screenshot({ path: artifactPath('library-failing-settled.png') });
		await failing.page.close();
	});
});

// On a library of its own, with an edit among its rows.
describe('library pane, with an edit', () => {
	const held = readyProgram();

	it('shows the window with the edits among the rows it will keep', async () => {
		const { page: making, api } = await openStartedPage(held.browser, held.program, { width: 1280, height: 800 });
		await api('addFiles', [tone(scratchFolder('wrenquill-files'), 'Harbour evening', 2)]);
		const edit = await api('createEdit');
		await api('renameEdit', edit.id, 'Harbour cut');
		await making.close();

		// The rows' titles at the moment the page asks to show the window.
		const page = await openPage(held.browser, held.program, { width: 1280, height: 800 }, {
			beforeLoad: (next) =>
				next.addInitScript(() => {
					const send = WebSocket.prototype.send;
					WebSocket.prototype.send = function (message) {
						if (typeof message === 'string' && message.includes('"name":"plugin:window|show"') && !window.__atShow)
							window.__atShow = [...document.querySelectorAll('[aria-label="Library"] .entry .title')].map((title) =>
								title.textContent.trim(),
							);
						return send.call(this, message);
					};
				}),
		});
		await page.waitForFunction(() => window.__atShow);
		await page.waitForFunction(() => !document.documentElement.classList.contains('starting'));
		const settled = (await page.locator('[aria-label="Library"] .entry .title').allTextContents()).map((title) => title.trim());
		assert.ok(settled.includes('Harbour cut') && settled.includes('Harbour evening'), `rows ${settled.join(', ')}`);
		assert.deepEqual(await page.evaluate(() => window.__atShow), settled, 'the rows at the show are those kept');
		await page.screenshot({ path: artifactPath('library-edit-at-show.png') });
		await page.close();
	});

	// How the page's first socket comes to be refused: `refuse(page)` runs
	// before the page loads and answers `{ met }`, a promise of the function
	// that ends the refusal, called once the page met it.
	const refusals = [
		{
			how: 'by a channel that other connections fill',
			file: 'Night ferry',
			async refuse(page) {
				const others = [];
				for (;;) {
					const other = await openRawSocket(held.program.channel, held.program.origin, () => undefined).catch(() => null);
					if (!other) break;
					await other.send(JSON.stringify({ listening: true }));
					others.push(other);
				}
				const met = new Promise((seen) =>
					page.on('console', (message) => / 503/.test(message.text()) && seen(() => others.forEach((other) => other.close()))),
				);
				return { met };
			},
		},
		{
			// The next socket opens while the application is still held back
			// by its stylesheet, so it comes up after the open.
			how: 'once, the next socket opening before the application comes up',
			file: 'Night tram',
			async refuse(page) {
				let release;
				const stylesheet = new Promise((done) => (release = done));
				await page.route('**/*.css', async (route) => {
					await stylesheet;
					await route.continue();
				});
				await page.addInitScript(() => {
					const Socket = WebSocket;
					let first = true;
					window.WebSocket = class extends Socket {
						constructor(url, protocols) {
							super(first ? String(url).replace(/\/socket$/, '/refused') : url, protocols);
							first = false;
						}
					};
				});
				const met = new Promise((seen) =>
					page.on('websocket', (socket) => {
						if (socket.url().endsWith('/socket')) socket.once('framesent', () => seen(release));
					}),
				);
				return { met };
			},
		},
	];
	for (const { how, file, refuse } of refusals)
		it(`comes up in its theme with its rows and hears what changes once its first socket, refused ${how}, opens`, async () => {
			const { page: choosing, api } = await openStartedPage(held.browser, held.program, { width: 1280, height: 800 });
			await api('setSettings', { ...(await api('getSettings')), theme: 'dark' });
			await choosing.close();
			let refused;
			const page = await openPage(held.browser, held.program, { width: 1280, height: 800 }, {
				beforeLoad: async (next) => {
					refused = await refuse(next);
				},
			});
			(await refused.met)();
			const list = page.getByRole('listbox', { name: 'Library' });
			await list.getByRole('option').filter({ hasText: 'Harbour evening' }).waitFor();
			await list.getByRole('option').filter({ hasText: 'Harbour cut' }).waitFor();
			await page.waitForFunction(() => getComputedStyle(document.documentElement).getPropertyValue('--bg').trim() === '#141413');
			// A file opened with the program reaches the page only as events.
			handOver(held.program, [tone(scratchFolder('wrenquill-files'), file, 2)]);
			await list.getByRole('option').filter({ hasText: file }).waitFor();
			await page.screenshot({ path: artifactPath(`library-after-a-refused-socket-${file.replace(' ', '-')}.png`) });
			await page.close();
		});
});
