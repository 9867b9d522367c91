// The small picture beside the timeline's hover line: where it and the tip
// stand, how far a storyboard picture may be from the pointed time, and the
// exact frame the native player renders once the pointer rests.
import type { Doc } from '$contract/page_types';
import { api, readPlayerPreview, readStoryboardFrame } from '$lib/ipc';
import { LatestFetch } from '$lib/library/latestFetch';

/** The picture box's height in CSS pixels; its width follows the picture. */
export const FRAME_HEIGHT = 44;
/** The tip's centre keeps this far from the bar's ends. */
const TIP_MARGIN = 28;
/** The picture stands this far from the hover line. */
const FRAME_GAP = 8;
/** The pointer rests this long before the exact frame is asked. */
export const EXACT_DELAY_MS = 120;

/** Where the tip and the picture stand for a pointer at x: the picture left
 * of the line when it fits there, else right of it within the bar. */
export function place(x: number, barWidth: number, tipWidth: number, frameWidth: number): { frame: number | null; tip: number } {
	const centre = Math.min(Math.max(x, TIP_MARGIN), barWidth - TIP_MARGIN);
	const tip = centre - tipWidth / 2;
	if (!(frameWidth > 0)) return { frame: null, tip };
	const left = x - FRAME_GAP - frameWidth;
	return { frame: left >= 0 ? left : Math.max(0, Math.min(x + FRAME_GAP, barWidth - frameWidth)), tip };
}

/** The seconds that 30 px of the bar cover: how far a storyboard picture may be. */
export function scrubWithin(span: number, width: number): number {
	return width > 0 ? (span / width) * 30 : 0;
}

export type Picture = { time: number; image: ImageBitmap };

/** Decodes JPEG bytes; null when they aren't a picture. */
export async function decodeJpeg(bytes: Uint8Array): Promise<ImageBitmap | null> {
	try {
		return await createImageBitmap(new Blob([bytes as BlobPart], { type: 'image/jpeg' }));
	} catch {
		return null;
	}
}

/** The storyboard picture of a document near a time, or null. */
export async function storyboardPicture(doc: Doc, time: number, within: number): Promise<Picture | null> {
	const frame = readStoryboardFrame(await api.storyboardFrame(doc, time, within));
	if (!frame) return null;
	const image = await decodeJpeg(frame.jpeg);
	return image && { time: frame.time, image };
}

/** What the exact-frame requester needs: the player's preview of a
 * document at a time, as a picture, or null when it isn't the exact frame. */
export type PreviewSource = (doc: Doc, time: number, width: number, height: number) => Promise<Picture | null>;

export const playerPreviewPicture: PreviewSource = async (doc, time, width, height) => {
	const preview = readPlayerPreview(await api.playerPreview(doc, time, width, height));
	if (!preview?.exact) return null;
	const image = await createImageBitmap(new ImageData(new Uint8ClampedArray(preview.pixels), preview.width, preview.height));
	return { time: preview.time, image };
};

const devicePixels = () => (typeof window === 'undefined' ? 1 : window.devicePixelRatio || 1);

/** The exact frame under a resting pointer: asked 120 ms after the pointer
 * stops on a time, dropped when it moves on. At most one request flies. */
export class ExactPreview {
	frame = $state.raw<Picture | null>(null);
	#wanted: { doc: Doc; time: number } | null = null;
	#timer: ReturnType<typeof setTimeout> | null = null;
	#fetch: LatestFetch<{ doc: Doc; time: number }, Picture | null>;

	constructor(source: PreviewSource = playerPreviewPicture, ratio: () => number = devicePixels) {
		this.#fetch = new LatestFetch({
			fetch: ({ doc, time }) => {
				const height = Math.ceil(FRAME_HEIGHT * ratio());
				return source(doc, time, 4 * height, height);
			},
			got: (picture) => (this.frame = picture),
			free: (picture) => picture?.image.close(),
			failed: () => {},
		});
	}

	want(doc: Doc | null, time: number | null) {
		if (!doc || time === null) return this.clear();
		const wanted = this.#wanted;
		if (wanted && wanted.doc.kind === doc.kind && wanted.doc.id === doc.id && wanted.time === time) return;
		this.clear();
		const request = { doc, time };
		this.#wanted = request;
		this.#timer = setTimeout(() => {
			this.#timer = null;
			this.#fetch.want(request);
		}, EXACT_DELAY_MS);
	}

	clear() {
		if (this.#timer) clearTimeout(this.#timer);
		this.#timer = null;
		this.#wanted = null;
		this.frame = null;
		this.#fetch.clear();
	}
}
