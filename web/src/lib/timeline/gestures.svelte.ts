// What a press on the timeline does, from the press to the release:
// scrubbing, picking the stretches between cuts, selecting, moving and
// removing marks (dragged off the bar), moving the selection's edges, the
// middle button's view drag and the Alt press that picks a stretch or
// carries it out. One drag at a time; the timeline feeds it the pointer and
// what lies under it, and draws from `drag`.
//
// A press on an edit's pieces goes to the `pieces` hook of the host (the
// piece drags of pieceDrag.svelte.ts), which then owns that drag.
import { currentPlatform, type Platform } from '$lib/platform';
import type { MarkStore } from '$lib/marks/markStore.svelte';
import { clickMode, deselectAll, extending, timelinePick, type ClickMode, type TimelineItem } from '$lib/selection/selection.svelte';
import { edgeFrame, frameStart, seekPoint, usableFps, type Stretch } from '$lib/time/frames';
import { middleDragView, type View } from './timelineView';

export type Edge = 'start' | 'end';
/** The part of a mark under the pointer: a cut, a chapter's start handle, a
 * user's star, an imported highlight's emoji, or a chapter's band. */
export type MarkPart = 'cut' | 'handle' | 'star' | 'emoji' | 'band';
export type Hit = { kind: 'mark'; id: number; part: MarkPart } | { kind: 'edge'; edge: Edge } | { kind: 'piece'; id: number } | null;

export type Pointer = { x: number; y: number };
export type Press = Pointer & {
	button: number;
	ctrlKey: boolean;
	shiftKey: boolean;
	altKey: boolean;
	metaKey: boolean;
};

export type Drag =
	| { kind: 'scrub' }
	| { kind: 'mark'; id: number; at: number; x: number; moved: boolean; away: boolean }
	| { kind: 'edge'; edge: Edge; at: number; x: number; moved: boolean }
	| { kind: 'view'; x: number; y: number; at: number; span: number; moved: boolean }
	| { kind: 'alt'; x: number; y: number; at: number; how: ClickMode; piece: PieceSpan | null; press: Press };

/** An edit's piece band in edit time. */
export type PieceSpan = { id: number; start: number; end: number };

/** A drag counts as moved after this many pixels. */
export const MOVE_PX = 4;
/** Times closer than this are the same. */
const SAME = 0.000001;

/** What the gestures need of the timeline and its host. */
export interface GestureHost {
	marks: MarkStore;
	/** Marks are shown (always on a VOD). */
	marksShown: boolean;
	/** The time under a pointer's x, within the document. */
	timeAt(x: number): number;
	fps(): number;
	length(): number;
	/** More than 60 px above or below the bar. */
	offBar(y: number): boolean;
	width(): number;
	view(): View;
	setView(view: View): void;
	follow(on: boolean): void;
	showAll(): void;
	seek(time: number): void;
	pause(): void;
	/** The stretches between cuts (and an edit's joins) over the document. */
	stretches(): Stretch[];
	/** Carries a stretch out of the window, with the stretches shown as carried. */
	carry?(stretch: Stretch, carried: Stretch[], pointer: Pointer): void;
	/** An edit's piece presses; answers whether a piece drag began (the timeline then feeds it the moves). */
	pieces?: {
		press(press: Press, hit: Hit): boolean;
		/** The piece band over an edit time. */
		at?(t: number): PieceSpan | null;
		/** Turns an Alt drag into the move of a piece pressed at x, already at the pointer. */
		moveFrom?(id: number, press: Press, pointer: Pointer): void;
	};
	edit: boolean;
	platform?: Platform;
}

const segment = (stretch: Stretch): TimelineItem => ({ kind: 'segment', start: stretch.start, end: stretch.end });

export class TimelineGestures {
	drag = $state.raw<Drag | null>(null);
	#host: GestureHost;

	constructor(host: GestureHost) {
		this.#host = host;
	}

	/** The stretch between cuts that holds t. */
	stretchAt(t: number): Stretch | null {
		const all = this.#host.stretches();
		return all.find((s) => t >= s.start && t < s.end) ?? all.at(-1) ?? null;
	}

	/** A press of a button; answers whether a drag began. */
	press(press: Press, hit: Hit): boolean {
		const host = this.#host;
		const marks = host.marks;
		const platform = host.platform ?? currentPlatform();
		const time = host.timeAt(press.x);
		if (press.button === 1) {
			return this.#begin({ kind: 'view', x: press.x, y: press.y, at: time, span: host.view().span, moved: false });
		}
		if (press.button !== 0) return false;
		if (extending(press, platform) && !press.altKey) {
			this.#pick(time, clickMode(press, platform));
			return false;
		}
		const onMark = hit?.kind === 'mark' || hit?.kind === 'edge';
		if (host.edit && !onMark) {
			if (host.marksShown) {
				marks.selected = null;
				marks.selectedEdge = null;
			}
			if (hit?.kind !== 'piece' && press.altKey) {
				const piece = host.pieces?.at?.(time) ?? null;
				if (piece) return this.#begin({ kind: 'alt', x: press.x, y: press.y, at: time, how: clickMode(press, platform), piece, press });
			}
			if (host.pieces?.press(press, hit)) return true;
			return this.#scrub(time);
		}
		if (!host.edit && press.altKey) {
			return this.#begin({ kind: 'alt', x: press.x, y: press.y, at: time, how: clickMode(press, platform), piece: null, press });
		}
		if (hit?.kind === 'edge') {
			const selection = marks.selection;
			if (!selection) return this.#scrub(time);
			host.pause();
			marks.selectedEdge = hit.edge;
			marks.selected = null;
			return this.#begin({ kind: 'edge', edge: hit.edge, at: selection[hit.edge], x: press.x, moved: false });
		}
		if (hit?.kind === 'mark') {
			const mark = marks.byId(hit.id);
			if (!mark) return this.#scrub(time);
			marks.selected = mark.id;
			marks.clearSelection();
			if (hit.part === 'band') {
				host.seek(seekPoint(mark.start, usableFps(host.fps()), host.length()));
				return false;
			}
			host.pause();
			return this.#begin({ kind: 'mark', id: mark.id, at: mark.start, x: press.x, moved: false, away: false });
		}
		return this.#scrub(time);
	}

