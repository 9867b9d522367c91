// Reading a VOD's transcript: whole through the per-VOD cache, and while it
// is being transcribed, only the stretch under way joined with the rest.
import type { Stretch, TranscriptLine, VodRecord } from '$contract/page_types';
import { api, cachedForVod } from '$lib/ipc';

export type Loaded = { lines: TranscriptLine[]; stretches: Stretch[] };

/** What the transcript is reloaded on: a new VOD, status, stretch, coverage or queue. */
export const loadSignature = (vod: VodRecord) => `${vod.id} ${vod.status} ${vod.stretch} ${vod.transcribed} ${vod.waiting}`;

export async function loadWhole(vodId: number): Promise<Loaded> {
	const [lines, stretches] = await Promise.all([
		cachedForVod(vodId, 'transcript', () => api.transcript(vodId)),
		cachedForVod(vodId, 'stretches', () => api.transcriptStretches(vodId)),
	]);
	return { lines, stretches };
}

/** The lines of the stretch under way read again and put in place of the old ones. */
export async function loadLive(vodId: number, stretch: { start: number; end: number | null }, old: TranscriptLine[]): Promise<Loaded> {
	const [fresh, stretches] = await Promise.all([
		api.transcript(vodId, stretch.start, stretch.end),
		api.transcriptStretches(vodId),
	]);
	return { lines: joinLive(old, fresh, stretch), stretches };
}

export function joinLive(old: TranscriptLine[], fresh: TranscriptLine[], stretch: { start: number; end: number | null }) {
	const before = old.filter((l) => l.start < stretch.start);
	const after = stretch.end == null ? [] : old.filter((l) => l.start >= stretch.end!);
	return [...before, ...fresh, ...after];
}
