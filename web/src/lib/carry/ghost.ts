// The ghost card that follows the pointer during a carry: a picture of the
// carried stretch, its waveform and a label; a set shows a stack of cards.
// It also draws the drag picture the system drag shows once the carry
// leaves the window.
import type { VodRecord } from '$contract/page_types';
import { api } from '$lib/ipc/api';
import { thumbnailUrl } from '$lib/ipc/pictures';
import { waveformBins } from '$lib/time/frames';
import { stackOffsets } from './dropTarget';

export const GHOST_WIDTH = 160;
export const WAVE_HEIGHT = 28;
const LABEL_HEIGHT = 18;
const PEAKS_PER_SECOND = 10;
const GHOST_OFFSET = 14;

/** One card's content: a stretch of a VOD. */
export type Face = {
	vod: VodRecord | null;
	vodId: number;
	start: number;
	end: number;
	/** The VOD plays in the app's own player (its frames can be asked for). */
	ownPlayer: boolean;
	/** Peaks already at hand (ten per second). */
	levels?: Uint8Array | null;
};

export type Rect = { left: number; top: number; width: number; height: number };

export type Ghost = {
	element: HTMLElement;
	front: HTMLElement;
	moveTo(x: number, y: number): void;
	/** The drag picture: PNG bytes, or null when no canvas can be had. */
	image(label: string): Promise<Uint8Array | null>;
	remove(): void;
};

function accentColour(): string {
	const colour = getComputedStyle(document.documentElement).getPropertyValue('--accent').trim();
	return colour || '#4f46e5';
}

/** The waveform of the face's stretch: one bar per 2 px, at least 1 px tall. */
function drawWave(canvas: HTMLCanvasElement, levels: Uint8Array, face: Face) {
	const context = canvas.getContext('2d');
	if (!context) return;
	const from = Math.max(0, Math.floor(face.start * PEAKS_PER_SECOND));
	const to = Math.min(levels.length, Math.ceil(face.end * PEAKS_PER_SECOND));
	const count = GHOST_WIDTH / 2;
	const bins = to > from ? waveformBins(levels.subarray(from, to), (to - from) / PEAKS_PER_SECOND, count) : [];
	context.clearRect(0, 0, canvas.width, canvas.height);
	context.fillStyle = accentColour();
	bins.forEach((value, i) => {
		const height = Math.max(1, value * WAVE_HEIGHT);
		context.fillRect(i * 2, (WAVE_HEIGHT - height) / 2, 1, height);
	});
}

function card(label: string | null): { card: HTMLElement; picture: HTMLImageElement; wave: HTMLCanvasElement } {
	const element = document.createElement('div');
	element.className = 'carry-card';
	const picture = document.createElement('img');
	picture.alt = '';
	const wave = document.createElement('canvas');
	wave.width = GHOST_WIDTH;
	wave.height = WAVE_HEIGHT;
	element.append(picture, wave);
	if (label !== null) {
		const line = document.createElement('div');
		line.className = 'carry-label';
		line.textContent = label;
		element.append(line);
	}
	return { card: element, picture, wave };
}

/** Fills a card from its face; answers the object URL to free, if one was made. */
async function fill(
	parts: { picture: HTMLImageElement; wave: HTMLCanvasElement },
	face: Face,
	gone: () => boolean,
	urls: string[],
	vodOf: (id: number) => Promise<VodRecord | null>,
) {
	const picture = async () => {
		const vod = face.vod ?? (await vodOf(face.vodId));
		try {
			if (face.ownPlayer && !vod?.audio_only) {
				const bytes = await api.frame(face.vodId, face.start);
				if (bytes.byteLength) {
					const url = URL.createObjectURL(new Blob([bytes], { type: 'image/jpeg' }));
					urls.push(url);
					return url;
				}
			}
		} catch {
			// The thumbnail stands in.
		}
		return vod?.thumb ? thumbnailUrl(vod.thumb).catch(() => null) : null;
	};
	const wave = async () => {
		const levels = face.levels?.length ? face.levels : await api.peaks(face.vodId).then((b) => new Uint8Array(b)).catch(() => null);
		if (levels && !gone()) drawWave(parts.wave, levels, face);
	};
	const [url] = await Promise.all([picture(), wave()]);
	if (gone()) return;
	if (url) parts.picture.src = url;
	else parts.picture.remove();
}

