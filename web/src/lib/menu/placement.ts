// Where an anchored panel opens: right-aligned with its anchor (or starting
// at a point), below when there is room, else above, else pinned to the top.
export type Rect = { left: number; top: number; right: number; bottom: number };

export type Placement = { right: number; top?: number; bottom?: number; maxHeight: number };

const MARGIN = 8;
const EDGE = 16;
const ENOUGH = 160;
const COMFORTABLE = 280;

export function placePopover(options: {
	anchor: Rect;
	at?: { x: number; y: number } | null;
	/** The wanted width and the panel's current one. */
	width: number;
	panelWidth: number;
	above: boolean;
	window: { width: number; height: number };
}): Placement {
	const { at, above, window: win } = options;
	const box = at ? { left: at.x, right: at.x, top: at.y, bottom: at.y } : options.anchor;
	const r = Math.max(options.width, options.panelWidth);
	const wanted = at ? win.width - at.x - r : win.width - box.right;
	const right = Math.max(MARGIN, Math.min(win.width - r - MARGIN, wanted));
	const roomBelow = win.height - box.bottom - EDGE;
	const roomAbove = box.top - EDGE;
	const below = above
		? roomAbove < ENOUGH && roomBelow >= ENOUGH
		: roomBelow >= COMFORTABLE || (roomBelow >= ENOUGH && roomBelow >= roomAbove);
	if (below) return { right, top: box.bottom + MARGIN, maxHeight: roomBelow - MARGIN };
	if (roomAbove >= ENOUGH) return { right, bottom: win.height - box.top + MARGIN, maxHeight: roomAbove - MARGIN };
	return { right, top: MARGIN, maxHeight: win.height - EDGE };
}
