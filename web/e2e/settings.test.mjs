// The settings dialog and the shared popover against the real program
// without a window: a change reaches settings.json, the dialog keeps the
// focus inside and closes on Escape, rebinding a key to a taken one shows the
// clash, the emote providers toggle and reorder by click, keys and drag, and
// a popover opens and closes by its rules. Each state is saved as a
// screenshot to look at.
import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { artifactPath, openPage, placeModel, readyProgram, startProgram } from './program.mjs';

/** settings.json as the back end last wrote it, or null before the first write. */
function savedSettings(program) {
	const file = join(program.configDir, 'settings.json');
	return existsSync(file) ? JSON.parse(readFileSync(file, 'utf8')) : null;
}

// The bound only turns a setting that is never written into a failure.
async function until(read, test, what) {
	const end = Date.now() + 60_000;
	for (;;) {
		const value = read();
		if (test(value)) return value;
		if (Date.now() > end) assert.fail(`${what}: ${JSON.stringify(value)}`);
		await new Promise((resolve) => setTimeout(resolve, 50));
	}
}

const ready = readyProgram();
const notStarting = () => !document.documentElement.classList.contains('starting');

describe('settings dialog', () => {
	async function openSettings(width = 1100) {
		const page = await openPage(ready.browser, ready.program, { width, height: 760 });
		await page.getByRole('heading', { name: 'Your library is empty' }).waitFor();
		await page.getByRole('button', { name: 'Settings' }).click();
		const dialog = page.getByRole('dialog', { name: 'Settings' });
		await dialog.waitFor();
		return { page, dialog };
	}

	it('writes a changed setting to settings.json, keeps the focus inside and closes on Escape', async () => {
		const { page, dialog } = await openSettings();
		// The chosen section's button takes the focus as the dialog opens.
		await page.waitForFunction(() => document.activeElement?.getAttribute('aria-current') === 'true');
		assert.equal(await page.evaluate(() => document.activeElement.textContent.trim()), 'Transcription');
		await page.screenshot({ path: artifactPath('settings-transcription.png') });

		await dialog.getByRole('button', { name: 'Appearance' }).click();
		await dialog.getByRole('radio', { name: 'Dark' }).click();
		await until(() => savedSettings(ready.program)?.theme, (theme) => theme === 'dark', 'the theme in settings.json');
		await page.waitForFunction(() => document.documentElement.dataset.theme === 'dark');
		await dialog.getByRole('button', { name: 'Storage' }).click();
		await dialog.getByRole('radio', { name: '720p' }).click();
		const saved = await until(() => savedSettings(ready.program), (s) => s?.video_height === 720, 'the height in settings.json');
		assert.equal(saved.theme, 'dark');
		await page.screenshot({ path: artifactPath('settings-storage-dark.png') });

		// Tab and Shift+Tab go round inside the dialog.
		for (const key of ['Tab', 'Tab', 'Tab', 'Tab', 'Tab', 'Tab', 'Tab', 'Tab', 'Tab', 'Tab', 'Tab', 'Tab', 'Shift+Tab']) {
			await page.keyboard.press(key);
			assert.ok(await page.evaluate(() => !!document.activeElement?.closest('[role=dialog]')), `focus left on ${key}`);
		}
		await page.keyboard.press('Escape');
		assert.equal(await page.getByRole('dialog').count(), 0);
		assert.equal(await page.evaluate(() => document.activeElement?.getAttribute('aria-label')), 'Settings');

		// The section survives closing and reopening.
		await page.getByRole('button', { name: 'Settings' }).click();
		await dialog.getByRole('radio', { name: '720p' }).waitFor();
	});

	it('shows the clash when a key is taken, replaces it, and Escape only stops recording', async () => {
		const { page, dialog } = await openSettings(900);
		await dialog.getByRole('button', { name: 'Controls' }).click();
		await dialog.getByRole('button', { name: 'Add a key to New chapter here' }).click();
		const recorder = dialog.getByRole('button', { name: 'Press a key for New chapter here, or Escape to cancel' });
		await recorder.waitFor();
		assert.ok(await recorder.evaluate((element) => element === document.activeElement));
		await page.keyboard.press('Escape');
		assert.equal(await recorder.count(), 0);
		assert.equal(await page.getByRole('dialog', { name: 'Settings' }).count(), 1);
		assert.equal(
			await page.evaluate(() => document.activeElement?.getAttribute('aria-label')),
			'Add a key to New chapter here',
		);

		await page.keyboard.press('Enter');
		await recorder.waitFor();
		await page.keyboard.press('k');
		const clash = dialog.getByRole('alert');
		assert.equal((await clash.textContent()).replace(/\s+/g, ' ').trim(), 'K Used by Play or pause. Replace Cancel');
		await page.screenshot({ path: artifactPath('settings-controls-clash.png') });
		await clash.getByRole('button', { name: 'Replace' }).click();
		const saved = await until(
			() => savedSettings(ready.program)?.key_bindings,
			(keys) => keys?.['mark.chapter'] !== undefined,
			'the bindings in settings.json',
		);
		assert.deepEqual(saved, { 'mark.chapter': ['n', 'k'], 'play.toggle': [' '] });
		await dialog.getByRole('button', { name: 'Reset New chapter here' }).click();
		await dialog.getByRole('button', { name: 'Reset Play or pause' }).click();
		await until(() => savedSettings(ready.program)?.key_bindings, (keys) => Object.keys(keys).length === 0, 'no bindings');
		await dialog.getByRole('searchbox', { name: 'Filter controls' }).fill('zzz');
		await dialog.getByText('No control matches “zzz”.').waitFor();
	});

	it('opens on a double-click of its button, whose second click lands on the backdrop', async () => {
		const page = await openPage(ready.browser, ready.program, { width: 1100, height: 760 });
		await page.getByRole('heading', { name: 'Your library is empty' }).waitFor();
		const box = await page.getByRole('button', { name: 'Settings' }).boundingBox();
		await page.mouse.dblclick(box.x + box.width / 2, box.y + box.height / 2);
		// Both clicks have been handled once the pointer's presses are through.
		assert.equal(await page.getByRole('dialog', { name: 'Settings' }).count(), 1);
		// A click of its own on the backdrop still closes it.
		await page.mouse.click(box.x + box.width / 2, box.y + box.height / 2);
		assert.equal(await page.getByRole('dialog', { name: 'Settings' }).count(), 0);
	});

	it('takes a double-click on a key control as one click, though the control under the pointer changed', async () => {
		const { page, dialog } = await openSettings(900);
		await dialog.getByRole('button', { name: 'Controls' }).click();
		const dblclick = async (control) => {
			await control.scrollIntoViewIfNeeded();
			const box = await control.boundingBox();
			await page.mouse.dblclick(box.x + box.width / 2, box.y + box.height / 2);
		};
		// The recorder takes the add button's place.
		await dblclick(dialog.getByRole('button', { name: 'Add a key to New chapter here' }));
		const recorder = dialog.getByRole('button', { name: 'Press a key for New chapter here, or Escape to cancel' });
		assert.equal(await recorder.count(), 1);
		assert.ok(await recorder.evaluate((element) => element === document.activeElement));
		await page.keyboard.press('Escape');
		// Space moves into the place of K's remove button.
		await dblclick(dialog.getByRole('button', { name: 'Remove K from Play or pause' }));
		await until(() => savedSettings(ready.program)?.key_bindings?.['play.toggle'], (keys) => keys !== undefined, 'the play keys');
		assert.deepEqual(savedSettings(ready.program).key_bindings, { 'play.toggle': [' '] });
		assert.equal(await dialog.getByRole('button', { name: 'Remove Space from Play or pause' }).count(), 1);
		await dialog.getByRole('button', { name: 'Reset Play or pause' }).click();
		await until(() => savedSettings(ready.program)?.key_bindings, (keys) => Object.keys(keys).length === 0, 'no bindings');
	});

	it("keeps the keyboard in an action's line when a control that goes as it acts is pressed by Enter", async () => {
		const { page, dialog } = await openSettings(900);
		await dialog.getByRole('button', { name: 'Controls' }).click();
		const keysOf = (id) => savedSettings(ready.program)?.key_bindings?.[id];
		const clashOnK = async () => {
			await dialog.getByRole('button', { name: 'Add a key to New chapter here' }).click();
			await page.keyboard.press('k');
			await dialog.getByRole('alert').waitFor();
		};
		// Each control, pressed, leaves with what it did; the keys after it.
		for (const [control, action, before, id, after] of [
			['Remove K from Play or pause', 'Play or pause', null, 'play.toggle', [' ']],
			['Reset Play or pause', 'Play or pause', null, 'play.toggle', undefined],
			["Remove Shift+M from Mute", 'Mute', null, 'mute.toggle', []],
			['Reset Mute', 'Mute', null, 'mute.toggle', undefined],
			['Cancel', 'New chapter here', clashOnK, 'mark.chapter', undefined],
			['Replace', 'New chapter here', clashOnK, 'mark.chapter', ['n', 'k']],
			['Reset New chapter here', 'New chapter here', null, 'mark.chapter', undefined],
		]) {
			await before?.();
			await dialog.getByRole('button', { name: control, exact: true }).focus();
			// Typed at once: the second Enter goes where the first left the focus.
			await page.keyboard.press('Enter');
			await page.keyboard.press('Enter');
			const recorder = dialog.getByRole('button', { name: `Press a key for ${action}, or Escape to cancel` });
			assert.equal(await recorder.count(), 1, `no recorder for ${action} after ${control}`);
			assert.ok(await recorder.evaluate((element) => element === document.activeElement));
			await page.keyboard.press('Escape');
			await until(() => keysOf(id), (keys) => JSON.stringify(keys) === JSON.stringify(after), `${action}'s keys after ${control}`);
		}
		await dialog.getByRole('button', { name: 'Reset Play or pause' }).click();
		await until(() => savedSettings(ready.program)?.key_bindings, (keys) => Object.keys(keys).length === 0, 'no bindings');
	});

	it('toggles emote providers by click and reorders them by Alt+arrows and by dragging', async () => {
		const { page, dialog } = await openSettings();
		await dialog.getByRole('button', { name: 'Appearance' }).click();
		const row = dialog.getByRole('group', { name: 'Chat emote providers, first one wins' });
		const order = () => row.getByRole('button').evaluateAll((buttons) => buttons.map((b) => b.dataset.provider));
		const providers = () => savedSettings(ready.program)?.emote_providers;
		await row.getByRole('button', { name: 'BetterTTV' }).click();
		await until(providers, (list) => list?.find((p) => p.id === 'bttv')?.on === true, 'BetterTTV on');
		assert.equal(await row.getByRole('button', { name: 'BetterTTV' }).getAttribute('aria-pressed'), 'true');

		// The first one can't move further left: nothing changes.
		await row.getByRole('button', { name: '7TV' }).focus();
		await page.keyboard.press('Alt+ArrowLeft');
		assert.deepEqual(await order(), ['7tv', 'bttv', 'ffz']);
		await row.getByRole('button', { name: 'BetterTTV' }).focus();
		await page.keyboard.press('Alt+ArrowLeft');
		assert.deepEqual(await order(), ['bttv', '7tv', 'ffz']);
		assert.ok(await row.getByRole('button', { name: 'BetterTTV' }).evaluate((b) => b === document.activeElement));
		await until(providers, (list) => list?.[0]?.id === 'bttv', 'BetterTTV first');

		// Dragging FrankerFaceZ two places left moves it and does not toggle it.
		const box = await row.getByRole('button', { name: 'FrankerFaceZ' }).boundingBox();
		const first = await row.getByRole('button', { name: 'BetterTTV' }).boundingBox();
		await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
		await page.mouse.down();
		// Ending left of the first button's centre: both others' centres are right of the pointer.
		const from = box.x + box.width / 2;
		for (let step = 1; step <= 10; step++) {
			await page.mouse.move(from - ((from - (first.x + 5)) * step) / 10, box.y + box.height / 2);
		}
		await page.mouse.up();
		assert.deepEqual(await order(), ['ffz', 'bttv', '7tv']);
		const saved = await until(providers, (list) => list?.[0]?.id === 'ffz', 'FrankerFaceZ first');
		assert.equal(saved[0].on, false);
		await page.screenshot({ path: artifactPath('settings-appearance-emotes.png') });
	});
});

