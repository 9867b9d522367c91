// A button's menu that opens by a right-click or by holding the button: a
// press held 400 ms without moving 4 px opens it, sliding onto an entry
// points at it, and releasing there picks it. The click that ends a hold
// sees `held` and does nothing.

/** What the menu needs of the page: the window's pointer events, the
 * element under a point and timers. */
export interface HoldHost {
	listen(type: 'pointermove' | 'pointerup' | 'pointercancel', handler: (event: PointerEvent) => void): () => void;
	elementAt(x: number, y: number): Element | null;
	setTimeout(run: () => void, ms: number): unknown;
	clearTimeout(timer: unknown): void;
}

export const HOLD_MS = 400;
const MOVE_PX = 4;

function pageHost(): HoldHost {
	return {
		listen(type, handler) {
			window.addEventListener(type, handler);
			return () => window.removeEventListener(type, handler);
		},
		elementAt: (x, y) => document.elementFromPoint(x, y),
		setTimeout: (run, ms) => setTimeout(run, ms),
		clearTimeout: (timer) => clearTimeout(timer as ReturnType<typeof setTimeout>),
	};
}

type Press = { x: number; y: number; timer: unknown };

export class HoldMenu {
	open = $state(false);
	/** The entry under the pointer during a hold. */
	pointed = $state<Element | null>(null);
	/** The menu was opened by holding. */
	held = $state(false);
	#press: Press | null = null;
	#stops: (() => void)[] = [];
	#host: HoldHost | null;

	constructor(
		private readonly selector: string,
		private readonly pick: (entry: Element) => void,
		private readonly onOpen: () => void = () => {},
		host?: HoldHost,
	) {
		this.#host = host ?? null;
	}

	get #page(): HoldHost {
		this.#host ??= pageHost();
		return this.#host;
	}

	/** A pointer press on the button. */
	down(event: Pick<PointerEvent, 'button' | 'clientX' | 'clientY'>) {
		if (event.button !== 0) return;
		this.#dropPress();
		this.held = false;
		this.pointed = null;
		const press: Press = { x: event.clientX, y: event.clientY, timer: null };
		press.timer = this.#page.setTimeout(() => {
			if (this.#press !== press) return;
			this.#press = null;
			this.held = true;
			this.onOpen();
			this.open = true;
		}, HOLD_MS);
		this.#press = press;
		this.#listen();
	}

	/** A right-click on the button. */
	menu(event: Pick<MouseEvent, 'preventDefault'>) {
		event.preventDefault();
		this.#dropPress();
		this.held = false;
		this.pointed = null;
		if (this.open) return;
		this.onOpen();
		this.open = true;
	}

	close() {
		this.open = false;
		this.pointed = null;
	}

	#entryAt(event: Pick<PointerEvent, 'clientX' | 'clientY'>): Element | null {
		return this.#page.elementAt(event.clientX, event.clientY)?.closest(this.selector) ?? null;
	}

	#listen() {
		if (this.#stops.length) return;
		this.#stops = [
			this.#page.listen('pointermove', (event) => this.#moved(event)),
			this.#page.listen('pointerup', (event) => this.#released(event)),
			this.#page.listen('pointercancel', () => this.#dropPress()),
		];
	}

	#unlisten() {
		for (const stop of this.#stops) stop();
		this.#stops = [];
	}

	#dropPress() {
		if (this.#press) this.#page.clearTimeout(this.#press.timer);
		this.#press = null;
	}

	#moved(event: PointerEvent) {
		const primary = (event.buttons & 1) === 1;
		const press = this.#press;
		if (press) {
			if (!primary || Math.hypot(event.clientX - press.x, event.clientY - press.y) >= MOVE_PX) this.#dropPress();
		} else if (this.open && this.held) {
			if (primary) this.pointed = this.#entryAt(event);
			else this.close();
		}
		if (!this.#press && !(this.open && this.held)) this.#unlisten();
	}

	#released(event: PointerEvent) {
		this.#dropPress();
		this.#unlisten();
		this.pointed = null;
		if (!(this.open && this.held)) return;
		this.open = false;
		const entry = this.#entryAt(event);
		if (entry) this.pick(entry);
		// The click that follows this release comes in the same task: it must still see the hold.
		this.#page.setTimeout(() => (this.held = false), 0);
	}
}
