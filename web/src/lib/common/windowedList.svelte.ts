// A long list that builds only the rows near its view. Rows are drawn in
// normal flow inside a rows element within the scrolling element; gaps of the
// skipped rows' height keep the scroll height whole. Row heights start as
// estimates and are corrected as rows are measured; a correction above the
// view moves the scroll position with it, so what is shown stays put.
import { tick, untrack } from 'svelte';
import { builtRange, prefixPositions, stepRange, windowPieces, type RowRange } from './windowing';

/** A row's key: a number, or a string that doesn't start with "gap ". */
export type RowKey = number | string;
/** A gap in the drawn list: "gap " + the index of the row after it + " " + its height. */
export type Gap = `gap ${number} ${number}`;

const gapName = (before: number, height: number): Gap => `gap ${before} ${Math.round(height)}`;
/** A gap's height in pixels; null for a row's key. */
export const gapHeight = (piece: RowKey | Gap) =>
	typeof piece === 'string' && piece.startsWith('gap ') ? Number(piece.slice(piece.lastIndexOf(' ') + 1)) : null;

/** How far beyond the view rows are built once the list has been drawn. The
 * first draw builds only what is in view, and the margin then grows a step
 * at a time, so no one task builds many rows. */
const MARGIN = 600;
const MARGIN_STEP = 150;
/** Rows built at most in one task; a jump far down the list builds the rows
 * in view over a few tasks. */
const BUDGET = 4;
/** Rows built at most in one task while the first view fills: more than a
 * tall window holds, fewer than a view measured before the page's layout
 * settled (the whole list) would ask for. */
const FILL_BUDGET = 48;

export class WindowedList {
	/** The element holding the rows and gaps, inside the scrolling element. */
	rowsElement: HTMLElement | null = null;
	#scroller: HTMLElement | null = null;
	#measured = new Map<RowKey, number>();
	#version = $state(0);
	#top = $state(0);
	#view = $state(0);
	#margin = $state(0);
	#observer: ResizeObserver | null = null;
	#observed = new Map<Element, RowKey>();
	#growing: ReturnType<typeof setTimeout> | undefined;
	#built = $state.raw<RowRange>({ first: 0, last: -1 });
	#nudge = $state(0);
	/** The row last scrolled to, kept built until it has been used. */
	#revealed = $state<RowKey | null>(null);
	/** Until the first rows have been measured and the task after it comes,
	 * every row in view is built at once: a few per task made the first view
	 * fill in frame by frame as the measured rows turned out shorter than
	 * guessed. */
	#filling = true;

