// Pressing and dragging an edit's pieces on the timeline: a press on a band
// moves the piece among the others, a press on one of its grips resizes its
// range in its VOD (whole frames, at least half a second, never past the
// VOD's end), and a press that doesn't move selects that edge. The timeline
// feeds it the pointer; the edit view acts on the callbacks.
import { nearestFrame, usableFps, type Stretch } from '$lib/time/frames';
import { MOVE_PX, type Edge, type Pointer, type Press } from './gestures.svelte';

/** A piece band in edit time; `range` (its stretch of the VOD, with the
 * VOD's length as `max`) is there when it can be resized. */
export type TimelinePiece = {
	id: number;
	start: number;
	end: number;
	label: string;
	range?: { start: number; end: number; max?: number };
	/** The share of its pending footage already fetched, while some is wanted. */
	loading?: number;
	lit?: boolean;
	hole?: boolean;
	/** A closed group merged into one band. */
	group?: boolean;
	/** A piece of the open group. */
	inGroup?: boolean;
};

export type PieceCallbacks = {
	/** Each move of a resize, with the moving edge's new VOD time; null when it ends. */
	resizing?(id: number, side: Edge, time: number | null): void;
	resize?(id: number, start: number, end: number, side: Edge): void;
	/** A grip pressed and let go without moving. */
	handled?(id: number, side: Edge): void;
	move?(id: number, index: number): void;
	/** A double-click on a band. */
	open?(id: number): void;
	/** A band dragged off the timeline: answers whether it is carried out
	 * (the drag then ends). `back` resumes the drag when the carry comes back. */
	carry?(id: number, pointer: Pointer, back: (x: number) => void): boolean;
};

export type PieceDrag =
	| { kind: 'piece'; id: number; x: number; dx: number; to: number; moved: boolean }
	| {
			kind: 'resize';
			id: number;
			side: Edge;
			x: number;
			from: { start: number; end: number; max?: number };
			start: number;
			end: number;
			moved: boolean;
	  };

export type PieceHit = { kind: 'piece'; id: number; grip?: Edge };

export interface PieceDragHost {
	pieces(): readonly TimelinePiece[];
	timeAt(x: number): number;
	width(): number;
	/** Seconds the bar's width shows. */
	span(): number;
	fps(): number;
	seek(time: number): void;
	pause(): void;
	/** Clears every pick (timeline, library, the selected mark). */
	clearPicks(): void;
	/** More than 40 px above or below the whole timeline. */
	offTimeline(pointer: Pointer): boolean;
	on(): PieceCallbacks;
}

const MIN_PIECE = 0.5;

/** The index among the other pieces of the first one whose middle lies
 * after t, or their count. */
export function pieceIndexAt(pieces: readonly TimelinePiece[], id: number, t: number): number {
	const others = pieces.filter((piece) => piece.id !== id);
	const at = others.findIndex((piece) => (piece.start + piece.end) / 2 > t);
	return at < 0 ? others.length : at;
}

/** The new VOD range of a resize moved by `seconds`, on whole frames. */
export function resizedRange(
	from: { start: number; end: number; max?: number },
	side: Edge,
	seconds: number,
	fps: number,
): { start: number; end: number } {
	const snap = (x: number) => nearestFrame(x, fps) / fps;
	if (side === 'start') return { start: Math.min(from.end - MIN_PIECE, Math.max(0, snap(from.start + seconds))), end: from.end };
	return { start: from.start, end: Math.max(from.start + MIN_PIECE, Math.min(from.max ?? Infinity, snap(from.end + seconds))) };
}

export class PieceDrags {
	drag = $state.raw<PieceDrag | null>(null);
	#host: PieceDragHost;

	constructor(host: PieceDragHost) {
		this.#host = host;
	}

	/** A press on the edit's timeline; answers whether a piece drag began. */
	press(press: Press, hit: PieceHit | null): boolean {
		if (hit?.kind !== 'piece') return false;
		const pieces = this.#host.pieces();
		const piece = pieces.find((each) => each.id === hit.id);
		if (!piece) return false;
		if (hit.grip && piece.range) {
			this.#host.pause();
			const from = { ...piece.range };
			this.drag = { kind: 'resize', id: piece.id, side: hit.grip, x: press.x, from, start: from.start, end: from.end, moved: false };
			return true;
		}
		this.drag = { kind: 'piece', id: piece.id, x: press.x, dx: 0, to: pieces.indexOf(piece), moved: false };
		return true;
	}

