// Menu items and the keyboard moves of a menu.

export type MenuItem = {
	/** Shown, and the item's identity: labels in one menu are distinct. */
	label: string;
	run: () => void;
	icon?: string;
	/** A key hint shown at the right edge. */
	key?: string;
	danger?: boolean;
	id?: number | string;
	href?: string;
};

/** The button a menu key moves the focus to, by index; null for other keys
 * or an empty menu. `current` is -1 when no button has the focus. */
export function menuKeyTarget(key: string, current: number, count: number): number | null {
	if (count === 0) return null;
	switch (key) {
		case 'ArrowDown':
			return current < 0 ? 0 : (current + 1) % count;
		case 'ArrowUp':
			return current < 0 ? count - 1 : (current - 1 + count) % count;
		case 'Home':
			return 0;
		case 'End':
			return count - 1;
		default:
			return null;
	}
}
