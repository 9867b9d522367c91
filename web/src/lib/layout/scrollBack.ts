// Bringing a scroll position back. The view's content arrives after the
// document opens (a transcript loads its lines, results render), so setting
// the offset once would be clamped short: it is set again on every animation
// frame until it sticks within a pixel, for two seconds at most.

export type Frames = {
	request: (run: () => void) => number;
	cancel: (id: number) => void;
	now: () => number;
};

const browserFrames: Frames = {
	request: (run) => requestAnimationFrame(run),
	cancel: (id) => cancelAnimationFrame(id),
	now: () => performance.now(),
};

const GIVE_UP_MS = 2000;

/** Scrolls whichever element `find` answers to `top`; answers the stop. */
export function scrollBack(
	find: () => { scrollTop: number } | null,
	top: number,
	frames: Frames = browserFrames,
): () => void {
	const start = frames.now();
	let set = false;
	let id = 0;
	const step = () => {
		id = 0;
		const element = find();
		if (element && set && Math.abs(element.scrollTop - top) <= 1) return;
		if (element) {
			element.scrollTop = top;
			set = true;
		}
		if (frames.now() - start < GIVE_UP_MS) id = frames.request(step);
	};
	step();
	return () => {
		if (id) frames.cancel(id);
		id = 0;
	};
}

/** The element that scrolls inside the main column's body: the first one,
 * in document order, whose content may scroll vertically. */
export function bodyScroller(body: Element | null): HTMLElement | null {
	if (!body) return null;
	// Walked in document order and stopped at the first: the scroller is near
	// the top, and listing every row of a long list first costs a lot.
	const walker = document.createTreeWalker(body, NodeFilter.SHOW_ELEMENT);
	for (let node = walker.nextNode(); node; node = walker.nextNode()) {
		const overflow = getComputedStyle(node as Element).overflowY;
		if (overflow === 'auto' || overflow === 'scroll') return node as HTMLElement;
	}
	return null;
}
