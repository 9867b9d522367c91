// Answers of one kind of request of which only the newest counts. Commands
// that run as tasks can answer out of order, so an answer (or a failure)
// that arrives after a newer request of the same kind started is dropped.

export const STALE: unique symbol = Symbol('stale');

/** Wraps `ask` so that each call answers its value, or `STALE` when a newer
 * call started meanwhile; only the newest call's failure is thrown. */
export function newestOnly<T>(ask: () => Promise<T>): () => Promise<T | typeof STALE> {
	let count = 0;
	return async () => {
		const mine = ++count;
		try {
			const value = await ask();
			return mine === count ? value : STALE;
		} catch (error) {
			if (mine === count) throw error;
			return STALE;
		}
	};
}
