// Rubber-band picking on a list's scrolling element: a press on the empty
// background and a drag draws a box and picks what it touches; a press and
// release without a drag is a click on the background.
import type { Box, Selection } from './selection.svelte';

export type BoxSelectParams<T> = {
	selection: Selection<T>;
	/** The items whose rows or pills overlap the box, in shown order. */
	hits: (box: Box) => T[];
	onEmptyClick: () => void;
};

const START_DISTANCE = 4;

export function boxSelect<T>(node: HTMLElement, initial: BoxSelectParams<T>) {
	let params = initial;
	let end: (() => void) | null = null;

	function press(event: PointerEvent) {
		if (event.button !== 0 || event.target !== node) return;
		// Only inside the client area: a press on the scrollbar scrolls.
		const rect = node.getBoundingClientRect();
		if (event.clientX - rect.left >= node.clientLeft + node.clientWidth) return;
		if (event.clientY - rect.top >= node.clientTop + node.clientHeight) return;
		event.preventDefault();
		const x = event.clientX;
		const y = event.clientY;
		const adding = event.shiftKey;
		let box: HTMLDivElement | null = null;

		const move = (moved: PointerEvent) => {
			if ((moved.buttons & 1) === 0) return finish();
			const area = {
				left: Math.min(x, moved.clientX),
				top: Math.min(y, moved.clientY),
				right: Math.max(x, moved.clientX),
				bottom: Math.max(y, moved.clientY),
			};
			if (!box) {
				if (Math.hypot(area.right - area.left, area.bottom - area.top) < START_DISTANCE) return;
				box = document.createElement('div');
				box.className = 'select-box';
				document.body.append(box);
				params.selection.beginBox();
			}
			Object.assign(box.style, {
				left: `${area.left}px`,
				top: `${area.top}px`,
				width: `${area.right - area.left}px`,
				height: `${area.bottom - area.top}px`,
			});
			params.selection.boxed(params.hits(area), adding);
		};
		const release = () => {
			if (!box) params.onEmptyClick();
			finish();
		};
		const finish = () => {
			box?.remove();
			box = null;
			window.removeEventListener('pointermove', move);
			window.removeEventListener('pointerup', release);
			window.removeEventListener('pointercancel', finish);
			end = null;
		};
		end?.();
		end = finish;
		window.addEventListener('pointermove', move);
		window.addEventListener('pointerup', release);
		window.addEventListener('pointercancel', finish);
	}

	node.addEventListener('pointerdown', press);
	return {
		update(next: BoxSelectParams<T>) {
			params = next;
		},
		destroy() {
			node.removeEventListener('pointerdown', press);
			end?.();
		},
	};
}
