// Keeps an element where it is on screen while the layout above it changes
// (the player opening over the results after a click): for a while, every
// frame, the page stays scrolled to its top and the column scrolls by however
// far the element moved. A column too short to scroll that far gets room
// below its content while it holds. The first correction comes as soon as the
// page's pending changes are drawn, before the next input is hit-tested, so
// the second click of a double-click lands on the same element. Turning the
// wheel or pressing a key lets go.
//
// An element held where the column no longer shows (the column now begins
// below the player, which took the place it was pressed at) can't be under
// the pointer: for a double-click's time, the spot it was pressed at stays
// its own, and a second press there that makes a double-click is handed to
// it, rather than to the player or the timeline now there.
import { tick } from 'svelte';

/** How long after a click a press at the same spot still makes a double-click. */
export const DOUBLE_CLICK_MS = 500;

export type Point = { x: number; y: number };

const inside = (rect: DOMRect, { x, y }: Point) => x >= rect.left && x < rect.right && y >= rect.top && y < rect.bottom;

/** Holds `target` for `forMs` at `top` (where it is now unless given, a
 * distance from the window's top), taking a double-click at `pressedAt` for
 * it as well. */
export function holdInPlace(
	column: HTMLElement,
	target: HTMLElement,
	{ forMs = 1000, pressedAt, top = target.getBoundingClientRect().top }: { forMs?: number; pressedAt?: Point; top?: number } = {},
): () => void {
	const began = performance.now();
	const until = began + forMs;
	let frame = 0;
	let stopped = false;
	let room: HTMLElement | null = null;
	const spot = pressedAt ? pressedSpot(target, pressedAt) : null;
	const stop = () => {
		stopped = true;
		cancelAnimationFrame(frame);
		room?.remove();
		room = null;
		spot?.remove();
		column.removeEventListener('wheel', stop);
		column.removeEventListener('keydown', stop);
	};
	const step = () => {
		if (stopped) return;
		if (performance.now() > until || !target.isConnected) return stop();
		if (document.scrollingElement) document.scrollingElement.scrollTop = 0;
		const moved = target.getBoundingClientRect().top - top;
		if (Math.abs(moved) >= 0.5) {
			const want = column.scrollTop + moved;
			if (want > column.scrollHeight - column.clientHeight) {
				room ??= column.appendChild(document.createElement('div'));
				const contentEnd = room.getBoundingClientRect().top - column.getBoundingClientRect().top + column.scrollTop;
				room.style.height = `${Math.ceil(want + column.clientHeight - contentEnd)}px`;
			}
			column.scrollTop = want;
		}
		if (spot && pressedAt) {
			const shown = inside(column.getBoundingClientRect(), pressedAt) && inside(target.getBoundingClientRect(), pressedAt);
			spot.style.pointerEvents = shown || performance.now() > began + DOUBLE_CLICK_MS ? 'none' : 'auto';
		}
		frame = requestAnimationFrame(step);
	};
	column.addEventListener('wheel', stop, { passive: true });
	column.addEventListener('keydown', stop);
	void tick().then(step);
	return stop;
}

/** A see-through box over where `target` was pressed, which hands the
 * double-click of a second press on it to `target`. It catches nothing
 * until the hold finds the target gone from under the pointer. */
function pressedSpot(target: HTMLElement, at: Point): HTMLElement {
	const rect = target.getBoundingClientRect();
	const spot = document.createElement('div');
	spot.setAttribute('aria-hidden', 'true');
	Object.assign(spot.style, {
		position: 'fixed',
		left: `${rect.left}px`,
		top: `${rect.top}px`,
		width: `${rect.width}px`,
		height: `${rect.height}px`,
		zIndex: '2147483647',
		pointerEvents: 'none',
	});
	// A press of its own (not the second of a double-click) came too late:
	// the spot lets go, and what lies under it takes the presses after.
	spot.addEventListener('mousedown', (event) => {
		event.preventDefault();
		if (event.detail < 2) spot.remove();
	});
	spot.addEventListener('dblclick', (event) => {
		spot.remove();
		target.dispatchEvent(
			new MouseEvent('dblclick', { bubbles: true, cancelable: true, detail: 2, clientX: at.x, clientY: at.y, view: window }),
		);
		event.stopPropagation();
	});
	document.body.appendChild(spot);
	return spot;
}

