// The words and checks of dragging clips out: whether a made file is in the
// encoding the settings choose, that encoding's label, the toasts, and
// whether dropped paths are the page's own outgoing files.
import type { ClipCodec, ClipEncoding, ClipQuality, Settings } from '$contract/page_types';

type Format = 'mp4' | 'mov';
type Chosen = Pick<Settings, 'clip_format' | 'clip_codec' | 'clip_quality'>;

const DEFAULTS: Record<Format, ClipEncoding> = {
	mp4: { codec: 'h264', quality: 'standard' },
	mov: { codec: 'dnxhr', quality: 'proxy' },
};
const CODEC_LABELS: Record<ClipCodec, string> = {
	h264: 'MP4 H.264',
	h265: 'MP4 H.265',
	dnxhr: 'MOV DNxHR',
	prores: 'MOV ProRes',
};
const QUALITY_LABELS: Record<ClipQuality, string> = { proxy: 'Proxy', standard: 'Standard', high: 'High' };

const endsWith = (path: string, ...extensions: string[]) => extensions.some((each) => path.toLowerCase().endsWith(each));

/** A file's format: MOV for .mov and .wav, else MP4. */
export const fileFormat = (path: string): Format => (endsWith(path, '.mov', '.wav') ? 'mov' : 'mp4');
const soundOnly = (path: string) => endsWith(path, '.m4a', '.wav');

/** The encoding the settings choose, a missing codec or quality the format's default. */
export function chosenEncoding(settings: Chosen): { format: Format; encoding: ClipEncoding } {
	const format: Format = settings.clip_format === 'mov' ? 'mov' : 'mp4';
	return {
		format,
		encoding: {
			codec: settings.clip_codec ?? DEFAULTS[format].codec,
			quality: settings.clip_quality ?? DEFAULTS[format].quality,
		},
	};
}

/** "MOV DNxHR Proxy"; a sound-only file's label is its format in capitals. */
export function encodingLabel(settings: Chosen, path?: string): string {
	const { format, encoding } = chosenEncoding(settings);
	if (path && soundOnly(path)) return format.toUpperCase();
	return `${CODEC_LABELS[encoding.codec]} ${QUALITY_LABELS[encoding.quality]}`;
}

/** Whether a made file is in the encoding the settings choose. */
export function fileMatches(made: { file_path: string | null; encoding: ClipEncoding | null }, settings: Chosen): boolean {
	if (!made.file_path) return true;
	const { format, encoding } = chosenEncoding(settings);
	const own = fileFormat(made.file_path);
	if (own !== format) return false;
	if (soundOnly(made.file_path)) return true;
	const had = made.encoding ?? DEFAULTS[own];
	return had.codec === encoding.codec && had.quality === encoding.quality;
}

/** The path is a dragged file, or inside the folder a dragged file names
 * ("123-2.mp4" names the folder "123"). */
export function isDraggedPath(path: string, dragged: readonly string[]): boolean {
	return dragged.some((file) => {
		if (path === file) return true;
		const slash = file.lastIndexOf('/');
		const name = file.slice(slash + 1);
		const dot = name.lastIndexOf('.');
		const stem = (dot > 0 ? name.slice(0, dot) : name).replace(/^(\d+)-\d+$/, '$1');
		const folder = `${file.slice(0, slash + 1)}${stem}/`;
		return path.startsWith(folder);
	});
}

export function makingText(count: number): string {
	return count === 1
		? "Making the clip. It'll be where you dropped it once it's made."
		: `Making ${count} clips. They'll be where you dropped them once they're made.`;
}

export function finishedOnlyText(receiver: string | null, count: number): string {
	const several = count > 1;
	return (
		`${receiver || 'That app'} takes finished files only. ` +
		(several ? 'The clips are being made; drag them' : 'The clip is being made; drag it') +
		` from the clip bar when ${several ? "they're" : "it's"} ready.`
	);
}