describe('a quit just after a change', () => {
	/** Routes the page's channel so that, between `hold()` and `release()`,
	 * the program's answers to saved settings are kept back, as a busy
	 * machine may keep them; `closed` settles when the program lets go. */
	async function lateSaves(page) {
		const saves = new Set();
		const kept = [];
		let holding = false;
		let pageSide;
		let ended;
		const closed = new Promise((resolve) => (ended = resolve));
		await page.routeWebSocket(/\/socket$/, (side) => {
			pageSide = side;
			const server = side.connectToServer();
			side.onMessage((message) => {
				const call = typeof message === 'string' && message.startsWith('{') ? JSON.parse(message) : null;
				if (call?.name === 'set_settings') saves.add(call.id);
				server.send(message);
			});
			server.onMessage((message) => {
				const answer = typeof message === 'string' && message.startsWith('{') ? JSON.parse(message) : null;
				if (holding && answer && saves.has(answer.id)) kept.push(message);
				else side.send(message);
			});
			server.onClose(() => ended());
		});
		return {
			closed,
			hold: () => (holding = true),
			release: () => {
				holding = false;
				for (const message of kept.splice(0)) pageSide.send(message);
			},
		};
	}

	it('keeps every change made before Ctrl+Q, also while the saves are answered late', async () => {
		let program = await startProgram({ prepare: ({ dataDir }) => placeModel(dataDir) });
		try {
			let late;
			const page = await openPage(ready.browser, program, { width: 1100, height: 760 }, {
				beforeLoad: async (next) => (late = await lateSaves(next)),
			});
			await page.getByRole('heading', { name: 'Your library is empty' }).waitFor();
			await page.getByRole('button', { name: 'Settings' }).click();
			const dialog = page.getByRole('dialog', { name: 'Settings' });
			await dialog.getByRole('button', { name: 'Appearance' }).click();
			late.hold();
			await dialog.getByRole('radio', { name: 'Dark' }).click();
			await dialog.getByRole('button', { name: 'Storage' }).click();
			await dialog.getByRole('radio', { name: '480p' }).click();
			await page.keyboard.press('Escape');
			await page.keyboard.press('Control+q');
			late.release();
			await late.closed;
			await page.close();
			await program.stop({ keepHome: true });
			program = await startProgram({ home: program.home });
			const again = await openPage(ready.browser, program);
			await again.waitForFunction(notStarting);
			const kept = await again.evaluate(() => window.__wrenquillClient.api.getSettings());
			assert.deepEqual([kept.theme, kept.video_height], ['dark', 480]);
			await again.close();
		} finally {
			await program.stop();
		}
	});
});

