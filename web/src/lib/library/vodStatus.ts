// What a VOD row says of a VOD's transcription.
import type { Stretch, VodRecord } from '$contract/page_types';
import { clockText } from '$lib/text/text';
import { coverage, stretchStatusLabel } from '$lib/transcript/coverage';

export const isActive = (vod: VodRecord) => vod.status === 'downloading' || vod.status === 'transcribing';
export const progressShown = (vod: VodRecord) => isActive(vod) || (vod.status === 'paused' && vod.progress > 0);
/** Whether the row has a status part under its title (besides while its details refresh). */
export const statusShown = (vod: VodRecord) =>
	vod.status !== 'done' || progressShown(vod) || !!vod.error || vod.outdated || !!vod.note;

/** " · from 1:00:00", " · 0:10–0:20" for a part of the VOD, then " · 2 more waiting". */
export function statusSuffix(current: Pick<Stretch, 'start' | 'end'> | null, duration: number | null, waiting: number): string {
	let text = '';
	if (current && !(current.start <= 0 && current.end == null)) {
		const end = current.end ?? duration;
		text += end == null ? ` · from ${clockText(current.start)}` : ` · ${clockText(current.start)}–${clockText(end)}`;
	}
	if (waiting > 0) text += ` · ${waiting} more waiting`;
	return text;
}

/** Seconds covered by the stretches, each span cut at the duration. */
export function transcribedSeconds(stretches: Stretch[], duration: number | null): number {
	return coverage(stretches).reduce((sum, span) => {
		const end = duration != null ? Math.min(span.end, duration) : span.end;
		return sum + Math.max(0, end - span.start);
	}, 0);
}

/** The status line of a VOD that is not untouched and not done. */
export function statusLine(vod: VodRecord, current: Stretch | null): string {
	let text = stretchStatusLabel[vod.status] ?? vod.status;
	if (progressShown(vod)) text += ` ${Math.round(vod.progress * 100)}%`;
	return text + statusSuffix(current, vod.duration, vod.waiting);
}

/** The muted line of an untouched VOD. */
export function untouchedLine(vod: VodRecord, seconds: number | null): string {
	if (vod.transcribed === 'some' && vod.duration != null && seconds != null)
		return `Transcribed ${clockText(seconds)} of ${clockText(vod.duration)}`;
	return vod.transcribed === 'some' ? 'Partly transcribed' : 'Not transcribed';
}
