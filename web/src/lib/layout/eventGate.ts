// Holds event handlers back while the VOD list is being loaded, then runs
// them in the order they arrived, so an event is never applied to a list
// that a load is about to replace.
export class EventGate {
	#open = false;
	#queued: (() => void)[] = [];

	pass(handler: () => void): void {
		if (this.#open) handler();
		else this.#queued.push(handler);
	}

	shut(): void {
		this.#open = false;
	}

	open(): void {
		this.#open = true;
		const queued = this.#queued.splice(0);
		for (const handler of queued) handler();
	}
}
