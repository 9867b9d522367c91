import { afterEach, describe, expect, it, vi } from 'vitest';
import type { UpdateProgress } from '$contract/page_types';
import { UpdaterStore, type UpdaterHost } from './updaterStore.svelte';

const update = { version: '0.8.0-beta+2', current_version: '0.7.3', notes: null, date: null, installable: true };

function host(overrides: Partial<UpdaterHost> = {}): UpdaterHost & { restarts: number } {
	const made = {
		restarts: 0,
		selfUpdatable: async () => true,
		check: async () => update,
		downloadAndInstall: async () => undefined,
		restart: async () => {
			made.restarts++;
		},
		confirm: async () => true,
		...overrides,
	};
	return made;
}

afterEach(() => vi.useRealTimers());

describe('update checks', () => {
	it.each([
		['a copy that cannot update itself', { selfUpdatable: async () => false }, null, /can't update itself\. New versions are at wrenquill\.app\.$/],
		['no update', { check: async () => null }, null, /^Wrenquill is up to date\.$/],
		['a failing feed', { check: () => Promise.reject('Bad signature.') }, /^Couldn't check for updates: Bad signature\.$/, null],
		[
			'an unreachable host, in the back end\'s one sentence',
			{ check: () => Promise.reject("Couldn't check for updates (couldn't find the host files.wrenquill.app). Check the connection and try again.") },
			/^Couldn't check for updates \(couldn't find the host files\.wrenquill\.app\)\. Check the connection and try again\.$/,
			null,
		],
	])('a manual check reports %s; an automatic one reports nothing', async (_name, overrides, error, status) => {
		const manual = new UpdaterStore(host(overrides as Partial<UpdaterHost>));
		await manual.check(true);
		if (error) expect(manual.error).toMatch(error);
		else expect(manual.error).toBeNull();
		if (status) expect(manual.status).toMatch(status);
		else expect(manual.status).toBeNull();
		const automatic = new UpdaterStore(host(overrides as Partial<UpdaterHost>));
		await automatic.check(false);
		expect([automatic.error, automatic.status, automatic.checking]).toEqual([null, null, false]);
	});

	it('does nothing for a check while another runs, and checks again after 24 hours', async () => {
		vi.useFakeTimers();
		let checks = 0;
		const store = new UpdaterStore(host({ check: async () => (checks++, update) }));
		const stop = store.start();
		await store.check(true);
		expect(checks).toBe(1);
		await vi.advanceTimersByTimeAsync(86_400_000);
		expect(checks).toBe(2);
		stop();
		await vi.advanceTimersByTimeAsync(86_400_000);
		expect(checks).toBe(2);
	});
});

describe('installing', () => {
	it('asks first while a VOD is in progress, and "Not now" changes nothing', async () => {
		let installs = 0;
		const made = host({ confirm: async () => false, downloadAndInstall: async () => void installs++ });
		const store = new UpdaterStore(made);
		await store.check(false);
		store.busy = true;
		await store.install();
		expect([installs, made.restarts, store.installing, store.available]).toEqual([0, 0, false, update]);
	});

	it('follows the progress, indeterminate without a length, then restarts', async () => {
		const seen: (number | null)[] = [];
		const feed = (events: UpdateProgress[]) =>
			async function (this: unknown, onEvent: (event: UpdateProgress) => void) {
				for (const event of events) {
					onEvent(event);
					seen.push(store.progress);
				}
			};
		let store = new UpdaterStore(host());
		const known = host({
			downloadAndInstall: (onEvent) =>
				feed([
					{ event: 'Started', contentLength: 100 },
					{ event: 'Progress', chunkLength: 40 },
					{ event: 'Progress', chunkLength: 60 },
					{ event: 'Finished' },
				])(onEvent),
		});
		store = new UpdaterStore(known);
		await store.check(false);
		await store.install();
		expect(seen).toEqual([null, 0.4, 1, 1]);
		expect(known.restarts).toBe(1);

		seen.length = 0;
		const unknown = host({
			downloadAndInstall: (onEvent) => feed([{ event: 'Started', contentLength: 0 }, { event: 'Progress', chunkLength: 10 }])(onEvent),
		});
		store = new UpdaterStore(unknown);
		await store.check(false);
		await store.install();
		expect(seen).toEqual([null, null]);
	});

	it('keeps the update offered after a failed install', async () => {
		const made = host({ downloadAndInstall: () => Promise.reject('The signature does not match.') });
		const store = new UpdaterStore(made);
		await store.check(false);
		await store.install();
		expect(store.error).toBe(
			"The update couldn't be installed (The signature does not match.). You can download it from wrenquill.app instead.",
		);
		expect([store.installing, store.available, made.restarts]).toEqual([false, update, 0]);
	});
});
