// Whether the program's native player can be used. Asked once per page; a
// "no" (or a failure) is asked again a few times, since the player's screen
// may come up after the page, and a later "yes" answers every later ask.
import { api } from '$lib/ipc/api';

/** The waits before each ask again, each counted from the previous answer. */
export const PROBE_RETRIES = [500, 1500, 3000, 10000];

export class PlayerProbe {
	#first: Promise<boolean> | null = null;
	#final: Promise<boolean> | null = null;
	#yes = false;

	constructor(
		private readonly available: () => Promise<unknown>,
		private readonly wait: (ms: number) => Promise<void> = (ms) => new Promise((done) => setTimeout(done, ms)),
	) {}

	ask(): Promise<boolean> {
		if (this.#yes) return Promise.resolve(true);
		if (!this.#first) {
			const first = this.#asked();
			this.#first = first;
			this.#final = first.then((yes) => yes || this.#retry());
			void this.#final.then((yes) => (this.#yes = yes));
		}
		return this.#first;
	}

	/** The answer once the asks again are over: yes as soon as one says yes. */
	eventually(): Promise<boolean> {
		void this.ask();
		return this.#final ?? Promise.resolve(this.#yes);
	}

	#asked(): Promise<boolean> {
		return this.available().then(
			(answer) => answer === true,
			() => false,
		);
	}

	async #retry(): Promise<boolean> {
		for (const ms of PROBE_RETRIES) {
			await this.wait(ms);
			if (await this.#asked()) return true;
		}
		return false;
	}
}

export const playerProbe = new PlayerProbe(() => api.playerAvailable());
