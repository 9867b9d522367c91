// How the library-wide VOD events change the VOD list.
import type { VodRecord } from '$contract/page_types';

/** A `vod` event: a listed record replaces its namesake in place or goes
 * first; an unlisted one leaves. Also answers whether searches must run
 * again (anything but an unchanged transcript, status, stretch and chat). */
export function withVodEvent(vods: readonly VodRecord[], record: VodRecord): { vods: VodRecord[]; searchAgain: boolean } {
	const at = vods.findIndex((vod) => vod.id === record.id);
	const earlier = at >= 0 ? vods[at] : null;
	let next: VodRecord[];
	if (record.listed) next = at >= 0 ? vods.map((vod, i) => (i === at ? record : vod)) : [record, ...vods];
	else next = vods.filter((vod) => vod.id !== record.id);
	const same =
		earlier !== null &&
		earlier.transcribed === record.transcribed &&
		earlier.status === record.status &&
		earlier.stretch === record.stretch &&
		earlier.chat === record.chat;
	return { vods: next, searchAgain: !same };
}

const WORKING = new Set(['downloading', 'transcribing']);

/** A `vod-progress` event applies when it is about the stretch the record
 * shows, or when work starts on a VOD that wasn't working. */
export function progressApplies(vod: Pick<VodRecord, 'stretch' | 'status'>, stretchId: number, status: string): boolean {
	return vod.stretch === stretchId || (WORKING.has(status) && !WORKING.has(vod.status));
}
