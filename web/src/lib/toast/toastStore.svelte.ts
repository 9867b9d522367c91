// The one toast that may be up at a time. Ordinary toasts go after 6 s;
// error and staying toasts stay until replaced or dismissed. Every toast has
// a number, so a caller can take down its own toast without touching a newer
// one, and a late timer can't take down a newer toast.

export type ToastAction = { label: string; run: () => void };
export type Toast = { message: string; action?: ToastAction; seq: number; error?: true };

export const TOAST_MS = 6000;

export class ToastStore {
	shown = $state<Toast | null>(null);
	#count = 0;
	#timer: ReturnType<typeof setTimeout> | null = null;

	#cancelTimer() {
		if (this.#timer !== null) clearTimeout(this.#timer);
		this.#timer = null;
	}

	#put(toast: Omit<Toast, 'seq'>, timed: boolean): number {
		this.#cancelTimer();
		const seq = ++this.#count;
		this.shown = { ...toast, seq };
		if (timed) {
			this.#timer = setTimeout(() => {
				if (this.shown?.seq === seq) this.shown = null;
			}, TOAST_MS);
		}
		return seq;
	}

	show(message: string, action?: ToastAction): number {
		return this.#put(action ? { message, action } : { message }, true);
	}

	stay(message: string): number {
		return this.#put({ message }, false);
	}

	/** Leaves an ordinary toast with the same message up as it is. */
	showUnlessUp(message: string): number {
		const up = this.shown;
		if (up && !up.error && up.message === message) return up.seq;
		return this.show(message);
	}

	error(message: string, action?: ToastAction): number {
		return this.#put(action ? { message, action, error: true } : { message, error: true }, false);
	}

	drop(seq: number): void {
		if (this.shown?.seq === seq) this.hide();
	}

	hide(): void {
		this.#cancelTimer();
		this.shown = null;
	}
}

export const toastStore = new ToastStore();
