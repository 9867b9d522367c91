// Runs a function once the pointer rests on an element: after 100 ms without
// a move, or sooner when its last few moves were slow. A press, a drag or
// leaving the element starts it over, so a later rest runs it again.

const REST_MS = 100;
const SAMPLES = 4;
/** Pixels per millisecond below which the pointer counts as resting. */
const SLOW = 0.1;

type Sample = { x: number; y: number; t: number };

export class HoverIntent {
	#run: () => void;
	#samples: Sample[] = [];
	#timer: ReturnType<typeof setTimeout> | undefined;
	#ran = false;

	constructor(run: () => void) {
		this.#run = run;
	}

	set run(run: () => void) {
		this.#run = run;
	}

	/** A move with no button held feeds it; one with a button held starts it over. */
	move(x: number, y: number, t: number, buttons: number) {
		if (buttons) return this.reset();
		if (this.#ran) return;
		this.#samples = [...this.#samples, { x, y, t }].slice(-SAMPLES);
		clearTimeout(this.#timer);
		this.#timer = setTimeout(() => this.#fire(), REST_MS);
		if (this.#samples.length === SAMPLES && this.#speed() < SLOW) this.#fire();
	}

	reset() {
		clearTimeout(this.#timer);
		this.#samples = [];
		this.#ran = false;
	}

	#speed(): number {
		let path = 0;
		for (let i = 1; i < this.#samples.length; i++) {
			const [a, b] = [this.#samples[i - 1], this.#samples[i]];
			path += Math.hypot(b.x - a.x, b.y - a.y);
		}
		const span = this.#samples.at(-1)!.t - this.#samples[0].t;
		return span > 0 ? path / span : Infinity;
	}

	#fire() {
		clearTimeout(this.#timer);
		if (this.#ran) return;
		this.#ran = true;
		this.#run();
	}
}

/** The behaviour on an element: `use:hoverIntent={run}`. */
export function hoverIntent(node: HTMLElement, run: () => void) {
	const intent = new HoverIntent(run);
	const move = (event: PointerEvent) => intent.move(event.clientX, event.clientY, event.timeStamp, event.buttons);
	const reset = () => intent.reset();
	node.addEventListener('pointermove', move);
	node.addEventListener('pointerleave', reset);
	node.addEventListener('pointerdown', reset);
	return {
		update(next: () => void) {
			intent.run = next;
		},
		destroy() {
			intent.reset();
			node.removeEventListener('pointermove', move);
			node.removeEventListener('pointerleave', reset);
			node.removeEventListener('pointerdown', reset);
		},
	};
}
