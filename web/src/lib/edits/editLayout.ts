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

/** The VOD range an edit stretch shows, through the span where it begins
 * (up to that span's end); none outside the edit. */
export function vodRangeOf(spans: readonly Span[], stretch: Stretch): { vodId: number; start: number; end: number } | null {
	const span = spans.find((each) => stretch.start >= each.at - SAME_TIME && stretch.start < each.at + each.length - SAME_TIME);
	if (!span) return null;
	const start = span.vodFrom + Math.max(0, stretch.start - span.at);
	return { vodId: span.piece.vod_id, start, end: span.vodFrom + Math.min(stretch.end - span.at, span.length) };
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

/** What a render of these pieces says of those whose video was deleted (they
 * render as black and silence), what it does first so that a narrow toast
 * cuts only the names; null when every piece has its video. */
export function holesLine(pieces: readonly EditPiece[]): string | null {
	const holes = pieces.filter((piece) => piece.hole);
	if (!holes.length) return null;
	const numbers = holes.map((piece) => String(pieces.indexOf(piece) + 1));
	if (holes.length === 1)
		return `Piece ${numbers[0]} of ${pieces.length} plays as black and silence: its video was deleted (“${holes[0].vod_title}”)`;
	const listed = `${numbers.slice(0, -1).join(', ')} and ${numbers[numbers.length - 1]}`;
	return `Pieces ${listed} of ${pieces.length} play as black and silence: their videos were deleted`;
}

/** The Render button's title: again once the file exists, with the render
 * key's label when it is bound. */
export function renderTitle(again: boolean, keyLabel: string): string {
	const title = `${again ? 'Render the edit again' : 'Render the edit'} into one video`;
	return keyLabel ? `${title} (${keyLabel}: export)` : title;
}

/** "Rendering 42%", or "Rendering …" before any progress. */
export const renderingText = (progress: number | undefined) =>
	progress === undefined ? 'Rendering …' : `Rendering ${Math.round(progress * 100)}%`;

/** The back end moves an item among its siblings: a piece of the open group
 * among that group's pieces, anything else (a piece, a whole group) among
 * the edit's top-level items. */
type MoveTarget = { id: number; index: number };

const itemOf = (piece: EditPiece) => piece.group?.id ?? piece.id;

function inOpenGroup(unit: Unit, openGroup: number | null): boolean {
	return openGroup !== null && unit.group === null && unit.pieces[0].group?.id === openGroup;
}

/** The `move_piece` that puts `unit` before the unit that is `to`-th among
 * the other units (past them all when `to` is their count); null when that
 * changes nothing. A place inside the open group counts within the group. */
export function moveTo(units: readonly Unit[], unit: Unit, to: number, openGroup: number | null): MoveTarget | null {
	const others = units.filter((each) => each !== unit);
	const before = others.slice(0, Math.max(0, to));
	if (inOpenGroup(unit, openGroup)) {
		const members = (list: readonly Unit[]) => list.filter((each) => inOpenGroup(each, openGroup));
		const index = members(before).length;
		const home = members(units.slice(0, units.indexOf(unit))).length;
		return index === home ? null : { id: unit.id, index };
	}
	const items = (list: readonly Unit[]) => new Set(list.map((each) => itemOf(each.pieces[0]))).size;
	const index = items(before);
	const home = items(units.slice(0, units.indexOf(unit)));
	return index === home ? null : { id: itemOf(unit.pieces[0]), index };
}

/** The `move_piece` that moves `unit` one place earlier or later among its
 * siblings (the whole open group counts as one place); null at either end. */
export function moveBy(units: readonly Unit[], unit: Unit, by: -1 | 1, openGroup: number | null): MoveTarget | null {
	if (inOpenGroup(unit, openGroup)) {
		const members = units.filter((each) => inOpenGroup(each, openGroup));
		const index = members.indexOf(unit) + by;
		return index < 0 || index >= members.length ? null : { id: unit.id, index };
	}
	const items = [...new Set(units.map((each) => itemOf(each.pieces[0])))];
	const id = itemOf(unit.pieces[0]);
	const index = items.indexOf(id) + by;
	return index < 0 || index >= items.length ? null : { id, index };
}

/** The edit's sound levels, ten per second: each span's part of its VOD's
 * levels, joined in play order; null when nothing is above 0. */
export function joinedLevels(spans: readonly Span[], levels: (vodId: number) => Uint8Array | null | undefined): Uint8Array | null {
	const parts = spans.map((span) => {
		const count = Math.round(span.length * 10);
		const from = Math.floor(span.vodFrom * 10);
		const part = new Uint8Array(count);
		const source = levels(span.piece.vod_id);
		if (source) part.set(source.subarray(from, Math.min(source.length, from + count)));
		return part;
	});
	const joined = new Uint8Array(parts.reduce((sum, part) => sum + part.length, 0));
	let at = 0;
	for (const part of parts) {
		joined.set(part, at);
		at += part.length;
	}
	return joined.some((level) => level > 0) ? joined : null;
}

export type PlanEntry = { at: number; length: number; piece_id: number | null; footage: boolean };
export type FootageWanted = { start: number; end: number; done: number; piece: number };

/** The stretches of the plan still waiting for footage, in edit time, with
 * how much of each is already fetched (when a running fetch of its VOD covers
 * it); neighbours of one piece merge. Holes wait for nothing. */
export function pendingFootage(
	plan: readonly PlanEntry[],
	spans: readonly Span[],
	usable: (vodId: number, from: number, to: number) => number | null,
): FootageWanted[] {
	const out: FootageWanted[] = [];
	for (const entry of plan) {
		if (entry.footage || entry.piece_id === null) continue;
		const span = spanAt(spans, entry.at);
		if (!span || span.piece.id !== entry.piece_id || span.piece.hole) continue;
		const vodStart = span.vodFrom + (entry.at - span.at);
		const fetched = usable(span.piece.vod_id, vodStart, vodStart + entry.length);
		const done = fetched === null ? 0 : Math.min(Math.max(fetched - vodStart, 0), entry.length);
		const last = out.at(-1);
		if (last && last.piece === entry.piece_id && Math.abs(last.end - entry.at) < SAME_TIME) {
			last.done += done;
			last.end = entry.at + entry.length;
		} else out.push({ start: entry.at, end: entry.at + entry.length, done, piece: entry.piece_id });
	}
	return out;
}

/** A unit's share of its wanted footage already fetched; undefined when it wants none. */
export function unitLoading(unit: Unit, pending: readonly FootageWanted[]): number | undefined {
	let wanted = 0;
	let done = 0;
	for (const footage of pending) {
		if (!unit.pieces.some((piece) => piece.id === footage.piece)) continue;
		wanted += footage.end - footage.start;
		done += footage.done;
	}
	return wanted > 0 ? done / wanted : undefined;
}
