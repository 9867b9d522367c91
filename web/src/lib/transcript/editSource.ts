// An edit as the transcript's document: the VODs it draws on, the one that
// fills most of it first, and VOD times carried onto the edit's timeline
// through its pieces' kept ranges, for search hits and chat layer matches.
import type { EditPiece, SearchHit } from '$contract/page_types';
import { keptRanges } from '$lib/time/frames';

/** What the transcript needs of an open edit. */
export type EditDoc = { id: number; revision: number; pieces: EditPiece[] };

/** The VODs of the pieces by how much of the edit each fills, most first
 * (equal shares keep the order the edit first uses them in). */
export function editVodIds(pieces: readonly EditPiece[]): number[] {
	const filled = new Map<number, number>();
	for (const piece of pieces) {
		const kept = keptRanges(piece.start, piece.end, piece.struck).reduce((sum, [from, to]) => sum + to - from, 0);
		filled.set(piece.vod_id, (filled.get(piece.vod_id) ?? 0) + kept);
	}
	return [...filled.entries()].sort((a, b) => b[1] - a[1]).map(([vodId]) => vodId);
}

/** The edit time where a time of a VOD plays: inside the first kept range of
 * a piece of that VOD that holds it; null when the edit leaves it out. */
export function vodTimeInEdit(pieces: readonly EditPiece[], vodId: number, time: number): number | null {
	let at = 0;
	for (const piece of pieces) {
		for (const [from, to] of keptRanges(piece.start, piece.end, piece.struck)) {
			if (piece.vod_id === vodId && time >= from && time < to) return at + time - from;
			at += to - from;
		}
	}
	return null;
}

/** A search hit moved onto the edit's timeline (its end kept as far after
 * its start as it was), or null when the edit doesn't play its moment. */
export function hitInEdit(pieces: readonly EditPiece[], hit: SearchHit): SearchHit | null {
	const time = vodTimeInEdit(pieces, hit.vod_id, hit.time);
	return time === null ? null : { ...hit, time, end: time + Math.max(0, hit.end - hit.time) };
}

/** Per layer, the [message id, time] matches that each VOD answered, moved
 * onto the edit's timeline; the messages the edit leaves out are dropped. */
export function matchesInEdit(
	pieces: readonly EditPiece[],
	answers: { vodId: number; matches: [number, number][][] }[],
	layers: number,
): [number, number][][] {
	const joined: [number, number][][] = Array.from({ length: layers }, () => []);
	for (const { vodId, matches } of answers) {
		matches.forEach((pairs, layer) => {
			for (const [id, time] of pairs) {
				const at = vodTimeInEdit(pieces, vodId, time);
				if (at !== null && layer < layers) joined[layer].push([id, at]);
			}
		});
	}
	for (const pairs of joined) pairs.sort((a, b) => a[1] - b[1]);
	return joined;
}
