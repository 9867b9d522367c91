// The two runs the Updates section starts, the YouTube helper's install and
// the video downloader's update, live beside the settings dialog instead of
// inside it: each listens to its own progress and end for as long as it
// runs, so the dialog closed and opened again meanwhile shows the run still
// going, with its progress, and then how it ended.
import type { SetupProgress, SetupStatus } from '$contract/page_types';
import { api, appEvents } from '$lib/ipc';
import { failureLines } from '$lib/setup/setupRows';

/** Subscribes to every event of a run before it starts; answers the one stop. */
async function listening(subscriptions: Promise<() => void>[]): Promise<() => void> {
	const settled = await Promise.allSettled(subscriptions);
	return () => {
		for (const each of settled) if (each.status === 'fulfilled') each.value();
	};
}

class HelperInstall {
	running = $state(false);
	progress = $state<SetupProgress | null>(null);
	failures = $state<string[]>([]);
	installed = $state(false);
	/** The setup status as last read. */
	status = $state<SetupStatus | null>(null);

	async readStatus(): Promise<void> {
		try {
			this.status = await api.setupStatus();
		} catch (error) {
			console.error('setup status', error);
		}
	}

	async start(): Promise<void> {
		if (this.running) return;
		this.failures = [];
		this.installed = false;
		this.progress = null;
		this.running = true;
		let stop = () => {};
		stop = await listening([
			appEvents.setupProgress((item, progress) => {
				if (item === 'deno') this.progress = progress;
			}),
			appEvents.setupDone((failure) => {
				stop();
				this.failures = failure ? failureLines(failure) : [];
				void this.readStatus().then(() => {
					this.installed = !!this.status?.js_runtime;
					this.running = false;
					this.progress = null;
				});
			}),
		]);
		try {
			await api.runSetup();
		} catch (error) {
			stop();
			this.running = false;
			this.failures = [String(error)];
		}
	}
}

class DownloaderUpdate {
	running = $state(false);
	progress = $state<SetupProgress | null>(null);
	result = $state<string | null>(null);
	failed = $state(false);

	async start(): Promise<void> {
		if (this.running) return;
		this.running = true;
		this.result = null;
		this.failed = false;
		const stop = await listening([appEvents.ytDlpProgress((progress) => (this.progress = progress))]);
		try {
			this.result = await api.updateYtDlp();
		} catch (error) {
			this.result = String(error);
			this.failed = true;
		} finally {
			stop();
			this.running = false;
			this.progress = null;
		}
	}
}

export const helperInstall = new HelperInstall();
export const downloaderUpdate = new DownloaderUpdate();