/** Makes the ghost of up to three faces (a stack for a set of `count` items)
 * and flies it in from the top centre of `from` to the pointer. */
export function makeGhost(label: string, faces: Face[], count: number, from: Rect | null, x: number, y: number): Ghost {
	const element = document.createElement('div');
	element.className = 'carry-ghost';
	const urls: string[] = [];
	let gone = false;
	const isGone = () => gone;
	// A face given without its VOD's record is looked up in the list, once per ghost.
	let listed: Promise<Map<number, VodRecord>> | null = null;
	const vodOf = async (id: number) => {
		listed ??= api.listVods().then(
			(vods) => new Map(vods.map((vod) => [vod.id, vod])),
			() => new Map(),
		);
		return (await listed).get(id) ?? null;
	};
	const set = count > 1;
	const front = card(label);
	front.card.classList.add('front');
	if (set) {
		const stack = document.createElement('div');
		stack.className = 'carry-stack';
		const behind = stackOffsets(count);
		// Drawn back to front: the last card behind first.
		for (const [i, place] of [...behind.entries()].reverse()) {
			const back = card(null);
			back.card.style.transform = `translate(${place.offset}px, ${place.offset}px)`;
			if (place.blank) {
				back.card.classList.add('blank');
				back.picture.remove();
			} else if (faces[i + 1]) void fill(back, faces[i + 1], isGone, urls, vodOf);
			stack.append(back.card);
		}
		stack.append(front.card);
		element.append(stack);
	} else element.append(front.card);
	if (faces[0]) void fill(front, faces[0], isGone, urls, vodOf);
	else {
		front.picture.remove();
		front.wave.remove();
	}
	document.body.append(element);

	const place = (px: number, py: number) => {
		element.style.left = `${px + GHOST_OFFSET}px`;
		element.style.top = `${py + GHOST_OFFSET}px`;
	};
	place(x, y);
	if (from && typeof element.animate === 'function') {
		const dx = from.left + from.width / 2 - GHOST_WIDTH / 2 - (x + GHOST_OFFSET);
		const dy = from.top - (y + GHOST_OFFSET);
		element.animate(
			[
				{ transform: `translate(${dx}px, ${dy}px) scale(0.6)`, opacity: 0.5 },
				{ transform: 'translate(0, 0) scale(1)', opacity: 1 },
			],
			{ duration: 150, easing: 'cubic-bezier(0.2, 0.8, 0.2, 1)' },
		);
	}

	return {
		element,
		front: front.card,
		moveTo: place,
		image: (text) => dragPicture(front.picture, front.wave, text),
		remove() {
			gone = true;
			element.remove();
			for (const url of urls) URL.revokeObjectURL(url);
		},
	};
}

/** The drag picture: the ghost's picture 160 px wide, its waveform strip and
 * an 18 px label line on a dark ground, as PNG. */
export async function dragPicture(picture: HTMLImageElement | null, wave: HTMLCanvasElement, label: string): Promise<Uint8Array | null> {
	const shown = picture?.isConnected && picture.complete && picture.naturalWidth > 0 ? picture : null;
	const pictureHeight = shown ? Math.round((GHOST_WIDTH * shown.naturalHeight) / shown.naturalWidth) : 0;
	const canvas = document.createElement('canvas');
	canvas.width = GHOST_WIDTH;
	canvas.height = pictureHeight + WAVE_HEIGHT + LABEL_HEIGHT;
	const context = canvas.getContext('2d');
	if (!context) return null;
	context.fillStyle = '#1c1c1b';
	context.fillRect(0, 0, canvas.width, canvas.height);
	if (shown) context.drawImage(shown, 0, 0, GHOST_WIDTH, pictureHeight);
	context.drawImage(wave, 0, pictureHeight);
	context.fillStyle = '#ecece9';
	context.font = '12px sans-serif';
	context.fillText(label, 6, pictureHeight + WAVE_HEIGHT + 13, 148);
	const blob = await new Promise<Blob | null>((resolve) => canvas.toBlob(resolve, 'image/png'));
	return blob ? new Uint8Array(await blob.arrayBuffer()) : null;
}
