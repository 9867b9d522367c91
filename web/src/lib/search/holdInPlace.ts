// Keeps an element where it is on screen while the layout above it changes
// (the player opening over the results after a click): for a while, every
// frame, the page stays scrolled to its top and the column scrolls by however
// far the element moved. Turning the wheel or pressing a key lets go.

export function holdInPlace(column: HTMLElement, target: HTMLElement, forMs = 1000): () => void {
	const top = target.getBoundingClientRect().top;
	const until = performance.now() + forMs;
	let frame = 0;
	const stop = () => {
		cancelAnimationFrame(frame);
		column.removeEventListener('wheel', stop);
		column.removeEventListener('keydown', stop);
	};
	const step = () => {
		if (performance.now() > until || !target.isConnected) return stop();
		if (document.scrollingElement) document.scrollingElement.scrollTop = 0;
		const moved = target.getBoundingClientRect().top - top;
		if (Math.abs(moved) >= 0.5) column.scrollTop += moved;
		frame = requestAnimationFrame(step);
	};
	column.addEventListener('wheel', stop, { passive: true });
	column.addEventListener('keydown', stop);
	frame = requestAnimationFrame(step);
	return stop;
}
