// Keeps an element where it is on screen while the layout above it changes
// (the player opening over the results after a click): for a while, every
// frame, the page stays scrolled to its top and the column scrolls by however
// far the element moved. A column too short to scroll that far gets room
// below its content while it holds. The first correction comes as soon as the
// page's pending changes are drawn, before the next input is hit-tested, so
// the second click of a double-click lands on the same element. Turning the
// wheel or pressing a key lets go.
import { tick } from 'svelte';

export function holdInPlace(column: HTMLElement, target: HTMLElement, forMs = 1000): () => void {
	const top = target.getBoundingClientRect().top;
	const until = performance.now() + forMs;
	let frame = 0;
	let stopped = false;
	let room: HTMLElement | null = null;
	const stop = () => {
		stopped = true;
		cancelAnimationFrame(frame);
		room?.remove();
		room = null;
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
		frame = requestAnimationFrame(step);
	};
	column.addEventListener('wheel', stop, { passive: true });
	column.addEventListener('keydown', stop);
	void tick().then(step);
	return stop;
}
