// Which elements a dialog's Tab cycle visits, and where Tab goes next.

const FOCUSABLE =
	'button:not([disabled]), a[href], input:not([disabled]), select:not([disabled]), textarea:not([disabled]), [tabindex]';

/** Enabled controls, links and elements with a non-negative tab index that
 * are displayed, in page order. */
export function focusableIn(root: HTMLElement): HTMLElement[] {
	return [...root.querySelectorAll<HTMLElement>(FOCUSABLE)].filter(
		(element) => element.tabIndex >= 0 && element.getClientRects().length > 0,
	);
}

/** Tab past the last (or from outside) goes to the first; Shift+Tab before
 * the first (or from outside) goes to the last; nothing to visit: nothing. */
export function nextFocus<T>(items: readonly T[], current: unknown, backwards: boolean): T | undefined {
	if (items.length === 0) return undefined;
	const at = items.indexOf(current as T);
	if (at < 0) return backwards ? items[items.length - 1] : items[0];
	if (backwards) return items[(at - 1 + items.length) % items.length];
	return items[(at + 1) % items.length];
}
