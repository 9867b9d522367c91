// The page's one way of writing sizes, clock times, lists of names, site
// names and links to a moment of a VOD. Every view writes these through here
// so the wording is the same everywhere.
import type { VodRecord } from '$contract/page_types';
import { currentPlatform } from '$lib/platform';

/** "a", "a and b", "a, b and c". */
export function joinAnd(items: readonly string[]): string {
	if (items.length === 0) return '';
	if (items.length === 1) return items[0];
	return `${items.slice(0, -1).join(', ')} and ${items[items.length - 1]}`;
}

/** "2.3 GB" from a billion bytes on, else whole megabytes (at least 1). */
export function sizeText(bytes: number): string {
	if (bytes >= 1e9) return `${(bytes / 1e9).toFixed(1)} GB`;
	return `${Math.max(1, Math.round(bytes / 1e6))} MB`;
}

function wholeSeconds(seconds: number): number {
	return Number.isFinite(seconds) ? Math.max(0, Math.floor(seconds)) : 0;
}

const two = (value: number) => String(value).padStart(2, '0');

/** M:SS below an hour, H:MM:SS from one hour on; whole seconds rounded down. */
export function clockText(seconds: number): string {
	const total = wholeSeconds(seconds);
	const hours = Math.floor(total / 3600);
	const minutes = Math.floor((total % 3600) / 60);
	const rest = total % 60;
	return hours > 0 ? `${hours}:${two(minutes)}:${two(rest)}` : `${minutes}:${two(rest)}`;
}

export function rangeText(start: number, end: number): string {
	return `${clockText(start)}–${clockText(end)}`;
}

/** The clock text with a fraction of `digits` digits, cut rather than
 * rounded (a millionth is added first to absorb float error). */
export function clockTextFine(seconds: number, digits: number): string {
	const safe = Number.isFinite(seconds) ? Math.max(0, seconds) : 0;
	const whole = Math.floor(safe);
	const scale = 10 ** digits;
	const fraction = Math.min(scale - 1, Math.floor((safe - whole + 0.000001) * scale));
	return `${clockText(whole)}.${String(fraction).padStart(digits, '0')}`;
}

/** "0h1m5s": Twitch's way of writing a moment. */
export function twitchTime(seconds: number): string {
	const total = wholeSeconds(seconds);
	return `${Math.floor(total / 3600)}h${Math.floor((total % 3600) / 60)}m${total % 60}s`;
}

type VodFacts = Pick<VodRecord, 'platform' | 'platform_id' | 'url'> &
	Partial<Pick<VodRecord, 'source_path' | 'media'>>;

const SITE_NAMES: Record<string, string> = {
	youtube: 'YouTube',
	twitch: 'Twitch',
	kick: 'Kick',
	local: 'Local file',
};

function withoutWww(host: string): string {
	return host.replace(/^www\./i, '');
}

export function siteName(vod: VodFacts): string {
	const known = SITE_NAMES[vod.platform];
	if (known) return known;
	try {
		return withoutWww(new URL(vod.url).hostname);
	} catch {
		return vod.platform;
	}
}

/** A web address without its scheme and leading www; a path's last part. */
export function shortLink(text: string): string {
	const trimmed = text.trim();
	const scheme = /^[a-z][a-z0-9+.-]*:\/\//i.exec(trimmed);
	if (scheme) return withoutWww(trimmed.slice(scheme[0].length));
	const last = trimmed.split(/[/\\]/).pop() ?? '';
	return last || trimmed;
}

export function isSiteVod(vod: Pick<VodRecord, 'platform'>): boolean {
	return vod.platform === 'youtube' || vod.platform === 'twitch' || vod.platform === 'kick';
}

export function isOtherSite(vod: Pick<VodRecord, 'platform'>): boolean {
	return !isSiteVod(vod) && vod.platform !== 'local';
}

export function isRemoteOnly(vod: Pick<VodRecord, 'platform' | 'source_path'>): boolean {
	return !vod.source_path && vod.platform !== 'local';
}

export function hasLocalMedia(vod: Pick<VodRecord, 'platform' | 'media'>): boolean {
	return Boolean(vod.media) || vod.platform === 'local';
}

export function isTwitchClip(vod: Pick<VodRecord, 'platform' | 'platform_id'>): boolean {
	return vod.platform === 'twitch' && !/^v?\d+$/.test(vod.platform_id);
}

/** Kick's links can't say a time. */
export function canLinkTime(platform: string): boolean {
	return platform !== 'kick';
}

const YOUTUBE_WATCH = 'https://www.youtube.com/watch';
const TWITCH_VIDEOS = 'https://www.twitch.tv/videos/';

/** The address that opens the VOD at a moment. */
export function momentLink(vod: VodFacts, seconds: number): string {
	const n = wholeSeconds(seconds);
	switch (vod.platform) {
		case 'youtube':
			return `${YOUTUBE_WATCH}?v=${encodeURIComponent(vod.platform_id)}&t=${n}s`;
		case 'twitch':
			if (isTwitchClip(vod)) return vod.url;
			return `${TWITCH_VIDEOS}${vod.platform_id.replace(/^v/, '')}?t=${twitchTime(n)}`;
		case 'kick':
			return vod.url;
		default:
			try {
				const url = new URL(vod.url);
				url.searchParams.set('t', String(n));
				return url.toString();
			} catch {
				return vod.url;
			}
	}
}

export function momentLinkLabel(vod: VodFacts): string {
	if (!canLinkTime(vod.platform)) return `Copy a link to this VOD (${siteName(vod)}'s links can't say a time)`;
	return 'Copy a link to this moment';
}

/** Video qualities offered for download, in lines; the last is the default. */
export const VIDEO_HEIGHTS = [480, 720, 1080] as const;
export const DEFAULT_VIDEO_HEIGHT = 1080;

const GB_PER_HOUR: Record<number, [number, number]> = {
	480: [0.7, 1.2],
	720: [1.5, 2.5],
	1080: [3, 5],
};

/** How much video of that height and length takes: "350 to 600 MB",
 * "3 to 5 GB". */
export function hourSizeText(height: number, hours = 1): string {
	const [low, high] = (GB_PER_HOUR[height] ?? GB_PER_HOUR[1080]).map((gb) => gb * hours);
	if (high < 1) {
		const mb = (gb: number) => Math.max(1, Math.round((gb * 1000) / 10) * 10);
		return `${mb(low)} to ${mb(high)} MB`;
	}
	const gb = (value: number) => (value < 10 ? String(Number(value.toFixed(1))) : String(Math.round(value)));
	return `${gb(low)} to ${gb(high)} GB`;
}

/** One line per chapter: its start and its text on one line. */
export function chaptersText(chapters: readonly { start: number; text?: string | null }[]): string {
	return chapters
		.map((chapter) => {
			const text = (chapter.text ?? '').replace(/\s+/g, ' ').trim();
			return `${clockText(chapter.start)} ${text || 'Untitled chapter'}`;
		})
		.join('\n');
}

export function codecMissingText(platform = currentPlatform()): string {
	if (platform === 'windows') return "Windows can't play this video's format.";
	if (platform === 'macos') return "macOS can't play this video's format.";
	return (
		"This computer is missing the codecs for this video's format. On Fedora, install them from RPM Fusion " +
		'(gstreamer1-plugin-libav); on Ubuntu and Debian, install gstreamer1.0-libav. Then restart Wrenquill.'
	);
}
