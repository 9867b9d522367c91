// The one overlay drawn over the native player's picture (a caption, a
// notice): sent to the screen as RGBA pixels, or handed to a surface that
// draws the picture in the page itself. The last overlay given wins.
import { api } from '$lib/ipc/api';
import type { Overlay } from './captionDrawing';

type Sink = (overlay: Overlay | null) => void;

let remembered: Overlay | null = null;
let sink: Sink | null = null;

function send(overlay: Overlay | null) {
	if (!overlay) {
		api.setScreenOverlay(null).catch(() => undefined);
		return;
	}
	const { canvas, rect } = overlay;
	const pixels = canvas.getContext('2d')?.getImageData(0, 0, canvas.width, canvas.height).data;
	if (!pixels) return;
	api
		.setScreenOverlay(new Uint8Array(pixels.buffer, pixels.byteOffset, pixels.byteLength), {
			rect,
			size: [canvas.width, canvas.height],
		})
		.catch(() => undefined);
}

export function showOverlay(overlay: Overlay | null): void {
	remembered = overlay;
	if (sink) sink(overlay);
	else send(overlay);
}

/** A surface that draws the picture in the page takes the overlays (null: gives them back). */
export function setOverlaySink(next: Sink | null): void {
	sink = next;
	next?.(remembered);
}

export type PictureSize = { width: number; height: number; fullscreen: boolean };

/** Tells the picture box's size (and whether it is in full screen) now and
 * whenever it changes, for overlays drawn to fit it; answers the stop. */
export function watchPictureSize(picture: HTMLElement | null, got: (size: PictureSize) => void): () => void {
	if (!picture) return () => {};
	const measure = () => {
		const box = picture.getBoundingClientRect();
		got({ width: box.width, height: box.height, fullscreen: picture.closest('.fullscreen') !== null });
	};
	const watch = new ResizeObserver(measure);
	watch.observe(picture);
	measure();
	return () => watch.disconnect();
}
