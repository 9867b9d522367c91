// The page's video downloads: which VODs' whole videos are downloading, how
// far each has got, which failed and why. The library's rows and the player
// read it.
import { SvelteMap, SvelteSet } from 'svelte/reactivity';

export type VideoProgress = { id: number; progress: number | null; error: string | null; streamed: boolean };

export interface VideoDownloadHost {
	onProgress(handler: (event: VideoProgress) => void): Promise<unknown>;
	downloads(): Promise<number[]>;
	keep(id: number, height: number | null): Promise<unknown>;
	stop(id: number): Promise<unknown>;
}

export class VideoDownloadStore {
	/** VOD id → fraction downloaded, for the downloads that run. */
	readonly progress = new SvelteMap<number, number>();
	/** VOD id → why its last download failed. */
	readonly errors = new SvelteMap<number, string>();
	/** The running downloads that can't play until they are complete. */
	readonly playsOnceIn = new SvelteSet<number>();
	#host: VideoDownloadHost;
	#started: Promise<void> | null = null;

	constructor(host: VideoDownloadHost) {
		this.#host = host;
	}

	/** Follows the downloads' events, then adds the running ones no event has
	 * mentioned yet; once per page. */
	start(): Promise<void> {
		this.#started ??= this.#start();
		return this.#started;
	}

	async #start() {
		const seen = new Set<number>();
		await this.#host
			.onProgress((event) => {
				seen.add(event.id);
				this.#take(event);
			})
			.catch(() => console.warn('video downloads'));
		try {
			for (const id of await this.#host.downloads())
				if (!seen.has(id) && !this.progress.has(id)) this.progress.set(id, 0);
		} catch {
			console.warn('video downloads');
		}
	}

	#take({ id, progress, error, streamed }: VideoProgress) {
		if (progress === null) this.progress.delete(id);
		else this.progress.set(id, progress);
		if (progress !== null && !streamed) this.playsOnceIn.add(id);
		else this.playsOnceIn.delete(id);
		if (error) this.errors.set(id, error);
	}

	/** Starts keeping the VOD's video, at the height or else the setting's. */
	async keep(id: number, height: number | null) {
		this.errors.delete(id);
		this.progress.set(id, 0);
		try {
			await this.#host.keep(id, height);
		} catch (failure) {
			this.progress.delete(id);
			this.errors.set(id, String(failure));
		}
	}

	async stop(id: number) {
		try {
			await this.#host.stop(id);
		} catch (failure) {
			this.errors.set(id, String(failure));
		}
	}
}
