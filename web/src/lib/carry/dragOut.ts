// A carry that reaches the window's edge becomes a system drag of video
// files: the files are had (made as hidden clips, or let go before they
// are made when the back end allows it), made to match the encoding the
// settings choose, and handed to `drag_clip` with a picture of the ghost.
// The back end's `drag-making` and `drag-ended` close it: the clips made
// only for the drag are kept when the receiver still waits for them, else
// forgotten. An edit's rendered file is dragged out with `drag_edit`.
import type { ClipRecord, DragEnded, EditRecord, Settings } from '$contract/page_types';
import { barOwner } from '$lib/clips/clipStore.svelte';
import { clipStore } from '$lib/clips/clips';
import { editStore } from '$lib/edits/edits';
import { api, appEvents } from '$lib/ipc';
import { toastStore } from '$lib/toast/toastStore.svelte';
import { clearCarryState, onCarryOut, pointerLeftByEdge, putCarry, showTarget, targetAt, type Running } from './carry.svelte';
import { chosenEncoding, encodingLabel, fileFormat, fileMatches, isDraggedPath, makingText, finishedOnlyText } from './dragText';
import { codecPrompt } from './codecPrompt.svelte';
import { forgetClips, hold, keepClips } from './holds';

const failureText = (failure: unknown) => (failure instanceof Error ? failure.message : String(failure));

/** A carry gone out as a clip drag: the window's own drag events reach it
 * through this while the drag is over the window. */
type Handle = { drag: number; running: Running; kept: boolean };

let counter = 0;
let latest = 0;
let underWay = false;
let draggedPaths: string[] = [];
let handle: Handle | null = null;

/** A clip drag is under way (until a second after it ended). */
export function clipDragUnderWay(): boolean {
	return underWay;
}

/** The paths are the files of the page's own outgoing drag. */
export function isDraggedClipFile(paths: readonly string[]): boolean {
	return draggedPaths.length > 0 && paths.length > 0 && paths.every((path) => isDraggedPath(path, draggedPaths));
}

// ---- the window's own drag events while a clip drag is over it ----

export function carryOver(x: number, y: number) {
	if (!handle) return;
	handle.running.carry.lift();
	showTarget(targetAt(handle.running.carry, x, y));
}

export function carryDrop(x: number, y: number) {
	const current = handle;
	if (!current) return;
	const target = targetAt(current.running.carry, x, y);
	clearCarryState();
	void putCarry(current.running.carry, target, null).then((kept) => {
		if (kept) current.kept = true;
	});
}

export function carryLeave() {
	if (handle) clearCarryState();
}

// ---- the settings' encoding ----

async function settings(): Promise<Settings | null> {
	return api.getSettings().catch(() => null);
}

/** Starts a re-make when a ready clip's file doesn't match the settings;
 * answers the clip as it stands after, or none when that failed. */
async function matchSettings(clip: ClipRecord, chosen: Settings | null): Promise<ClipRecord | null> {
	if (!chosen || clip.status !== 'ready' || !clip.file_path || fileMatches(clip, chosen)) return clip;
	if (clip.bar?.kind === 'edit') {
		await editStore.render(clip.id);
		return { ...clip, status: 'cutting', file_path: null };
	}
	if (clipStore.vodId === clip.vod_id) {
		await clipStore.move(clip.id, clip.start, clip.end);
		return { ...clip, status: 'waiting', file_path: null };
	}
	try {
		return await api.setClipRange(clip.id, clip.start, clip.end);
	} catch {
		return null;
	}
}

// ---- carrying out ----

/** The carry reached the window's edge. */
async function carryOut(running: Running, end: () => void) {
	const { carry } = running;
	if (carry.files && carry.vodId != null && clipStore.asksFor(carry.stretches, !carry.footage)) {
		end();
		const one = carry.stretches.length === 1;
		void clipStore.nextAnswer().then((yes) => {
			if (yes)
				toastStore.showUnlessUp(
					one
						? "Downloading the clip. Drag it from the clip bar when it's ready."
						: "Downloading the clips. Drag them from the clip bar when they're ready.",
				);
		});
		void putCarry(carry, { edit: null, timeline: null, bar: true }, running.made);
		return;
	}
	if (!carry.files) return end();
	clipStore.overBar = false;
	running.ghost.front.classList.add('making');

	let held = true;
	const release = () => (held = false);
	const watch = (event: PointerEvent) => {
		if ((event.buttons & 1) === 0) held = false;
	};
	window.addEventListener('pointerup', release, true);
	window.addEventListener('pointermove', watch, true);
	let made: ClipRecord[] | null = null;
	let started = false;
	try {
		const beforeMade = await api.dragBeforeMade().catch(() => false);
		made = await (running.made ?? carry.files()).catch(() => null);
		const chosen = await settings();
		const had: ClipRecord[] = [];
		for (const clip of made ?? []) {
			if (!held) break;
			let now: ClipRecord | null = clip;
			if (!beforeMade) {
				now = await clipStore.ready(clip.id, () => held, barOwner(clip));
				if (now) now = await matchSettings(now, chosen);
				if (now && now.status !== 'ready') now = await clipStore.ready(now.id, () => held, barOwner(clip));
			} else now = await matchSettings(clip, chosen);
			if (!now) break;
			had.push(now);
		}
		if (made && had.length === made.length && held) {
			const picture = await running.ghost.image(carry.label);
			const mine: Handle = { drag: counter + 1, running, kept: false };
			handle = mine;
			started = await startClipDrag(had, picture, () => held);
			if (!started && handle === mine) handle = null;
		}
	} finally {
		window.removeEventListener('pointerup', release, true);
		window.removeEventListener('pointermove', watch, true);
		end();
		if (!started && made) forgetClips(made);
	}
}

