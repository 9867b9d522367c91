// Dragging a row of a vertical list to a new place, or moving it with
// Alt+Up/Down. While a drag is under way the list is drawn in a provisional
// order; the owner only hears of the final one.

import { currentPlatform } from '$lib/platform';

export type RowId = number | string;

let tip: string | null = null;
/** The tooltip of a row that can be dragged to a new place, worked out once
 * (asking the platform for every row of a long list added up). */
export function reorderTip(): string {
	return (tip ??= `Drag to reorder (${currentPlatform() === 'macos' ? 'Option' : 'Alt'}+↑/↓)`);
}

const THRESHOLD = 4;
const BAND = 36;

/** The provisional order kept to the ids that still exist, new ids in front. */
export function tidyOrder(provisional: RowId[], current: RowId[]): RowId[] {
	const exists = new Set(current);
	const known = new Set(provisional);
	return [...current.filter((id) => !known.has(id)), ...provisional.filter((id) => exists.has(id))];
}

/** Pixels to scroll this frame with the pointer at y in a list from top to bottom. */
export function autoScroll(y: number, top: number, bottom: number): number {
	if (y < top + BAND) return -Math.ceil((top + BAND - y) / 4);
	if (y > bottom - BAND) return Math.ceil((y - (bottom - BAND)) / 4);
	return 0;
}

/** The order with the row moved one place by Alt+ArrowUp/Down, or null. */
export function keyMove(ids: RowId[], id: RowId, key: string): RowId[] | null {
	const at = ids.indexOf(id);
	const to = key === 'ArrowUp' ? at - 1 : at + 1;
	if (at < 0 || to < 0 || to >= ids.length) return null;
	const next = [...ids];
	[next[at], next[to]] = [next[to], next[at]];
	return next;
}

type Drag = { id: RowId; order: RowId[]; moved: boolean; dy: number };

export class Reorder {
	list: HTMLElement | null = null;
	readonly rows = new Map<RowId, HTMLElement>();
	drag = $state<Drag | null>(null);
	#swallow = false;
	#pressY = 0;
	#grab = 0;
	#y = 0;
	#frame = 0;
	#stop: (() => void) | null = null;

	constructor(
		private readonly ids: () => RowId[],
		private readonly commit: (order: RowId[]) => void,
	) {}

	get order(): RowId[] {
		return this.drag?.moved ? this.drag.order : this.ids();
	}

	lifted = (id: RowId) => !!this.drag?.moved && this.drag.id === id;
	transform = (id: RowId) => (this.lifted(id) ? `translateY(${this.drag!.dy}px)` : null);
	flipDuration = (id: RowId) => (this.drag?.id === id ? 0 : 150);

	/** Registers a row's element (a Svelte action's body). */
	row = (node: HTMLElement, id: RowId) => {
		this.rows.set(id, node);
		return {
			update: (next: RowId) => {
				this.rows.delete(id);
				id = next;
				this.rows.set(id, node);
			},
			destroy: () => this.rows.get(id) === node && this.rows.delete(id),
		};
	};

	clickCapture = (event: Event) => {
		if (!this.#swallow) return;
		event.stopPropagation();
		event.preventDefault();
	};

	key(event: KeyboardEvent, id: RowId): boolean {
		if (!event.altKey || (event.key !== 'ArrowUp' && event.key !== 'ArrowDown')) return false;
		event.preventDefault();
		const next = keyMove(this.ids(), id, event.key);
		if (!next) return false;
		this.commit(next);
		return true;
	}

	start(event: PointerEvent, id: RowId) {
		const row = this.rows.get(id);
		if (event.button !== 0 || this.ids().length < 2 || !this.list || !row) return;
		this.#pressY = event.clientY;
		this.#y = event.clientY;
		this.#grab = event.clientY - row.getBoundingClientRect().top;
		this.drag = { id, order: this.ids(), moved: false, dy: 0 };
		const move = (e: PointerEvent) => this.#move(e);
		const end = () => this.#end();
		window.addEventListener('pointermove', move);
		window.addEventListener('pointerup', end);
		window.addEventListener('pointercancel', end);
		this.#stop = () => {
			window.removeEventListener('pointermove', move);
			window.removeEventListener('pointerup', end);
			window.removeEventListener('pointercancel', end);
		};
	}

	#move(event: PointerEvent) {
		this.#y = event.clientY;
		if (!this.drag || this.drag.moved || Math.abs(this.#y - this.#pressY) <= THRESHOLD) return;
		if (this.rows.get(this.drag.id)?.offsetParent !== this.list)
			console.warn('Reorder: the list must be positioned, or rows land in the wrong place');
		this.drag.moved = true;
		document.body.classList.add('dragging');
		this.#frame = requestAnimationFrame(() => this.#step());
	}

	#step() {
		const drag = this.drag;
		const list = this.list;
		if (!drag || !list) return;
		drag.order = tidyOrder(drag.order, this.ids());
		const row = this.rows.get(drag.id);
		if (!drag.order.includes(drag.id) || !row) return this.#end();
		const box = list.getBoundingClientRect();
		list.scrollTop += autoScroll(this.#y, box.top, box.bottom);
		const pointer = this.#y - box.top + list.scrollTop;
		const top = pointer - this.#grab;
		const bottom = top + row.offsetHeight;
		const at = drag.order.indexOf(drag.id);
		const middle = (id: RowId) => {
			const other = this.rows.get(id);
			return other ? other.offsetTop + other.offsetHeight / 2 : NaN;
		};
		const swap = (to: number) => {
			const next = [...drag.order];
			[next[at], next[to]] = [next[to], next[at]];
			drag.order = next;
		};
		if (at > 0 && top < middle(drag.order[at - 1])) swap(at - 1);
		else if (at < drag.order.length - 1 && bottom > middle(drag.order[at + 1])) swap(at + 1);
		// After the redraw, keep the row under the pointer (offsetTop ignores the transform).
		requestAnimationFrame(() => {
			if (this.drag !== drag) return;
			drag.dy = pointer - this.#grab - row.offsetTop;
		});
		this.#frame = requestAnimationFrame(() => this.#step());
	}

	#end() {
		cancelAnimationFrame(this.#frame);
		this.#stop?.();
		this.#stop = null;
		document.body.classList.remove('dragging');
		const drag = this.drag;
		this.drag = null;
		if (!drag?.moved) return;
		this.#swallow = true;
		setTimeout(() => (this.#swallow = false));
		const order = tidyOrder(drag.order, this.ids());
		const current = this.ids();
		if (order.some((id, i) => id !== current[i])) this.commit(order);
	}
}