describe('the window at start', () => {
	it('is shown only once the saved theme is applied', async () => {
		const first = await openPage(ready.browser, ready.program);
		const settings = await first.evaluate(() => window.__wrenquillClient.api.getSettings());
		await first.evaluate((next) => window.__wrenquillClient.api.setSettings(next), { ...settings, theme: 'dark' });
		await first.close();
		// Each request to show the window notes the theme the page has then.
		const page = await openPage(ready.browser, ready.program, undefined, {
			beforeLoad: (next) =>
				next.addInitScript(() => {
					window.__themesAtShow = [];
					const send = WebSocket.prototype.send;
					WebSocket.prototype.send = function (message) {
						if (typeof message === 'string' && message.includes('"name":"plugin:window|show"'))
							window.__themesAtShow.push(document.documentElement.dataset.theme ?? 'none');
						return send.call(this, message);
					};
				}),
		});
		await page.waitForFunction(notStarting);
		assert.deepEqual(await page.evaluate(() => window.__themesAtShow), ['dark']);
		await page.evaluate((next) => window.__wrenquillClient.api.setSettings(next), settings);
		await page.close();
	});
});

describe('popover', () => {
	it('opens by its button, stays for clicks inside, and closes on a click outside, Escape or its button', async () => {
		const page = await openPage(ready.browser, ready.program, { width: 1000, height: 700 });
		await page.getByRole('heading', { name: 'Your library is empty' }).waitFor();
		const button = page.locator('button[title="Change what this searches"]');
		const panel = page.getByRole('dialog', { name: 'Search filter' });
		await button.click();
		await panel.waitFor();
		const box = await panel.boundingBox();
		assert.ok(box.x >= 8 && box.x + box.width <= 1000 - 8, `inside the window: ${JSON.stringify(box)}`);
		const anchor = await button.boundingBox();
		assert.ok(Math.abs(box.x + box.width - (anchor.x + anchor.width)) < 1 || box.x === 8, 'right edge on the anchor');
		assert.ok(box.y >= anchor.y + anchor.height, 'below its button');
		await page.screenshot({ path: artifactPath('popover-search-filter.png') });
		await panel.click({ position: { x: 10, y: 10 } });
		assert.equal(await panel.count(), 1);
		await page.mouse.click(20, 650);
		assert.equal(await panel.count(), 0);
		await button.click();
		await panel.waitFor();
		await page.keyboard.press('Escape');
		assert.equal(await panel.count(), 0);
		await button.click();
		await panel.waitFor();
		await button.click();
		assert.equal(await panel.count(), 0);
	});

	it("keeps the within length's unit the user chose when the filter menu opens again", async () => {
		const page = await openPage(ready.browser, ready.program, { width: 1000, height: 700 });
		await page.getByRole('heading', { name: 'Your library is empty' }).waitFor();
		const button = page.locator('button[title="Change what this searches"]');
		const panel = page.getByRole('dialog', { name: 'Search filter' });
		const shown = async () => [
			await panel.getByRole('spinbutton', { name: 'Within' }).inputValue(),
			await panel.locator('[aria-label="Unit"] [aria-pressed="true"]').textContent(),
		];
		await button.click();
		await panel.waitFor();
		// 120 seconds, in seconds: the largest unit that fits would be minutes.
		await panel.getByRole('button', { name: 's', exact: true }).click();
		await panel.getByRole('spinbutton', { name: 'Within' }).fill('120');
		assert.deepEqual(await shown(), ['120', 's']);
		await page.keyboard.press('Escape');
		await button.click();
		await panel.waitFor();
		assert.deepEqual(await shown(), ['120', 's']);
	});
});
