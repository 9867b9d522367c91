// How the library-wide VOD events change the VOD list.
import type { VodRecord } from '$contract/page_types';

/** A `vod` event: a listed record replaces its namesake in place or goes
 * first; an unlisted one leaves. Also answers whether searches must run
 * again (anything but an unchanged transcript, status, stretch and chat). */
export function withVodEvent(vods: readonly VodRecord[], record: VodRecord): { vods: VodRecord[]; searchAgain: boolean } {
	const { vods: next, searchAgain } = withVodEvents(vods, [record]);
	return { vods: next, searchAgain };
}

/** `vod` events in the order they came, applied in one pass with the same
 * outcome as applying each in turn: a burst of them (one for every VOD
 * after a library-wide pass) would otherwise copy the list once an event.
 * Also answers the ids that went first as new, newest first. */
export function withVodEvents(
	vods: readonly VodRecord[],
	records: readonly VodRecord[],
): { vods: VodRecord[]; searchAgain: boolean; added: number[] } {
	const current = new Map(vods.map((vod) => [vod.id, vod]));
	// Ids put first, in the order they were put there; a later put moves one.
	const front: number[] = [];
	const added: number[] = [];
	let searchAgain = false;
	for (const record of records) {
		const earlier = current.get(record.id) ?? null;
		const same =
			earlier !== null &&
			earlier.transcribed === record.transcribed &&
			earlier.status === record.status &&
			earlier.stretch === record.stretch &&
			earlier.chat === record.chat;
		if (!same) searchAgain = true;
		if (!record.listed) {
			current.delete(record.id);
			continue;
		}
		if (earlier === null) {
			const at = front.indexOf(record.id);
			if (at >= 0) front.splice(at, 1);
			front.push(record.id);
			added.push(record.id);
		}
		current.set(record.id, keptProgress(earlier, record));
	}
	const first = new Set(front);
	const next = [
		...front.reverse().flatMap((id) => (current.has(id) ? [current.get(id)!] : [])),
		...vods.flatMap((vod) => (!first.has(vod.id) && current.has(vod.id) ? [current.get(vod.id)!] : [])),
	];
	return { vods: next, searchAgain, added: [...new Set(added)].reverse() };
}

const WORKING = new Set(['downloading', 'transcribing']);

/** A record read from the library carries the figure the library last
 * stored, which moves only with the stretch's status; the `vod-progress`
 * events move it on between. While the same stretch works on in the same
 * status, its progress doesn't go back to the stored figure. */
function keptProgress(earlier: VodRecord | null, record: VodRecord): VodRecord {
	const running =
		earlier !== null && WORKING.has(record.status) && earlier.status === record.status && earlier.stretch === record.stretch;
	return running && earlier.progress > record.progress ? { ...record, progress: earlier.progress } : record;
}

/** A `vod-progress` event applies when it is about the stretch the record
 * shows, or when work starts on a VOD that wasn't working. */
export function progressApplies(vod: Pick<VodRecord, 'stretch' | 'status'>, stretchId: number, status: string): boolean {
	return vod.stretch === stretchId || (WORKING.has(status) && !WORKING.has(vod.status));
}
