// The two pointer gestures that start carries and other drags: the drag
// gesture (the left button held and the pointer moved 4 px) and the hold
// gesture (the left button held 250 ms without moving).

/** A drag starts after this many pixels. */
export const DRAG_PX = 4;
/** A hold starts a carry after this many milliseconds. */
export const HOLD_MS = 250;

export type DragOptions = {
	/** A press; answering false refuses it. */
	press?: (event: PointerEvent) => boolean | void;
	/** The pointer moved 4 px or more with the left button held. */
	start: (event: PointerEvent, origin: { x: number; y: number }) => void;
	move?: (event: PointerEvent) => void;
	/** The button was released or the pointer cancelled. */
	end?: (started: boolean) => void;
	click?: (event: MouseEvent) => void;
};

/** Follows one left-button press from `event`: `start` once it moved 4 px;
 * a click after a drag is swallowed. */
export function followPress(event: PointerEvent, options: () => DragOptions) {
	const origin = { x: event.clientX, y: event.clientY };
	let started = false;
	const move = (moved: PointerEvent) => {
		if ((moved.buttons & 1) === 0) return finish();
		if (!started) {
			if (Math.hypot(moved.clientX - origin.x, moved.clientY - origin.y) < DRAG_PX) return;
			started = true;
			options().start(moved, origin);
			return;
		}
		options().move?.(moved);
	};
	const swallow = (click: MouseEvent) => {
		click.stopPropagation();
		click.preventDefault();
	};
	const finish = () => {
		window.removeEventListener('pointermove', move);
		window.removeEventListener('pointerup', finish);
		window.removeEventListener('pointercancel', finish);
		if (started) {
			window.addEventListener('click', swallow, true);
			setTimeout(() => window.removeEventListener('click', swallow, true));
		}
		options().end?.(started);
	};
	window.addEventListener('pointermove', move);
	window.addEventListener('pointerup', finish);
	window.addEventListener('pointercancel', finish);
}

/** The drag gesture as an element action; its options can be replaced while attached. */
export function dragGesture(node: HTMLElement, initial: DragOptions) {
	let options = initial;
	const press = (event: PointerEvent) => {
		if (event.button !== 0) return;
		if (options.press?.(event) === false) return;
		followPress(event, () => options);
	};
	const click = (event: MouseEvent) => options.click?.(event);
	node.addEventListener('pointerdown', press);
	node.addEventListener('click', click);
	return {
		update(next: DragOptions) {
			options = next;
		},
		destroy() {
			node.removeEventListener('pointerdown', press);
			node.removeEventListener('click', click);
		},
	};
}

/** The hold gesture for a stage: a left-button press held 250 ms without
 * moving 4 px asks `starter` for a carry at the last pointer position; the
 * click that ends a hold goes no further, so the stage's own click (play or
 * pause) doesn't run. `handlers` are spread on the stage's element; `stop`
 * ends a pending hold. */
export function holdGesture(starter: () => ((x: number, y: number) => void) | null) {
	let timer: ReturnType<typeof setTimeout> | null = null;
	let last = { x: 0, y: 0 };
	let held = false;
	const stop = () => {
		if (timer !== null) clearTimeout(timer);
		timer = null;
	};
	const handlers = {
		onpointerdown(event: PointerEvent) {
			stop();
			held = false;
			if (event.button !== 0) return;
			const start = starter();
			if (!start) return;
			last = { x: event.clientX, y: event.clientY };
			timer = setTimeout(() => {
				timer = null;
				held = true;
				start(last.x, last.y);
			}, HOLD_MS);
		},
		onpointermove(event: PointerEvent) {
			if (timer !== null && Math.hypot(event.clientX - last.x, event.clientY - last.y) >= DRAG_PX) stop();
			last = { x: event.clientX, y: event.clientY };
		},
		onpointerup: stop,
		onpointercancel: stop,
		onclickcapture(event: MouseEvent) {
			if (!held) return;
			held = false;
			event.stopPropagation();
		},
	};
	return { handlers, stop };
}
