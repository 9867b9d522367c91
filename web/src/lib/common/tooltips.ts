// The page draws its tooltips itself, from the elements' title attributes:
// the window's own tooltips (the desktop turns the web view's off) are
// separate windows laid over everything under the pointer, over the toast's
// text and Dismiss button and over a message box the click just opened. The
// page's tooltip stays inside the page, under any dialog of the system's,
// and keeps off what is marked to stay clear (`data-keep-clear`: the toast,
// the native player's picture). A tooltip that only repeats words the
// element shows in full is not drawn, so a cut line gets its whole text and
// a whole one gets nothing.

export type Box = { left: number; top: number; right: number; bottom: number };
type Size = { width: number; height: number };

/** The pointer's rest before a tooltip shows, a little past the system's
 * usual half second. */
export const TIP_DELAY_MS = 600;
/** After a tooltip went, another shows at once within this time. */
const BROWSE_MS = 500;
const GAP = 6;
const MARGIN = 4;

const overlaps = (a: Box, b: Box) => a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;

/** Where a tooltip of `size` goes for an element at `anchor` in a window of
 * `view`: under the element, else over it, never over a `clear` box;
 * when both would cover one, just over the box that is in the way. */
export function placeTip(anchor: Box, size: Size, view: Size, clear: Box[]): { left: number; top: number } {
	const middle = (anchor.left + anchor.right) / 2;
	const left = Math.max(MARGIN, Math.min(middle - size.width / 2, view.width - size.width - MARGIN));
	const box = (top: number): Box => ({ left, top, right: left + size.width, bottom: top + size.height });
	const fits = (top: number) => top >= MARGIN && top + size.height <= view.height - MARGIN;
	const free = (top: number) => !clear.some((other) => overlaps(box(top), other));
	const below = anchor.bottom + GAP;
	const above = anchor.top - GAP - size.height;
	for (const top of [below, above]) if (fits(top) && free(top)) return { left, top };
	// Over the box in the way (the anchor may lie inside it, as the toast's
	// own text does), the nearest such place first.
	const overBoxes = clear
		.map((other) => other.top - GAP - size.height)
		.filter((top) => fits(top) && free(top))
		.sort((a, b) => Math.abs(a - above) - Math.abs(b - above));
	if (overBoxes.length) return { left, top: overBoxes[0] };
	return { left, top: fits(below) ? below : Math.max(MARGIN, above) };
}

/** Whether the tooltip would only say what the element shows in full: the
 * same words, and no part of the element cutting its text. */
export function repeatsShownText(element: HTMLElement, text: string): boolean {
	if (element.innerText.replace(/\s+/g, ' ').trim() !== text.replace(/\s+/g, ' ').trim()) return false;
	for (const each of [element, ...element.querySelectorAll<HTMLElement>('*')])
		if (each.scrollWidth > each.clientWidth + 1 || each.scrollHeight > each.clientHeight + 1) return false;
	return true;
}

const asBox = (rect: DOMRect): Box => ({ left: rect.left, top: rect.top, right: rect.right, bottom: rect.bottom });

/** Draws the tooltips of the page's titled elements; answers the uninstaller. */
export function installTooltips(doc: Document = document): () => void {
	const win = doc.defaultView ?? window;
	let anchor: HTMLElement | null = null;
	// A press on an element keeps its tooltip away until the pointer leaves it.
	let pressed: HTMLElement | null = null;
	let timer: ReturnType<typeof setTimeout> | undefined;
	let frame = 0;
	let bubble: HTMLElement | null = null;
	let shownText = '';
	let lastAnchorBox = '';
	let hiddenAt = -Infinity;

	function hide() {
		clearTimeout(timer);
		timer = undefined;
		win.cancelAnimationFrame(frame);
		if (bubble) {
			bubble.remove();
			bubble = null;
			hiddenAt = win.performance.now();
		}
	}

	function place() {
		if (!bubble || !anchor) return;
		const rect = anchor.getBoundingClientRect();
		lastAnchorBox = `${rect.left} ${rect.top} ${rect.width} ${rect.height}`;
		const clear = [...doc.querySelectorAll<HTMLElement>('[data-keep-clear]')].map((each) => asBox(each.getBoundingClientRect()));
		const size = { width: bubble.offsetWidth, height: bubble.offsetHeight };
		const at = placeTip(asBox(rect), size, { width: win.innerWidth, height: win.innerHeight }, clear);
		bubble.style.left = `${Math.round(at.left)}px`;
		bubble.style.top = `${Math.round(at.top)}px`;
		bubble.style.visibility = '';
	}

	// While shown, the tooltip follows its element: it goes with the element
	// or its title, takes a changed title and moves with it.
	function follow() {
		frame = win.requestAnimationFrame(() => {
			if (!bubble || !anchor) return;
			const text = anchor.getAttribute('title') ?? '';
			if (!anchor.isConnected || !text) return hide();
			if (text !== shownText) {
				shownText = text;
				bubble.textContent = text;
				place();
			} else {
				const rect = anchor.getBoundingClientRect();
				if (`${rect.left} ${rect.top} ${rect.width} ${rect.height}` !== lastAnchorBox) place();
			}
			follow();
		});
	}

	function show() {
		timer = undefined;
		if (!anchor?.isConnected) return;
		const text = anchor.getAttribute('title') ?? '';
		if (!text.trim() || repeatsShownText(anchor, text)) return;
		bubble = doc.createElement('div');
		bubble.className = 'page-tooltip';
		bubble.setAttribute('role', 'tooltip');
		bubble.style.visibility = 'hidden';
		bubble.textContent = shownText = text;
		doc.body.append(bubble);
		place();
		follow();
	}

	function over(event: PointerEvent) {
		if (event.pointerType === 'touch') return;
		const target = event.target instanceof Element ? event.target.closest<HTMLElement>('[title]') : null;
		if (target === anchor) return;
		const browsing = bubble !== null || win.performance.now() - hiddenAt < BROWSE_MS;
		hide();
		anchor = target;
		if (pressed && pressed !== target) pressed = null;
		if (!target || target === pressed) return;
		if (browsing) show();
		else timer = setTimeout(show, TIP_DELAY_MS);
	}

	function out(event: PointerEvent) {
		const to = event.relatedTarget;
		if (anchor && to instanceof Node && anchor.contains(to)) return;
		if (!to) {
			hide();
			anchor = pressed = null;
		}
	}

	function press() {
		hide();
		pressed = anchor;
	}

	const listeners: [EventTarget, string, EventListener][] = [
		[doc, 'pointerover', over as EventListener],
		[doc, 'pointerout', out as EventListener],
		[doc, 'pointerdown', press],
		[doc, 'keydown', hide],
		[doc, 'wheel', hide],
		[doc, 'scroll', hide],
		[doc, 'dragstart', hide],
		[win, 'blur', hide],
	];
	for (const [target, type, listener] of listeners) target.addEventListener(type, listener, { capture: true, passive: true });
	return () => {
		hide();
		for (const [target, type, listener] of listeners) target.removeEventListener(type, listener, { capture: true });
	};
}
