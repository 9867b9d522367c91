// Opens and closes of the native player in the order they were asked: an
// open waits for the last close asked before it, so a new player's open
// never overtakes the close of the one it replaces.

export class OpenQueue {
	#tail: Promise<unknown> = Promise.resolve();

	/** Runs `open` once the last close has answered (or failed). */
	open<T>(open: () => Promise<T>): Promise<T> {
		return this.#tail.then(open);
	}

	/** Makes `close` the new tail; its failure is ignored. */
	close(close: () => Promise<unknown>): void {
		this.#tail = this.#tail.then(close).catch(() => undefined);
	}
}

export const openQueue = new OpenQueue();
