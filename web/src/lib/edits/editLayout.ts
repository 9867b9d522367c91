// What the edit view draws and acts on, worked out from the pieces: the
// spans each kept range plays in edit time, the timeline's units (a piece,
// or a closed group's pieces together), the unit and the stretch between
// splits at the playhead, the VODs the pieces come from, and the context
// line.
import type { EditPiece } from '$contract/page_types';
import { keptRanges, SAME_TIME, segmentAt, type Stretch } from '$lib/time/frames';

export type Span = { piece: EditPiece; at: number; vodFrom: number; length: number };
export type Unit = {
	id: number;
	start: number;
	end: number;
	label: string;
	hole: boolean;
	/** The pieces merged into it, in order. */
	pieces: EditPiece[];
	group: { id: number; title: string } | null;
};
export type CurrentStretch = Stretch & { whole: boolean };
export type Source = { vodId: number; title: string; count: number; first: number };

export function spansOf(pieces: readonly EditPiece[]): Span[] {
	const spans: Span[] = [];
	let at = 0;
	for (const piece of pieces) {
		for (const [from, to] of keptRanges(piece.start, piece.end, piece.struck)) {
			spans.push({ piece, at, vodFrom: from, length: to - from });
			at += to - from;
		}
	}
	return spans;
}

export const lengthOf = (spans: readonly Span[]) => spans.reduce((sum, span) => sum + span.length, 0);

/** Where one span meets the next. */
export const joinsOf = (spans: readonly Span[]) => spans.slice(1).map((span) => span.at);

/** A grouped piece's unit is its group unless the group is open. */
export const unitIdOf = (piece: EditPiece, openGroup: number | null) =>
	piece.group && piece.group.id !== openGroup ? piece.group.id : piece.id;

export function unitsOf(spans: readonly Span[], openGroup: number | null): Unit[] {
	const units: Unit[] = [];
	for (const span of spans) {
		const id = unitIdOf(span.piece, openGroup);
		const last = units.at(-1);
		if (last && last.id === id) {
			last.end = span.at + span.length;
			if (!last.pieces.includes(span.piece)) {
				last.pieces.push(span.piece);
				last.hole = last.hole && span.piece.hole;
			}
			continue;
		}
		const closed = span.piece.group && id === span.piece.group.id ? span.piece.group : null;
		units.push({
			id,
			start: span.at,
			end: span.at + span.length,
			label: span.piece.title || span.piece.group?.title || '',
			hole: span.piece.hole,
			pieces: [span.piece],
			group: closed,
		});
	}
	return units;
}

/** The last span that starts at or before t. */
export function spanAt(spans: readonly Span[], t: number): Span | null {
	let found: Span | null = null;
	for (const span of spans) if (span.at <= t + SAME_TIME) found = span;
	return found;
}

export function unitAt(units: readonly Unit[], spans: readonly Span[], t: number, openGroup: number | null): Unit | null {
	const span = spanAt(spans, t);
	if (!span) return null;
	const id = unitIdOf(span.piece, openGroup);
	return units.find((unit) => unit.id === id && unit.start <= t + SAME_TIME) ?? null;
}

/** Within the unit, the stretch between the splits that holds t. */
export function currentStretch(unit: Unit, splits: readonly number[], t: number): CurrentStretch {
	const inside = splits.filter((x) => x > unit.start + SAME_TIME && x < unit.end - SAME_TIME).map((x) => x - unit.start);
	const length = unit.end - unit.start;
	const found = segmentAt(inside, length, Math.min(Math.max(t - unit.start, 0), length)) ?? { start: 0, end: length };
	return { start: unit.start + found.start, end: unit.start + found.end, whole: inside.length === 0 };
}

export function sourcesOf(pieces: readonly EditPiece[], titleOf: (vodId: number) => string | null): Source[] {
	const sources = new Map<number, Source>();
	for (const piece of pieces) {
		const known = sources.get(piece.vod_id);
		if (known) known.count += 1;
		else
			sources.set(piece.vod_id, {
				vodId: piece.vod_id,
				title: titleOf(piece.vod_id) ?? piece.vod_title,
				count: 1,
				first: piece.start,
			});
	}
	return [...sources.values()];
}

/** "Piece 2 of 3 · name · VOD", with its group and whether its video is gone. */
export function pieceLine(pieces: readonly EditPiece[], piece: EditPiece, vodTitle: string, openGroup: number | null): string {
	let line = `Piece ${pieces.indexOf(piece) + 1} of ${pieces.length}`;
	if (piece.title) line += ` · ${piece.title}`;
	line += ` · ${vodTitle}`;
	if (piece.group) {
		line += ` · in “${piece.group.title}”`;
		if (piece.group.id === openGroup) line += ' (open: Escape closes it)';
	}
	if (piece.hole) line += ' · its video was deleted: it plays as black and silence';
	return line;
}

/** "Rendering 42%", or "Rendering …" before any progress. */
export const renderingText = (progress: number | undefined) =>
	progress === undefined ? 'Rendering …' : `Rendering ${Math.round(progress * 100)}%`;
