// A carry: a ghost card follows the pointer, the place under it that would
// take what is carried lights up, and letting go puts it there. Only one
// carry runs at a time: it owns the pointer from its start to the release,
// a cancel, Escape, the pointer entering its home, or the hand-over to the
// system drag at the window's edge.
import type { ClipRecord, Doc, Put } from '$contract/page_types';
import { clipStore } from '$lib/clips/clips';
import { editStore } from '$lib/edits/edits';
import type { Stretch } from '$lib/time/frames';
import { accepts, atWindowEdge, targetOf, type DropTarget, type HitProbe, type Insertion } from './dropTarget';
import { makeGhost, type Face, type Ghost, type Rect } from './ghost';
import { forgetClips } from './holds';

/** What a starter hands over. */
export type Carry = {
	items: Put[];
	/** VOD ranges that become clips when dropped on a VOD's bar. */
	stretches: Stretch[];
	/** The stretches need footage (the download question is asked for them). */
	footage: boolean;
	label: string;
	/** Up to three faces for the ghost; `count` cards in all. */
	faces: Face[];
	count: number;
	/** Marks the carry in the clip store. */
	lift(): void;
	/** Puts the items on the target; answers whether the clips being made were kept. */
	put(target: DropTarget, made: ClipRecord[] | null): Promise<boolean>;
	/** Makes hidden clips of the stretches, for the system drag. */
	files?: () => Promise<ClipRecord[] | null>;
	/** Starts making them as soon as the carry starts. */
	early?: boolean;
	/** The open VOD, for a carry of its stretches. */
	vodId?: number | null;
	/** Where the carry came from: entering it hands the pointer back. */
	home?: { element: Element; back: (event: PointerEvent) => void };
	from: Rect | null;
	x: number;
	y: number;
};

/** A carry under way, as the system drag sees it once it went out. */
export type Running = {
	carry: Carry;
	ghost: Ghost;
	/** The hidden clips being made, when they were started. */
	made: Promise<ClipRecord[] | null> | null;
	goneOut: boolean;
};

type RegisteredTimeline = { element: Element; insertAt: (x: number) => Insertion | null };

let timeline: RegisteredTimeline | null = null;
let running: Running | null = null;
/** Sends the running carry out, as at the window's edge. */
let goOut: (() => void) | null = null;
/** The window saw the pointer leave by its edge since the last press, before any carry ran. */
let leftByEdge = false;
/** Set by the drag-out: what the carry does at the window's edge. */
let outHandler: ((running: Running, end: () => void) => void) | null = null;

/** The edit view's timeline takes carries: `insertAt` gives the insertion point at a client x. */
export function registerEditTimeline(element: Element, insertAt: (x: number) => Insertion | null): () => void {
	const mine = { element, insertAt };
	timeline = mine;
	return () => {
		if (timeline === mine) timeline = null;
	};
}

export function onCarryOut(handler: (running: Running, end: () => void) => void) {
	outHandler = handler;
}

/** The window saw the pointer leave past its edge with the button held. A
 * busy page may never see that move itself (the web view keeps only the
 * latest of the moves it hasn't taken), so the carry goes out on the
 * window's word too, or as it starts when that word came first. */
export function pointerLeftByEdge() {
	if (goOut) goOut();
	else if (!running) leftByEdge = true;
}

// Each press starts afresh: a leave told late belongs to an earlier one.
if (typeof window !== 'undefined') window.addEventListener('pointerdown', () => (leftByEdge = false), true);

export function carryUnderWay(): boolean {
	return running !== null;
}

/** The document the carry would land in: the open edit, else the bar's document. */
export function openDoc(): Doc | null {
	return editStore.openId !== null ? { kind: 'edit', id: editStore.openId } : clipStore.doc;
}

function probe(x: number, y: number): HitProbe {
	const element = document.elementFromPoint(x, y);
	const row = element?.closest<HTMLElement>('[data-edit-drop]');
	const inTimeline = !!element && !!timeline && editStore.openId !== null && timeline.element.contains(element);
	return {
		editDrop: row ? Number(row.dataset.editDrop) : null,
		newEdit: !!element?.closest('[data-new-edit]'),
		timeline: inTimeline ? (timeline as RegisteredTimeline).insertAt(x) : null,
		bar: !!element?.closest('.clip-bar'),
	};
}

