// The page served by the real program paints the theme's background in its
// first frame and boots with no content-security-policy violation.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { firstPixel, openBrowser, startProgram } from './program.mjs';

const themes = [
	{ colorScheme: 'light', background: '#f4f4f2' },
	{ colorScheme: 'dark', background: '#141413' },
];

describe('page boot', () => {
	let program;
	before(async () => {
		program = await startProgram();
	});
	after(async () => {
		await program?.stop();
	});

	for (const { colorScheme, background } of themes) {
		it(`paints the first frame in the ${colorScheme} background before scripts and styles load`, async () => {
			const browser = await openBrowser({ colorScheme });
			try {
				const page = await browser.context.newPage();
				// Only the page itself arrives: what shows is the first frame's
				// inline style alone.
				await page.route('**/_app/**', (route) => route.abort());
				await page.goto(program.origin, { waitUntil: 'load' });
				assert.equal(await page.evaluate(() => document.documentElement.className), 'starting');
				assert.equal(firstPixel(await page.screenshot()), background);
			} finally {
				await browser.close();
			}
		});
	}

	it('boots the application with no policy violation', async () => {
		const browser = await openBrowser({ colorScheme: 'dark' });
		try {
			const page = await browser.context.newPage();
			const problems = [];
			page.on('console', (message) => {
				// Commands the back end doesn't answer yet fail as calls and are
				// logged by the page; what counts here is the policy and script errors.
				if (/Content Security Policy|Refused to/i.test(message.text())) {
					problems.push(message.text());
				}
			});
			page.on('pageerror', (error) => problems.push(String(error)));
			// The channel is handed over as the shell hands it.
			await page.addInitScript((channel) => {
				window.__WRENQUILL__ = Object.freeze(channel);
			}, program.channel);
			await page.addInitScript(() => {
				document.addEventListener('securitypolicyviolation', (event) => {
					console.error(`Content Security Policy violation: ${event.violatedDirective} ${event.blockedURI}`);
				});
			});
			const response = await page.goto(`${program.origin}/?x=1`, { waitUntil: 'load' });
			assert.equal(response.status(), 200);
			assert.match(response.headers()['content-security-policy'], /script-src 'self' 'sha256-[A-Za-z0-9+/]+=*'/);
			// The application's root has mounted once the busy cursor is gone.
			await page.waitForFunction(() => !document.documentElement.classList.contains('starting'));
			const style = await page.evaluate(() => {
				const root = getComputedStyle(document.documentElement);
				return { bg: root.getPropertyValue('--bg').trim(), body: getComputedStyle(document.body).backgroundColor };
			});
			assert.deepEqual(style, { bg: '#141413', body: 'rgb(20, 20, 19)' });
			assert.equal(await page.title(), 'Wrenquill');
			assert.equal(firstPixel(await page.screenshot()), '#141413');
			assert.deepEqual(problems, []);
		} finally {
			await browser.close();
		}
	});

	it('takes every token from the chosen set whatever the system prefers', async () => {
		const browser = await openBrowser();
		try {
			const page = await browser.context.newPage();
			await page.goto(program.origin, { waitUntil: 'load' });
			await page.waitForFunction(() => !document.documentElement.classList.contains('starting'));
			const names = ['--bg', '--bg-rgb', '--surface', '--text', '--accent', '--accent-text', '--mark',
				'--pick', '--danger-soft', '--author-floor', '--stage', '--shadow', '--chapter', '--radius'];
			const tokens = async (systemScheme, theme) => {
				await page.emulateMedia({ colorScheme: systemScheme });
				return page.evaluate(
					([theme, names]) => {
						const root = document.documentElement;
						if (theme) root.setAttribute('data-theme', theme);
						else root.removeAttribute('data-theme');
						const style = getComputedStyle(root);
						return Object.fromEntries(names.map((name) => [name, style.getPropertyValue(name).trim()]));
					},
					[theme, names],
				);
			};
			const light = await tokens('light', null);
			const dark = await tokens('dark', null);
			assert.equal(light['--bg'], '#f4f4f2');
			assert.equal(light['--bg-rgb'], '244 244 242');
			assert.equal(dark['--bg'], '#141413');
			assert.notEqual(dark['--author-floor'], light['--author-floor']);
			assert.equal(dark['--radius'], light['--radius']);
			assert.deepEqual(await tokens('dark', 'light'), light);
			assert.deepEqual(await tokens('light', 'dark'), dark);
			assert.deepEqual(await tokens('light', 'light'), light);
			assert.deepEqual(await tokens('dark', 'dark'), dark);
		} finally {
			await browser.close();
		}
	});
});
