// Keeping the native player's screen on the page's picture box: the rect is
// sent only when it or the window's size changed; a dialog or a menu over
// the box hides the screen, after a still of the last picture was put in the
// page so the picture stays where it was.
import type { Rect } from '$contract/page_types';

export type Box = { x: number; y: number; width: number; height: number };

export type SurfaceMode = 'over' | 'under' | 'page';

/** What the placer needs of the page and the back end. */
export interface PlacementHost {
	setScreen(rect: Rect, under: boolean, view: [number, number]): void;
	/** Fetches the last picture and shows it in the page; resolves once drawn (or failed). */
	showStill(): Promise<void>;
	/** Hides the page's still. */
	hideStill(): void;
}

/** The elements that lie over the screen and must not be covered by it. */
export const OVER_SCREEN = '[role=dialog], [data-over-screen]';

/** Whether two boxes overlap with some area (touching edges don't). */
export function overlaps(a: Box, b: Box): boolean {
	return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
}

export class ScreenPlacer {
	#last: string | null = null;
	#showing = false;
	#generation = 0;
	#alive = true;

	constructor(private readonly host: PlacementHost) {}

	/** Places the screen for the box; nothing is sent when nothing changed. */
	place(mode: SurfaceMode, target: Box, view: [number, number], options: { covered?: boolean; hidden?: boolean } = {}) {
		if (mode !== 'over') {
			const rect = mode === 'under' ? plainBox(target) : null;
			if (!this.#changed(rect, view)) return false;
			this.host.setScreen(rect, true, view);
			return true;
		}
		const covered = options.covered ?? false;
		const rect = covered || options.hidden ? null : plainBox(target);
		if (!this.#changed(rect, view)) return false;
		const generation = ++this.#generation;
		const wasShowing = this.#showing;
		this.#showing = rect !== null;
		if (covered && wasShowing) {
			void this.host.showStill().then(() => {
				if (generation === this.#generation && this.#alive) this.host.setScreen(null, false, view);
			});
		} else {
			if (!covered) this.host.hideStill();
			this.host.setScreen(rect, false, view);
		}
		return true;
	}

	/** The surface left the document: the screen hides, once. */
	leave(mode: SurfaceMode, view: [number, number]) {
		if (!this.#alive) return;
		this.#alive = false;
		this.host.setScreen(null, mode !== 'over', view);
	}

	#changed(rect: Rect, view: [number, number]): boolean {
		const text = JSON.stringify([rect, view[0], view[1]]);
		if (text === this.#last) return false;
		this.#last = text;
		return true;
	}
}

function plainBox(box: Box): Box {
	return { x: box.x, y: box.y, width: box.width, height: box.height };
}

/** The background layers that paint an ancestor in its own colour except
 * over the hole, so a screen under the page shows through it. Offsets are
 * relative to the ancestor's box and never below 0. */
export function holeBackground(colour: string, ancestor: Box, hole: Box): string {
	const x = Math.max(0, hole.x - ancestor.x);
	const y = Math.max(0, hole.y - ancestor.y);
	const below = y + hole.height;
	const right = x + hole.width;
	const strip = (left: number, top: number, width: string, height: string) =>
		`linear-gradient(${colour}, ${colour}) ${left}px ${top}px / ${width} ${height} no-repeat`;
	return [
		strip(0, 0, '100%', `${y}px`),
		strip(0, below, '100%', `${Math.max(0, ancestor.height - below)}px`),
		strip(0, y, `${x}px`, `${hole.height}px`),
		strip(right, y, `${Math.max(0, ancestor.width - right)}px`, `${hole.height}px`),
	].join(', ');
}
