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
