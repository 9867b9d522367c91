// Search hits grouped by VOD as the answer orders them, and, when speech and
// chat are both searched, paired into lines: a speech hit with the chat hits
// that follow it.
import type { SearchHit, VodRecord } from '$contract/page_types';

export type HitGroup = { vodId: number; vod: VodRecord | null; hits: SearchHit[] };
export type HitLine = { key: string; audio: SearchHit | null; chat: SearchHit[] };

export const hitKey = (hit: SearchHit) => `${hit.source}-${hit.id}`;

export function groupHits(hits: SearchHit[], vods: Map<number, VodRecord>): HitGroup[] {
	const groups: HitGroup[] = [];
	for (const hit of hits) {
		const last = groups.at(-1);
		if (last && last.vodId === hit.vod_id) last.hits.push(hit);
		else groups.push({ vodId: hit.vod_id, vod: vods.get(hit.vod_id) ?? null, hits: [hit] });
	}
	return groups;
}

export function linesOf(group: HitGroup): HitLine[] {
	const lines: HitLine[] = [];
	for (const hit of group.hits) {
		if (hit.source === 'speech') lines.push({ key: hitKey(hit), audio: hit, chat: [] });
		else {
			if (lines.length === 0) lines.push({ key: `lead-${group.vodId}`, audio: null, chat: [] });
			lines.at(-1)!.chat.push(hit);
		}
	}
	return lines;
}

const plural = (n: number, one: string, many: string) => (n === 1 ? one : many);

/** The summary's parts: the count (with "+" when cut short), the words
 * around the quoted query, and the note of a cut-short answer. */
export function summaryOf(hits: number, groups: number, truncated: boolean) {
	return {
		count: `${hits}${truncated ? '+' : ''}`,
		matches: plural(truncated ? 2 : hits, 'match', 'matches'),
		vods: `${groups} ${plural(groups, 'VOD', 'VODs')}`,
		note: truncated ? `. Showing the first ${Math.min(hits, 500)}; add a word to narrow it down` : '',
	};
}

/** "3 VODs aren't transcribed: only their chat is searched." */
export function untranscribedNote(count: number): string {
	return count === 1
		? "1 VOD isn't transcribed: only its chat is searched."
		: `${count} VODs aren't transcribed: only their chat is searched.`;
}
