// The timeline's window on its document: a start and a span in seconds that
// every zoom and scroll goes through, following the playhead, the wheel and
// the middle button, where things stand on the bar, the tick labels, and the
// grouping of emoji that would overlap. Pure functions.
import { clockText } from '$lib/text/text';
import { tickStep } from '$lib/time/frames';

export type View = { start: number; span: number };

/** The shortest window, unless the document is shorter. */
export const MIN_SPAN = 10;
/** Where the playhead lands after the view jumps to follow it, and how far
 * right it may go first (shares of the window). */
const FOLLOW_LEAD = 0.08;
const FOLLOW_EDGE = 0.92;
/** Wheel and middle-button zoom: pixels of movement per factor e. */
const WHEEL_SCALE = 300;
const DRAG_SCALE = 120;

/** A document the timeline can show: a length that is known, finite and above 0. */
export function showableLength(duration: number | null | undefined): duration is number {
	return typeof duration === 'number' && Number.isFinite(duration) && duration > 0;
}

/** The window at `start` and `span`, kept at least 10 s long (or the whole
 * document when shorter) and inside the document. */
export function setView(start: number, span: number, duration: number): View {
	const length = Math.max(0, duration);
	const wide = Math.min(length, Math.max(Math.min(MIN_SPAN, length), span));
	const safeStart = Number.isFinite(start) ? start : 0;
	return { start: Math.min(Math.max(0, safeStart), Math.max(0, length - wide)), span: wide };
}

/** The window after the document's length changed: one showing everything
 * keeps showing everything, a zoomed one keeps its zoom. */
export function viewAfterLength(view: View, before: number, after: number): View {
	const showedAll = view.span >= before - 0.000001 || view.span >= after;
	return setView(view.start, showedAll ? after : view.span, after);
}

/** The window that keeps the playhead in sight, or null when it already is
 * (or everything shows). */
export function followView(view: View, time: number, duration: number): View | null {
	if (view.span >= duration) return null;
	if (time >= view.start && time <= view.start + FOLLOW_EDGE * view.span) return null;
	const next = setView(time - FOLLOW_LEAD * view.span, view.span, duration);
	return next.start === view.start ? null : next;
}

export type Wheel = { deltaX: number; deltaY: number; shiftKey: boolean };

/** A wheel turn over the bar: a mostly sideways one pans (and stops
 * following), else it zooms about the pointed time; zooming out follows again. */
export function wheelView(
	view: View,
	wheel: Wheel,
	pointed: number,
	width: number,
	duration: number,
): { view: View; follow: boolean | null } {
	// Some engines turn a Shift-wheel into a sideways one themselves.
	const across = wheel.shiftKey ? wheel.deltaY || wheel.deltaX : wheel.deltaX;
	const down = wheel.shiftKey ? 0 : wheel.deltaY;
	if (Math.abs(across) > Math.abs(down)) {
		return { view: setView(view.start + (width > 0 ? (across / width) * view.span : 0), view.span, duration), follow: false };
	}
	const share = view.span > 0 ? (pointed - view.start) / view.span : 0;
	const span = Math.min(duration, Math.max(MIN_SPAN, view.span * Math.exp(down / WHEEL_SCALE)));
	return { view: setView(pointed - share * span, span, duration), follow: down > 0 ? true : null };
}

/** A middle-button drag: down zooms out, up zooms in, sideways pans, and the
 * pressed time stays under the pointer. */
export function middleDragView(
	press: { at: number; span: number },
	dy: number,
	pointerShare: number,
	duration: number,
): View {
	const span = Math.min(duration, Math.max(MIN_SPAN, press.span * Math.exp(dy / DRAG_SCALE)));
	return setView(press.at - pointerShare * span, span, duration);
}

/** The time under a pointer at x of a bar `width` wide, within the document. */
export function timeAtX(x: number, width: number, view: View, duration: number): number {
	const share = width > 0 ? x / width : 0;
	return Math.min(Math.max(view.start + share * view.span, 0), duration);
}

/** Where t stands on the bar, as a percentage of its width. */
export function percentOf(t: number, view: View): number {
	return view.span > 0 ? ((t - view.start) / view.span) * 100 : 0;
}

/** The part of a stretch inside the window, as percentages of the bar;
 * null when it lies outside. */
export function stretchPlace(start: number, end: number, view: View): { left: number; width: number } | null {
	const from = Math.max(start, view.start);
	const to = Math.min(end, view.start + view.span);
	if (!(to > from)) return null;
	return { left: percentOf(from, view), width: percentOf(to, view) - percentOf(from, view) };
}

export function inWindow(t: number, view: View): boolean {
	return t >= view.start && t <= view.start + view.span;
}

export type Tick = { time: number; label: string };

/** A tick at every multiple of the step that leaves 64 px between labels. */
export function ticks(view: View, width: number): Tick[] {
	if (!(view.span > 0) || !(width > 0)) return [];
	const step = tickStep(view.span, width);
	const out: Tick[] = [];
	for (let t = Math.ceil(view.start / step) * step; t <= view.start + view.span + 0.000001; t += step) {
		out.push({ time: t, label: clockText(t) });
	}
	return out;
}

export type Cluster<T> = { first: T; count: number; members: T[] };

/** The items in order of position, cut into clusters: an item joins the
 * current cluster while it is less than `threshold` from the cluster's first. */
export function clusterByTime<T>(items: readonly T[], position: (item: T) => number, threshold: number): Cluster<T>[] {
	// Each item's position is worked out once, not at each comparison.
	const placed = items.map((item) => ({ item, at: position(item) })).sort((a, b) => a.at - b.at);
	const clusters: Cluster<T>[] = [];
	let firstAt = 0;
	for (const { item, at } of placed) {
		const current = clusters.at(-1);
		if (current && at - firstAt < threshold) {
			current.members.push(item);
			current.count++;
		} else {
			clusters.push({ first: item, count: 1, members: [item] });
			firstAt = at;
		}
	}
	return clusters;
}
