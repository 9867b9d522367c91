// Captions and notices drawn into canvases, for the native player's screen,
// over which nothing of the page can show: the canvas goes to the screen as
// an overlay. The sizes are the text captions' sizes, so captions look the
// same whichever player shows them.

/** A drawn overlay: `rect` in CSS pixels from the picture box's top-left
 * corner; the canvas holds it at device pixels. */
export type Overlay = { canvas: HTMLCanvasElement; rect: { x: number; y: number; width: number; height: number } };

/** What drawing needs of the page; tests give their own. */
export interface DrawHost {
	canvas(width: number, height: number): HTMLCanvasElement | null;
	ratio: number;
	fontFamily: string;
	innerHeight: number;
}

export function pageDrawHost(): DrawHost {
	return {
		canvas(width, height) {
			const canvas = document.createElement('canvas');
			canvas.width = width;
			canvas.height = height;
			return canvas;
		},
		ratio: window.devicePixelRatio || 1,
		fontFamily: getComputedStyle(document.body).fontFamily || 'sans-serif',
		innerHeight: window.innerHeight,
	};
}

export type CaptionSizes = { font: number; bottom: number; lineHeight: number };

/** The caption's font size, distance from the bottom and line height, in
 * CSS pixels, for a window `innerHeight` tall. */
export function captionSizes(fullscreen: boolean, innerHeight: number): CaptionSizes {
	const vh = innerHeight / 100;
	const font = fullscreen ? 3.4 * vh : Math.min(22, Math.max(13, 2.4 * vh));
	const bottom = fullscreen ? 4 * vh : 10;
	return { font, bottom, lineHeight: 1.35 * font };
}

/** Wraps words into lines no wider than `maxWidth`; a word wider than the
 * width is cut into pieces that fit (at least one character each). */
export function wrapWords(text: string, maxWidth: number, measure: (text: string) => number): string[] {
	const lines: string[] = [];
	let line = '';
	for (const word of text.split(/\s+/).filter(Boolean)) {
		if (line && measure(`${line} ${word}`) <= maxWidth) {
			line = `${line} ${word}`;
			continue;
		}
		if (line) lines.push(line);
		let rest = word;
		while (rest.length > 1 && measure(rest) > maxWidth) {
			const chars = Array.from(rest);
			let fit = 1;
			while (fit < chars.length && measure(chars.slice(0, fit + 1).join('')) <= maxWidth) fit++;
			lines.push(chars.slice(0, fit).join(''));
			rest = chars.slice(fit).join('');
		}
		line = rest;
	}
	if (line) lines.push(line);
	return lines;
}

type Drawing = { canvas: HTMLCanvasElement; context: CanvasRenderingContext2D; width: number; height: number };

/** A canvas of `width` × `height` CSS pixels at device resolution, drawn in CSS pixels. */
function drawing(host: DrawHost, width: number, height: number): Drawing | null {
	const ratio = host.ratio > 0 ? host.ratio : 1;
	const canvas = host.canvas(Math.max(1, Math.ceil(width * ratio)), Math.max(1, Math.ceil(height * ratio)));
	const context = canvas?.getContext('2d');
	if (!canvas || !context) return null;
	context.scale(ratio, ratio);
	return { canvas, context, width, height };
}

function roundedBox(context: CanvasRenderingContext2D, x: number, y: number, width: number, height: number, radius: number) {
	const r = Math.max(0, Math.min(radius, width / 2, height / 2));
	context.beginPath();
	context.moveTo(x + r, y);
	context.arcTo(x + width, y, x + width, y + height, r);
	context.arcTo(x + width, y + height, x, y + height, r);
	context.arcTo(x, y + height, x, y, r);
	context.arcTo(x, y, x + width, y, r);
	context.closePath();
	context.fill();
}

/** The overlay's rect: x and y on whole device pixels, the size the canvas's. */
function overlayAt(host: DrawHost, made: Drawing, x: number, y: number): Overlay {
	const ratio = host.ratio > 0 ? host.ratio : 1;
	return {
		canvas: made.canvas,
		rect: {
			x: Math.round(x * ratio) / ratio,
			y: Math.round(y * ratio) / ratio,
			width: made.canvas.width / ratio,
			height: made.canvas.height / ratio,
		},
	};
}

/** A measuring context for the font, or null without canvases. */
function measurer(host: DrawHost, font: string): CanvasRenderingContext2D | null {
	const context = host.canvas(1, 1)?.getContext('2d') ?? null;
	if (context) context.font = font;
	return context;
}

const PAD = 8;

/** The caption line drawn for a picture box: each wrapped line on its own
 * rounded black box, centred, its bottom `bottom` above the box's bottom
 * (raised over the site's controls by `raise`). */