/** The accepted target under a point, or none. */
export function targetAt(carry: Carry, x: number, y: number): DropTarget | null {
	const target = targetOf(probe(x, y));
	return accepts(target, carry, openDoc()) ? target : null;
}

export function showTarget(target: DropTarget | null) {
	clipStore.overBar = !!target?.bar;
	editStore.dropTarget = target?.edit ?? null;
	editStore.inserting = target?.timeline?.time ?? null;
}

/** Clears what a carry shows: the lift and the lit target. */
export function clearCarryState() {
	clipStore.carrying = null;
	clipStore.carried = 0;
	showTarget(null);
}

/** Puts the carry on the target; the clips made for it go unless kept. */
export async function putCarry(carry: Carry, target: DropTarget | null, made: Promise<ClipRecord[] | null> | null): Promise<boolean> {
	const clips = made ? await made.catch(() => null) : null;
	let kept = false;
	try {
		if (target) kept = await carry.put(target, clips);
	} finally {
		if (!kept && clips) forgetClips(clips);
	}
	return kept;
}

/** Starts a carry at the starter's pointer. */
export function startCarry(carry: Carry) {
	if (running) return;
	const ghost = makeGhost(carry.label, carry.faces, carry.count, carry.from, carry.x, carry.y);
	const state: Running = { carry, ghost, made: null, goneOut: false };
	running = state;
	carry.lift();
	document.body.classList.add('timeline-drag');
	window.getSelection()?.removeAllRanges();
	if (carry.early && carry.files) state.made = carry.files();

	let handedOn = false;
	const end = () => {
		window.removeEventListener('pointermove', move, true);
		window.removeEventListener('pointerup', up, true);
		window.removeEventListener('pointercancel', cancel, true);
		window.removeEventListener('keydown', key, true);
		document.removeEventListener('selectstart', noSelection, true);
		if (running === state) {
			running = null;
			goOut = null;
		}
		if (!handedOn && state.made) {
			const made = state.made;
			void made.then((clips) => clips && forgetClips(clips), () => undefined);
		}
		clearCarryState();
		document.body.classList.remove('timeline-drag');
		ghost.remove();
	};
	const out = () => {
		if (state.goneOut) return;
		state.goneOut = true;
		goOut = null;
		if (outHandler) {
			handedOn = true;
			outHandler(state, end);
		} else end();
	};
	const move = (event: PointerEvent) => {
		if (state.goneOut) return;
		if ((event.buttons & 1) === 0) return end();
		if (carry.home && carry.home.element.contains(document.elementFromPoint(event.clientX, event.clientY))) {
			end();
			carry.home.back(event);
			return;
		}
		ghost.moveTo(event.clientX, event.clientY);
		showTarget(targetAt(carry, event.clientX, event.clientY));
		if (atWindowEdge(event.clientX, event.clientY, window.innerWidth, window.innerHeight)) out();
	};
	// The web view may still begin a selection under a moving carry (a press
	// it saw before the carry took the pointer); none is begun.
	const noSelection = (event: Event) => event.preventDefault();
	const up = (event: PointerEvent) => {
		if (state.goneOut) return;
		const target = targetAt(carry, event.clientX, event.clientY);
		handedOn = true;
		const made = state.made;
		end();
		void putCarry(carry, target, made);
	};
	const cancel = () => {
		if (!state.goneOut) end();
	};
	const key = (event: KeyboardEvent) => {
		if (event.key !== 'Escape' || state.goneOut) return;
		event.preventDefault();
		event.stopPropagation();
		end();
	};
	window.addEventListener('pointermove', move, true);
	window.addEventListener('pointerup', up, true);
	window.addEventListener('pointercancel', cancel, true);
	window.addEventListener('keydown', key, true);
	document.addEventListener('selectstart', noSelection, true);
	goOut = out;
	if (leftByEdge) {
		leftByEdge = false;
		out();
	}
}
