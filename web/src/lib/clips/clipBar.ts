// The clip bar's words: a pill's title and the hint at the bar's end.
import type { ClipRecord } from '$contract/page_types';
import { clockText, rangeText } from '$lib/text/text';
import type { Range } from './clipStore.svelte';

/** What the pill says of the clip's state. A failed clip is made again by
 * its own Retry button: the Clip key clips what is picked or under the
 * playhead, a new clip beside the failed one. */
export function statusText(clip: ClipRecord): string {
	if (clip.status === 'error') return `Couldn't make this clip: ${clip.error ?? 'unknown error'}. Retry makes it again.`;
	if (clip.status === 'cutting') return 'Making the clip…';
	if (clip.status === 'waiting') return 'Waiting to be made';
	return clip.title;
}

export function clipLength(clip: ClipRecord): number {
	// Ends on frames come as seconds a hair off their own: ten seconds from
	// 6.4 s lasted 9.999999999999998 and was shown as 0:09. Rounded to the
	// microsecond, no clip's length moves but by that noise.
	return Math.round((clip.length ?? clip.end - clip.start) * 1e6) / 1e6;
}

/** The pill's tooltip: where the clip lies (a VOD's bar) or how long it is
 * (an edit's), its state, and what can be done with it. */
export function pillTitle(
	clip: ClipRecord,
	options: { onVodBar: boolean; canOpen: boolean },
): string {
	const where = options.onVodBar ? rangeText(clip.start, clip.end) : clockText(clipLength(clip));
	let title = `${where} · ${statusText(clip)}`;
	if (clip.status !== 'error') title += ' · drag it into a video editor or a folder';
	if (options.canOpen) title += ' · double-click to open it in the editor';
	return title;
}

/** The hint after the pills, or none. */
export function dropHint(shown: ClipRecord[], carrying: Range | null, carried: number, overBar: boolean): string | null {
	const same = (clip: ClipRecord) => carrying && clip.start === carrying.start && clip.end === carrying.end;
	if (carrying && !shown.some(same)) return 'Drop here to keep it as a clip';
	if (carried > 0 && overBar) return 'Let go to keep them as clips';
	if (!shown.length) return 'Drop clips here to make them';
	return null;
}
