// Search hits grouped by VOD as the answer orders them, and, when speech and
// chat are both searched, paired into lines: a speech hit with the chat hits
// that follow it.
import type { SearchHit, VodRecord } from '$contract/page_types';

export type HitGroup = { vodId: number; vod: VodRecord | null; hits: SearchHit[] };
export type HitLine = { key: string; audio: SearchHit | null; chat: SearchHit[] };

export const hitKey = (hit: SearchHit) => `${hit.source}-${hit.id}`;

/** Without `vods` the groups name no VOD record. */
export function groupHits(hits: SearchHit[], vods?: Map<number, VodRecord>): HitGroup[] {
	const groups: HitGroup[] = [];
	for (const hit of hits) {
		const last = groups.at(-1);
		if (last && last.vodId === hit.vod_id) last.hits.push(hit);
		else groups.push({ vodId: hit.vod_id, vod: vods?.get(hit.vod_id) ?? null, hits: [hit] });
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

/** A group as the results draw it: its rows (lines of speech with their chat
 * when both are searched, else hits) and the rows of the groups before it. */
export type RowGroup = HitGroup & { lines: HitLine[]; rows: number; first: number };

export function rowGroups(groups: HitGroup[], columns: boolean): RowGroup[] {
	let first = 0;
	return groups.map((group) => {
		const lines = columns ? linesOf(group) : [];
		const rows = columns ? lines.length : group.hits.length;
		const row = { ...group, lines, rows, first };
		first += rows;
		return row;
	});
}

/** The row of the list that shows the hit with `key`, or -1. */
export function rowOfHit(groups: RowGroup[], key: string): number {
	for (const group of groups) {
		const at = group.lines.length
			? group.lines.findIndex((line) => (line.audio && hitKey(line.audio) === key) || line.chat.some((hit) => hitKey(hit) === key))
			: group.hits.findIndex((hit) => hitKey(hit) === key);
		if (at >= 0) return group.first + at;
	}
	return -1;
}

/** How many of a group's rows show while the list's first `drawn` rows are drawn. */
export const rowsDrawn = (group: RowGroup, drawn: number) => Math.max(0, Math.min(group.rows, drawn - group.first));

/** The rows a big answer draws at once, then per frame, and the bounds of
 * the per-frame slice as it adapts to how long drawing took. The first slice
 * is small: until one is measured, a row's cost is unknown, and the layout
 * after a slice costs about as much again as drawing it. */
export const FIRST_ROWS = 16;
export const SLICE = { start: 8, least: 4, most: 400 };

/** The next frame's slice: twice as many rows after a slice drawn in under
 * 4 ms, half as many after one over 10 ms, so a frame's work stays short on
 * a busy or slow machine as on a fast one. */
export function nextSlice(size: number, took: number): number {
	if (took > 10) return Math.max(SLICE.least, size >> 1);
	if (took < 4) return Math.min(SLICE.most, size * 2);
	return size;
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

/** Why a VOD's chat column holds nothing, when it can't: a local file has
 * no chat, and a site's VOD may have no replay. */
export function noChatNote(vod: Pick<VodRecord, 'platform' | 'chat'> | null | undefined): string | null {
	if (!vod) return null;
	if (vod.platform === 'local' && vod.chat !== 'done') return 'A local file has no chat.';
	if (vod.chat === 'none') return 'This VOD has no chat replay.';
	return null;
}

/** "3 VODs aren't transcribed: only their chat is searched." */
export function untranscribedNote(count: number): string {
	return count === 1
		? "1 VOD isn't transcribed: only its chat is searched."
		: `${count} VODs aren't transcribed: only their chat is searched.`;
}