onCarryOut((running, end) => void carryOut(running, end));
void appEvents.leftByEdge(() => pointerLeftByEdge()).catch(() => null);

/** After a switch to MOV: each clip, once made, is made again to match. */
async function remakeAsMov(clips: readonly ClipRecord[]) {
	const chosen = await settings();
	for (const clip of clips) {
		const now = await clipStore.ready(clip.id, () => true, barOwner(clip));
		if (now) await matchSettings(now, chosen);
	}
}

/** Starts the system drag of the clips; true once `drag_clip` was called. */
export async function startClipDrag(
	clips: ClipRecord[],
	picture: Uint8Array | null,
	wanted: () => boolean,
): Promise<boolean> {
	if (!clips.length || clips.some((clip) => clip.status === 'error')) return false;
	draggedPaths = clips.flatMap((clip) => (clip.status === 'ready' && clip.file_path ? [clip.file_path] : []));
	underWay = true;
	const drag = ++counter;
	latest = drag;

	let making: number | null = null;
	let ended = false;
	const stops = [
		appEvents.dragEnded((payload) => payload.drag === drag && finish(payload)).catch(() => null),
		appEvents.dragMaking((payload) => {
			if (payload.drag !== drag || making !== null) return;
			making = toastStore.showUnlessUp(makingText(payload.making));
		}).catch(() => null),
	];
	const unsubscribe = () => {
		for (const stop of stops) void stop.then((off) => off?.());
	};
	const finish = (payload: DragEnded | null) => {
		if (ended) return;
		ended = true;
		hold(clips, -1);
		unsubscribe();
		if (making !== null && toastStore.shown?.seq === making) toastStore.drop(making);
		if (payload?.failed) clipStore.error = `Couldn't make the clip: ${payload.failed}`;
		if (payload?.resolve) {
			const refused = payload.resolve === 'refused';
			codecPrompt.show(payload.resolve, clips.length, () => refused && remakeAsMov(clips));
		}
		const kept = handle?.drag === drag && handle.kept;
		if (payload?.resolve === 'refused') keepClips(clips);
		else if (payload?.finished_only) {
			toastStore.showUnlessUp(finishedOnlyText(payload.receiver, clips.length));
			keepClips(clips);
		} else if (!kept) forgetClips(clips);
		if (handle?.drag === drag) {
			handle = null;
			clearCarryState();
		}
		setTimeout(() => {
			if (latest !== drag) return;
			underWay = false;
			draggedPaths = [];
		}, 1000);
	};
	await Promise.all(stops);

	if (!wanted()) {
		unsubscribe();
		clearCarryState();
		if (latest === drag) underWay = false;
		return false;
	}
	hold(clips, 1);
	try {
		const began = await api.dragClip(
			clips.map((clip) => clip.id),
			drag,
			picture,
		);
		if (!began) finish(null);
	} catch (failure) {
		clipStore.error = failureText(failure);
		finish(null);
	}
	return true;
}

/** Drags an edit's rendered file out (the edit view's "Rendered" button). */
export async function dragEditOut(edit: EditRecord) {
	const chosen = await settings();
	if (chosen && !fileMatches(edit, chosen)) {
		toastStore.show(`“${edit.title}” is rendering as ${encodingLabel(chosen)}. Drag it again once it's rendered.`);
		void editStore.render(edit.id);
		return;
	}
	const drag = ++counter;
	const ended = (payload: DragEnded) => {
		off();
		if (payload.resolve) codecPrompt.show(payload.resolve, 1, () => remakeEdit(edit), 'edit');
	};
	const stop = appEvents.dragEnded((payload) => payload.drag === drag && ended(payload)).catch(() => null);
	const off = () => void stop.then((each) => each?.());
	await stop;
	try {
		if (!(await api.dragEdit(edit.id, drag))) off();
	} catch (failure) {
		editStore.error = failureText(failure);
		off();
	}
}

/** After a switch to MOV: the edit renders again unless its file is in the chosen format. */
async function remakeEdit(edit: EditRecord) {
	const chosen = await settings();
	if (chosen && edit.file_path && fileFormat(edit.file_path) !== chosenEncoding(chosen).format) await editStore.render(edit.id);
}
