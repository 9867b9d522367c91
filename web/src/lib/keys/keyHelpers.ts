// Small key helpers shared by the views that handle keys.
import { SAME_TIME, type Stretch } from '$lib/time/frames';
import type { KeyPress } from './combo';

/** Whether a key press is one of an action's keys (the key bindings store). */
export type ActionTest = { is(event: KeyPress, id: string): boolean };

const SEEKS: [string, number][] = [
	['seek.back5', -5],
	['seek.forward5', 5],
	['seek.back1', -1],
	['seek.forward1', 1],
	['seek.back10', -10],
	['seek.forward10', 10],
];

const FRAME_STEPS: [string, number][] = [
	['frame.back10', -10],
	['frame.forward10', 10],
	['frame.back', -1],
	['frame.forward', 1],
];

export function seekSeconds(keys: ActionTest, event: KeyPress): number | null {
	return SEEKS.find(([id]) => keys.is(event, id))?.[1] ?? null;
}

/** Frames to move a selected mark or piece edge by. */
export function stepAmount(keys: ActionTest, event: KeyPress, fps: number): number | null {
	const frames = FRAME_STEPS.find(([id]) => keys.is(event, id))?.[1];
	if (frames !== undefined) return frames;
	const seconds = seekSeconds(keys, event);
	return seconds === null ? null : Math.round(seconds * fps);
}

/** Inputs that take no typing: the keys stay the player's while one has
 * the focus (after dragging the volume, Space still plays). */
const UNTYPED_INPUTS = new Set(['button', 'checkbox', 'color', 'file', 'radio', 'range', 'reset', 'submit']);

/** Whether a target is where typing happens: a text field (an input other
 * than the untyped kinds, a text area, an editable element) or a select. */
export function isTyping(target: EventTarget | null): boolean {
	const element = target as HTMLElement | null;
	if (!element || typeof element.closest !== 'function') return false;
	if (element.isContentEditable || element.closest('textarea, select, [contenteditable=""], [contenteditable="true"]')) return true;
	const input = element.closest('input');
	return input !== null && !UNTYPED_INPUTS.has(input.type);
}

/** Whether a page-wide key may act: nobody took the press, it isn't typed
 * into a field or a dialog, and no modal dialog is open. */
export function globalKeyAllowed(event: KeyboardEvent): boolean {
	if (event.defaultPrevented) return false;
	const target = event.target as HTMLElement | null;
	if (isTyping(target)) return false;
	if (target && typeof target.closest === 'function' && target.closest('dialog, [role="dialog"]')) return false;
	return !modalOpen();
}

/** A modal dialog anywhere in the page: a dialog element shown as modal, or
 * an element marked modal for assistive technology. */
export function modalOpen(): boolean {
	if (typeof document === 'undefined') return false;
	if (document.querySelector('[aria-modal="true"]')) return true;
	return [...document.querySelectorAll('dialog[open]')].some((dialog) => {
		try {
			return dialog.matches(':modal');
		} catch {
			return true; // an engine without :modal: count an open dialog as modal
		}
	});
}

export function isPlainEscape(event: KeyPress): boolean {
	return event.key === 'Escape' && !event.ctrlKey && !event.altKey && !event.metaKey;
}

/** What `playerKeys` needs of a player. */
export interface KeyedPlayer {
	fullscreen: boolean;
	setFullscreen(on: boolean): void;
	togglePlay(): void;
	step?(frames: number): void;
	seekBy(seconds: number): void;
}

/** Handles the player's own keys; answers whether it took the press. */
export function playerKeys(keys: ActionTest, event: KeyPress, player: KeyedPlayer): boolean {
	if (keys.is(event, 'fullscreen.toggle')) {
		player.setFullscreen(!player.fullscreen);
		return true;
	}
	if (isPlainEscape(event) && player.fullscreen) {
		player.setFullscreen(false);
		return true;
	}
	if (keys.is(event, 'play.toggle')) {
		player.togglePlay();
		return true;
	}
	for (const [id, frames] of [
		['frame.back', -1],
		['frame.forward', 1],
	] as const) {
		if (player.step && keys.is(event, id)) {
			player.step(frames);
			return true;
		}
	}
	const seconds = seekSeconds(keys, event);
	if (seconds === null) return false;
	player.seekBy(seconds);
	return true;
}

/** The selection that the in ("i") or out ("o") key makes at time t: from
 * the current selection's other end, or, without one, to the next cut (in)
 * or from the previous cut (out). */
export function selectionEdge(
	which: 'i' | 'o',
	t: number,
	selection: Stretch | null,
	cuts: number[],
	length: number,
): Stretch | null {
	const same = (a: number, b: number) => Math.abs(a - b) < SAME_TIME;
	let other: number;
	if (selection) {
		other = which === 'i' ? selection.end : selection.start;
	} else if (which === 'i') {
		if (t >= length) return null;
		const after = cuts.filter((c) => c > t && !same(c, t));
		other = after.length ? Math.min(...after) : length;
	} else {
		if (t <= 0) return null;
		const before = cuts.filter((c) => c < t && !same(c, t));
		other = before.length ? Math.max(...before) : 0;
	}
	if (same(other, t)) return null;
	return { start: Math.min(other, t), end: Math.max(other, t) };
}