	move(pointer: Pointer) {
		const drag = this.drag;
		if (!drag) return;
		const host = this.#host;
		const dx = pointer.x - drag.x;
		if (!drag.moved && Math.abs(dx) < MOVE_PX) return;
		if (drag.kind === 'piece') {
			if (host.offTimeline(pointer) && host.on().carry?.(drag.id, pointer, (x) => this.#back(drag, x))) {
				this.drag = null;
				return;
			}
			this.drag = { ...drag, dx, moved: true, to: pieceIndexAt(host.pieces(), drag.id, host.timeAt(pointer.x)) };
			return;
		}
		const width = host.width();
		const seconds = width > 0 ? (dx / width) * host.span() : 0;
		const next = resizedRange(drag.from, drag.side, seconds, usableFps(host.fps()));
		this.drag = { ...drag, ...next, moved: true };
		host.on().resizing?.(drag.id, drag.side, next[drag.side]);
	}

	release() {
		const drag = this.drag;
		this.drag = null;
		if (!drag) return;
		const host = this.#host;
		const on = host.on();
		if (drag.kind === 'resize') {
			on.resizing?.(drag.id, drag.side, null);
			const changed = Math.abs(drag.start - drag.from.start) > 0.000001 || Math.abs(drag.end - drag.from.end) > 0.000001;
			if (drag.moved && changed) on.resize?.(drag.id, drag.start, drag.end, drag.side);
			else on.handled?.(drag.id, drag.side);
			return;
		}
		const pieces = host.pieces();
		const piece = pieces.find((each) => each.id === drag.id);
		if (drag.moved && piece && drag.to !== pieces.indexOf(piece)) on.move?.(drag.id, drag.to);
		else if (!drag.moved && piece) {
			host.clearPicks();
			host.seek(piece.start);
		}
	}

	/** A carried band came back over the timeline at x: its drag goes on. */
	#back(drag: PieceDrag & { kind: 'piece' }, x: number) {
		const to = pieceIndexAt(this.#host.pieces(), drag.id, this.#host.timeAt(x));
		this.drag = { ...drag, dx: x - drag.x, moved: true, to };
	}

	cancel() {
		const drag = this.drag;
		this.drag = null;
		if (drag?.kind === 'resize') this.#host.on().resizing?.(drag.id, drag.side, null);
	}

	/** Where the moving edge stands in edit time, for the guide line. */
	guide(): number | null {
		const drag = this.drag;
		if (drag?.kind !== 'resize' || !drag.moved) return null;
		const piece = this.#host.pieces().find((each) => each.id === drag.id);
		if (!piece) return null;
		return drag.side === 'end' ? piece.end + (drag.end - drag.from.end) : piece.start + (drag.start - drag.from.start);
	}

	/** How far a band is drawn off its place, in seconds of edit time: the
	 * dragged band follows the pointer; during a resize the pieces after a
	 * moving end (or before a moving start) slide by the change. */
	shift(piece: TimelinePiece): number {
		const drag = this.drag;
		if (!drag?.moved) return 0;
		const host = this.#host;
		if (drag.kind === 'piece') {
			const width = host.width();
			return piece.id === drag.id && width > 0 ? (drag.dx / width) * host.span() : 0;
		}
		const moving = host.pieces().find((each) => each.id === drag.id);
		if (!moving || piece.id === drag.id) return 0;
		if (drag.side === 'end' && piece.start >= moving.end - 0.000001) return drag.end - drag.from.end;
		if (drag.side === 'start' && piece.end <= moving.start + 0.000001) return drag.start - drag.from.start;
		return 0;
	}

	/** The band of the piece being resized, as drawn. */
	resized(piece: TimelinePiece): Stretch {
		const drag = this.drag;
		if (drag?.kind !== 'resize' || !drag.moved || drag.id !== piece.id) return piece;
		return drag.side === 'end'
			? { start: piece.start, end: piece.end + (drag.end - drag.from.end) }
			: { start: piece.start + (drag.start - drag.from.start), end: piece.end };
	}

	/** Where a moved piece would land, as an edit time: the start of the piece
	 * it goes before, the last one's end past them all. */
	insertTime(): number | null {
		const drag = this.drag;
		if (drag?.kind !== 'piece' || !drag.moved) return null;
		const others = this.#host.pieces().filter((each) => each.id !== drag.id);
		if (!others.length) return 0;
		return others[drag.to]?.start ?? (others.at(-1) as TimelinePiece).end;
	}
}
