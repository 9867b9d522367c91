// A control that another control, or the next row, takes the place of once
// it acts: the second click of a double-click lands on what came under the
// pointer, so only a single click or a double-click's first acts. Keys
// (whose clicks count 0) act as ever.

/** A click handler that runs `action` on a single click or the first click
 * of a double-click, and on nothing after. */
export function firstClickOnly(action: (event: MouseEvent) => unknown): (event: MouseEvent) => void {
	return (event) => {
		if (event.detail < 2) void action(event);
	};
}

// What the press that began the latest run of clicks landed on: a
// double-click's second click counts 2 wherever it lands, so a row that
// comes under the pointer after the first (a bar above it going away) gets a
// click begun on something else.
let runBegunOn: EventTarget | null = null;
if (typeof window !== 'undefined')
	window.addEventListener('mousedown', (event) => event.detail < 2 && (runBegunOn = event.target), { capture: true });

/** Whether a click is a single click, or a later click of a run whose first
 * press landed inside `element` too. */
export function clickBegunIn(event: MouseEvent, element: Element): boolean {
	return event.detail < 2 || (runBegunOn instanceof Node && element.contains(runBegunOn));
}
