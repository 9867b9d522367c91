// Fetches the value of the latest wanted request only: at most one fetch is
// in flight, wants that come meanwhile replace each other, and an answer for
// a request no longer wanted is freed at once.
export type LatestFetchParts<A, V> = {
	fetch: (argument: A) => Promise<V>;
	got: (value: V, argument: A) => void;
	free: (value: V) => void;
	failed: (error: unknown, argument: A) => void;
	/** Keep an answer for an older want as long as nothing cleared meanwhile. */
	between?: boolean;
};

export class LatestFetch<A, V> {
	#parts: LatestFetchParts<A, V>;
	#wanted: { argument: A } | null = null;
	#flying = false;
	#held: V | null = null;
	#generation = 0;

	constructor(parts: LatestFetchParts<A, V>) {
		this.#parts = parts;
	}

	want(argument: A) {
		this.#wanted = { argument };
		void this.#run();
	}

	clear() {
		this.#wanted = null;
		this.#generation++;
		if (this.#held !== null) this.#parts.free(this.#held);
		this.#held = null;
	}

	async #run() {
		if (this.#flying || !this.#wanted) return;
		const asked = this.#wanted;
		const generation = this.#generation;
		this.#flying = true;
		try {
			const value = await this.#parts.fetch(asked.argument);
			const still = this.#wanted === asked || (!!this.#parts.between && !!this.#wanted && this.#generation === generation);
			if (still) {
				const previous = this.#held;
				this.#held = value;
				this.#parts.got(value, asked.argument);
				if (previous !== null) this.#parts.free(previous);
			} else {
				this.#parts.free(value);
			}
		} catch (error) {
			if (this.#wanted === asked) this.#parts.failed(error, asked.argument);
		} finally {
			this.#flying = false;
		}
		if (this.#wanted && this.#wanted !== asked) void this.#run();
	}
}