export function captionOverlay(
	text: string,
	boxWidth: number,
	boxHeight: number,
	fullscreen: boolean,
	raise = 0,
	host: DrawHost = pageDrawHost(),
): Overlay | null {
	const sizes = captionSizes(fullscreen, host.innerHeight);
	const bottom = raise ? Math.max(sizes.bottom, raise + 6) : sizes.bottom;
	const font = `${sizes.font}px ${host.fontFamily}`;
	const measure = measurer(host, font);
	if (!measure) return null;
	const lines = wrapWords(text, boxWidth * 0.84 - 2 * PAD, (piece) => measure.measureText(piece).width);
	if (!lines.length) return null;
	const widths = lines.map((line) => measure.measureText(line).width);
	const width = Math.ceil(Math.max(...widths) + 2 * PAD);
	const height = Math.ceil(lines.length * sizes.lineHeight);
	const made = drawing(host, width, height);
	if (!made) return null;
	const { context } = made;
	context.font = font;
	context.textAlign = 'center';
	context.textBaseline = 'middle';
	lines.forEach((line, i) => {
		const lineWidth = widths[i] + 2 * PAD;
		context.fillStyle = 'rgba(0, 0, 0, 0.72)';
		roundedBox(context, (width - lineWidth) / 2, i * sizes.lineHeight, lineWidth, sizes.lineHeight, 4);
		context.fillStyle = '#fff';
		context.fillText(line, width / 2, (i + 0.5) * sizes.lineHeight);
	});
	return overlayAt(host, made, (boxWidth - width) / 2, boxHeight - bottom - height);
}

/** A longer message at the bottom of the picture, on a dark box across it. */
export function noticeOverlay(
	text: string,
	boxWidth: number,
	boxHeight: number,
	host: DrawHost = pageDrawHost(),
): Overlay | null {
	const MARGIN = 24;
	const font = `13px ${host.fontFamily}`;
	const lineHeight = 19.5;
	const width = Math.max(1, boxWidth - 2 * MARGIN);
	const measure = measurer(host, font);
	if (!measure) return null;
	const lines = wrapWords(text, width - 28, (piece) => measure.measureText(piece).width);
	const height = lines.length * lineHeight + 20;
	const made = drawing(host, width, height);
	if (!made) return null;
	const { context } = made;
	context.fillStyle = 'rgba(0, 0, 0, 0.7)';
	roundedBox(context, 0, 0, width, height, 6);
	context.font = font;
	context.textAlign = 'center';
	context.textBaseline = 'middle';
	context.fillStyle = '#fff';
	lines.forEach((line, i) => context.fillText(line, width / 2, 10 + (i + 0.5) * lineHeight));
	return overlayAt(host, made, MARGIN, boxHeight - MARGIN - height);
}

/** A still picture over the whole screen with a label at its top. */
export function edgeFrameOverlay(
	image: CanvasImageSource | null,
	label: string,
	width: number,
	height: number,
	host: DrawHost = pageDrawHost(),
): Overlay | null {
	const made = drawing(host, width, height);
	if (!made) return null;
	const { context } = made;
	context.fillStyle = '#000';
	context.fillRect(0, 0, width, height);
	const size = image && pictureSize(image);
	if (image && size && size.width > 0 && size.height > 0) {
		const scale = Math.min(width / size.width, height / size.height);
		const w = size.width * scale;
		const h = size.height * scale;
		context.drawImage(image, (width - w) / 2, (height - h) / 2, w, h);
	}
	context.font = `12px ${host.fontFamily}`;
	const boxWidth = Math.min(context.measureText(label).width + 20, width - 16);
	if (boxWidth > 0) {
		context.fillStyle = 'rgba(0, 0, 0, 0.7)';
		roundedBox(context, (width - boxWidth) / 2, 12, boxWidth, 24, 6);
		context.fillStyle = '#fff';
		context.textAlign = 'center';
		context.textBaseline = 'middle';
		context.fillText(label, width / 2, 24, boxWidth - 20 > 0 ? boxWidth - 20 : boxWidth);
	}
	return overlayAt(host, made, 0, 0);
}

/** An image's own size once it has loaded; null before. */
function pictureSize(image: CanvasImageSource): { width: number; height: number } | null {
	if (typeof HTMLImageElement !== 'undefined' && image instanceof HTMLImageElement)
		return image.complete ? { width: image.naturalWidth, height: image.naturalHeight } : null;
	if (typeof HTMLVideoElement !== 'undefined' && image instanceof HTMLVideoElement)
		return { width: image.videoWidth, height: image.videoHeight };
	const sized = image as { width?: unknown; height?: unknown };
	return typeof sized.width === 'number' && typeof sized.height === 'number'
		? { width: sized.width, height: sized.height }
		: null;
}