	/** Made while a component is set up: it builds rows a few at a time. */
	constructor(
		private readonly keys: () => RowKey[],
		/** The height a row is thought to have until it is measured. */
		private readonly estimate: (index: number) => number,
		/** Rows kept built wherever they are: the focused one, the dragged one. */
		private readonly pinned: () => RowKey[] = () => [],
	) {
		$effect(() => {
			void this.#nudge;
			const wanted = builtRange(this.positions, this.#top, this.#view, this.#margin);
			const view = builtRange(this.positions, this.#top, this.#view, 0);
			const next = stepRange(
				untrack(() => this.#built),
				wanted,
				view,
				this.#filling ? Math.min(FILL_BUDGET, Math.max(BUDGET, view.last - view.first + 1)) : BUDGET,
			);
			this.#built = next;
			if (next.first === wanted.first && next.last === wanted.last) return;
			const more = setTimeout(() => this.#nudge++);
			return () => clearTimeout(more);
		});
	}

	// The keys and estimates are worked out again only when the rows change,
	// not at each measurement or scroll.
	readonly #keys = $derived.by(() => this.keys());
	readonly #estimates = $derived.by(() => this.#keys.map((_, at) => this.estimate(at)));
	readonly #index = $derived.by(() => new Map(this.#keys.map((key, at) => [key, at])));

	readonly positions = $derived.by(() => {
		void this.#version;
		const estimates = this.#estimates;
		return prefixPositions(this.#keys.map((key, at) => this.#measured.get(key) ?? estimates[at]));
	});

	/** The list as drawn: a built row's key, or a gap's name and height. */
	readonly pieces: (RowKey | Gap)[] = $derived.by(() => {
		const pins = [...this.pinned(), this.#revealed].map((key) => (key === null ? -1 : (this.#index.get(key) ?? -1)));
		const keys = this.#keys;
		return windowPieces(this.positions, this.#built, pins).map((piece) =>
			piece.kind === 'row' ? keys[piece.index] : gapName(piece.before, piece.height),
		);
	});

	indexOf(key: RowKey): number {
		return this.#index.get(key) ?? -1;
	}

	/** The scrolling element (a Svelte action's body). */
	scroller = (node: HTMLElement) => {
		this.#scroller = node;
		const update = () => this.#follow();
		node.addEventListener('scroll', update, { passive: true });
		const resized = typeof ResizeObserver === 'undefined' ? null : new ResizeObserver(update);
		resized?.observe(node);
		update();
		return {
			destroy: () => {
				clearTimeout(this.#growing);
				node.removeEventListener('scroll', update);
				resized?.disconnect();
				this.#observer?.disconnect();
				this.#observer = null;
				this.#observed.clear();
				if (this.#scroller === node) this.#scroller = null;
			},
		};
	};

	/** A built row's element, measured while it is built (a Svelte action's body). */
	row = (node: HTMLElement, key: RowKey) => {
		this.#observer ??=
			typeof ResizeObserver === 'undefined' ? null : new ResizeObserver((entries) => this.#measure(entries));
		this.#observed.set(node, key);
		this.#observer?.observe(node);
		return {
			update: (next: RowKey) => void this.#observed.set(node, next),
			destroy: () => {
				this.#observed.delete(node);
				this.#observer?.unobserve(node);
			},
		};
	};

	/** Where row `index` is in the window's coordinates, built or not. */
	rowBox(index: number): { top: number; bottom: number } | null {
		const scroller = this.#scroller;
		if (!scroller || index < 0 || index >= this.positions.length - 1) return null;
		const origin = scroller.getBoundingClientRect().top + scroller.clientTop + this.#offset() - scroller.scrollTop;
		return { top: origin + this.positions[index], bottom: origin + this.positions[index + 1] };
	}

	/** Scrolls the least that shows the whole row (its top when it is taller
	 * than the view), then waits for it to be built. */
	async reveal(key: RowKey): Promise<void> {
		const at = this.indexOf(key);
		const scroller = this.#scroller;
		if (at < 0 || !scroller) return;
		const offset = this.#offset();
		const top = this.positions[at];
		const bottom = this.positions[at + 1];
		const view = scroller.scrollTop - offset;
		if (top < view) scroller.scrollTop = offset + top;
		else if (bottom > view + scroller.clientHeight)
			scroller.scrollTop = offset + Math.min(top, bottom - scroller.clientHeight);
		this.#revealed = key;
		this.#follow();
		await tick();
	}

	#offset(): number {
		return this.rowsElement?.offsetTop ?? 0;
	}

	#follow() {
		const scroller = this.#scroller;
		if (!scroller) return;
		this.#top = scroller.scrollTop - this.#offset();
		this.#view = scroller.clientHeight;
	}

	#measure(entries: ResizeObserverEntry[]) {
		const scroller = this.#scroller;
		if (this.#margin < MARGIN && this.#growing === undefined)
			this.#growing = setTimeout(() => {
				this.#growing = undefined;
				this.#filling = false;
				this.#margin = Math.min(MARGIN, this.#margin + MARGIN_STEP);
			});
		let changed = false;
		let above = 0;
		const view = scroller ? scroller.scrollTop - this.#offset() : 0;
		// A list scrolled to its end stays there as the rows at the end are measured.
		const atEnd = !!scroller && view > 0 && scroller.scrollTop >= scroller.scrollHeight - scroller.clientHeight - 1;
		for (const entry of entries) {
			const key = this.#observed.get(entry.target);
			if (key === undefined || !entry.target.isConnected) continue;
			const height = entry.borderBoxSize?.[0]?.blockSize ?? (entry.target as HTMLElement).offsetHeight;
			const at = this.indexOf(key);
			if (at < 0 || height === 0) continue;
			const before = this.positions[at + 1] - this.positions[at];
			if (Math.abs(height - before) < 0.5) continue;
			this.#measured.set(key, height);
			changed = true;
			if (this.positions[at + 1] <= view) above += height - before;
		}
		if (!changed) return;
		if (above && scroller) scroller.scrollTop += above;
		this.#version++;
		this.#follow();
		if (atEnd)
			void tick().then(() => {
				scroller.scrollTop = scroller.scrollHeight;
				this.#follow();
			});
	}
}
