// Looks for an update at start and then every 24 hours, holds what it found,
// and installs it on request, then restarts. Only a manual check reports its
// outcome; automatic checks fail silently.
import type { AvailableUpdate, UpdateProgress } from '$contract/page_types';
import { api } from '$lib/ipc/api';
import { appEvents } from '$lib/ipc/appEvents';
import { shell } from '$lib/ipc/shell';
import { confirmWarning } from '$lib/common/warnings';
import { PRODUCT_DOMAIN } from '$lib/common/productLinks';

export const CHECK_INTERVAL_MS = 86_400_000;

/** What the store needs of the back end and the shell; fakes in tests. */
export interface UpdaterHost {
	selfUpdatable(): Promise<boolean>;
	check(): Promise<AvailableUpdate | null>;
	/** Downloads and installs, reporting each progress event. */
	downloadAndInstall(onEvent: (event: UpdateProgress) => void): Promise<void>;
	restart(): Promise<unknown>;
	confirm(text: string, ok: string, cancel: string): Promise<boolean>;
}

const pageHost: UpdaterHost = {
	selfUpdatable: () => api.selfUpdatable(),
	check: () => api.checkUpdate(),
	async downloadAndInstall(onEvent) {
		const stop = await appEvents.updateProgress(onEvent);
		try {
			await api.installUpdate();
		} finally {
			stop();
		}
	},
	restart: () => shell.restart(),
	confirm: (text, ok, cancel) => confirmWarning(text, ok, cancel),
};

// The back end says a failure to reach the feed's host in its own whole
// sentence; anything else follows the page's opening words.
function checkFailure(reason: string): string {
	return reason.startsWith("Couldn't check for updates") ? reason : `Couldn't check for updates: ${reason}`;
}

export class UpdaterStore {
	available = $state<AvailableUpdate | null>(null);
	checking = $state(false);
	installing = $state(false);
	progress = $state<number | null>(null);
	error = $state<string | null>(null);
	status = $state<string | null>(null);
	/** Set by the app: some VOD is downloading or transcribing. */
	busy = false;
	#host: UpdaterHost;

	constructor(host: UpdaterHost = pageHost) {
		this.#host = host;
	}

	/** Checks now and every 24 hours; answers the function that stops it. */
	start(): () => void {
		void this.check(false);
		const timer = setInterval(() => void this.check(false), CHECK_INTERVAL_MS);
		return () => clearInterval(timer);
	}

	async check(manual: boolean): Promise<void> {
		if (this.checking || this.installing) return;
		this.checking = true;
		if (manual) {
			this.status = null;
			this.error = null;
		}
		try {
			if (!(await this.#host.selfUpdatable())) {
				if (manual) {
					this.status = `This copy wasn't installed from a package, so it can't update itself. New versions are at ${PRODUCT_DOMAIN}.`;
				}
				return;
			}
			this.available = await this.#host.check();
			if (manual && !this.available) this.status = 'Wrenquill is up to date.';
		} catch (reason) {
			if (manual) this.error = checkFailure(String(reason));
		} finally {
			this.checking = false;
		}
	}

	async install(): Promise<void> {
		const update = this.available;
		if (!update || !update.installable || this.installing) return;
		if (this.busy) {
			const go = await this.#host.confirm(
				'Wrenquill restarts to update. The VOD in progress carries on from where it was after the restart.',
				'Restart and update',
				'Not now',
			);
			if (!go) return;
		}
		this.installing = true;
		this.error = null;
		this.progress = null;
		let total = 0;
		let received = 0;
		try {
			await this.#host.downloadAndInstall((event) => {
				if (event.event === 'Started') total = event.contentLength || 0;
				else if (event.event === 'Progress') {
					received += event.chunkLength;
					this.progress = total > 0 ? Math.min(1, received / total) : null;
				}
			});
			await this.#host.restart();
		} catch (reason) {
			this.error = `The update couldn't be installed (${String(reason)}). You can download it from ${PRODUCT_DOMAIN} instead.`;
			this.installing = false;
		}
	}
}

export const updaterStore = new UpdaterStore();