	/** A move anywhere in the window; a move without the button held ends
	 * the drag as a release would. */
	move(pointer: Pointer, buttonHeld: boolean) {
		const drag = this.drag;
		if (!drag) return;
		if (!buttonHeld) return this.release();
		const host = this.#host;
		const fps = usableFps(host.fps());
		const length = host.length();
		switch (drag.kind) {
			case 'scrub':
				host.seek(host.timeAt(pointer.x));
				return;
			case 'mark': {
				const away = host.offBar(pointer.y);
				const moved = drag.moved || away || Math.abs(pointer.x - drag.x) >= MOVE_PX;
				const at = moved && !away ? frameStart(host.timeAt(pointer.x), fps) : drag.at;
				if (moved && !away) host.seek(seekPoint(at, fps, length));
				this.drag = { ...drag, at, moved, away };
				return;
			}
			case 'edge': {
				if (!drag.moved && Math.abs(pointer.x - drag.x) < MOVE_PX) return;
				const t = frameStart(host.timeAt(pointer.x), fps);
				host.marks.setEdge(drag.edge, t);
				const edge = host.marks.selectedEdge ?? drag.edge;
				host.seek(seekPoint(edgeFrame(edge, t, fps), fps, length));
				this.drag = { ...drag, edge, moved: true };
				return;
			}
			case 'view': {
				const dy = pointer.y - drag.y;
				if (!drag.moved && Math.hypot(pointer.x - drag.x, dy) < MOVE_PX) return;
				if (!drag.moved) {
					host.follow(false);
					this.drag = { ...drag, moved: true };
				}
				const width = host.width();
				host.setView(middleDragView(drag, dy, width > 0 ? pointer.x / width : 0, length));
				return;
			}
			case 'alt': {
				if (Math.hypot(pointer.x - drag.x, pointer.y - drag.y) < MOVE_PX) return;
				this.drag = null;
				// A piece with no cut inside it moves, as a press on its band would.
				const stretch = this.stretchAt(drag.at);
				const piece = drag.piece;
				const whole = piece && stretch && Math.abs(stretch.start - piece.start) < SAME && Math.abs(stretch.end - piece.end) < SAME;
				if (piece && whole && host.pieces?.moveFrom) host.pieces.moveFrom(piece.id, drag.press, pointer);
				else this.#carry(drag.at, pointer);
				return;
			}
		}
	}

	release() {
		const drag = this.drag;
		this.drag = null;
		if (!drag) return;
		const host = this.#host;
		const fps = usableFps(host.fps());
		const length = host.length();
		switch (drag.kind) {
			case 'mark': {
				const mark = host.marks.byId(drag.id);
				if (!mark) return;
				if (drag.away) host.marks.remove(drag.id);
				else if (drag.moved) {
					if (Math.abs(drag.at - mark.start) > 0.000001) host.marks.move(drag.id, drag.at);
				} else host.seek(seekPoint(mark.start, fps, length));
				return;
			}
			case 'edge':
				if (!drag.moved) host.seek(seekPoint(edgeFrame(drag.edge, drag.at, fps), fps, length));
				return;
			case 'view':
				if (!drag.moved) host.showAll();
				return;
			case 'alt': {
				const stretch = this.stretchAt(drag.at);
				if (!stretch) return;
				if (drag.how === 'plain') timelinePick.only(segment(stretch));
				else timelinePick.click(segment(stretch), drag.how, host.stretches().map(segment));
				return;
			}
		}
	}

	/** The system took the pointer: the drag goes without effect. */
	cancel() {
		this.drag = null;
	}

	/** A double-click opens a chapter, a star or an emoji in the mark editor. */
	doubleClick(hit: Hit) {
		if (hit?.kind !== 'mark' || hit.part === 'cut') return;
		const marks = this.#host.marks;
		if (marks.byId(hit.id)) marks.editing = hit.id;
	}

	#begin(drag: Drag): boolean {
		this.drag = drag;
		return true;
	}

	#scrub(time: number): boolean {
		deselectAll();
		this.#host.marks.selectedEdge = null;
		this.#host.follow(true);
		this.#host.seek(time);
		return this.#begin({ kind: 'scrub' });
	}

	#pick(time: number, how: ClickMode) {
		const stretch = this.stretchAt(time);
		if (stretch) timelinePick.click(segment(stretch), how, this.#host.stretches().map(segment));
	}

	/** Carries the stretch at t out: when it isn't picked the picks go first;
	 * picked along with others, all of them are carried. */
	#carry(t: number, pointer: Pointer) {
		const stretch = this.stretchAt(t);
		if (!stretch || !this.#host.carry) return;
		const item = segment(stretch);
		if (!timelinePick.has(item)) timelinePick.clear();
		const picked = timelinePick.items.flatMap((i) => (i.kind === 'segment' ? [{ start: i.start, end: i.end }] : []));
		this.#host.carry(stretch, picked.length > 1 ? picked : [stretch], pointer);
	}
}
