// What the Clip key and the remove key do with the open document's clips.
import { api } from '$lib/ipc';
import { markStore } from '$lib/marks/markStore.svelte';
import { countPhrase, timelinePick } from '$lib/selection/selection.svelte';
import type { Stretch } from '$lib/time/frames';
import { toastStore } from '$lib/toast/toastStore.svelte';
import { undoAction } from '$lib/history/history';
import { clipStore } from './clips';

/** The selection's ends being cut for a Clip press, so that a second press
 * meanwhile clips the same stretch. */
let cutting: Promise<Stretch | null> | null = null;

/** The picked stretches each become a clip, and leave the pick; null when
 * none is picked. */
export function clipThePick(): Promise<void> | null {
	const stretches = timelinePick.items.flatMap((item) => (item.kind === 'segment' ? [item] : []));
	if (!stretches.length) return null;
	timelinePick.clear();
	return clipStore.makeAll(stretches.map(({ start, end }) => ({ start, end })));
}

/** Clip: the picked stretches each become a clip; else the selection does,
 * its ends cut first; else the stretch between cuts at the playhead (the
 * whole VOD while there are no cuts). */
export async function clipTheStretch(current: Stretch | null): Promise<void> {
	const picked = clipThePick();
	if (picked) return picked;
	let range: Stretch | null;
	if (markStore.selection) {
		const running = markStore.cutSelection(markStore.length > 0 ? markStore.length : undefined);
		cutting = running;
		try {
			range = await running;
		} finally {
			if (cutting === running) cutting = null;
		}
	} else {
		range = cutting ? await cutting : current;
	}
	if (range && range.end > range.start) await clipStore.make(range.start, range.end, true);
}

/** The picked clips of the bar, or none. */
export function pickedClips(): number[] {
	const shown = new Set(clipStore.shown.map((clip) => clip.id));
	return timelinePick.items.flatMap((item) => (item.kind === 'clip' && shown.has(item.id) ? [item.id] : []));
}

/** Deletes the picked clips of the bar in one step. */
export function deletePickedClips(): Promise<void> {
	const ids = pickedClips();
	if (ids.length) timelinePick.clear();
	return deleteClips(ids);
}

/** Deletes clips of the bar in one step, confirmed by a toast that undoes it. */
export async function deleteClips(ids: number[]): Promise<void> {
	const doc = clipStore.doc;
	if (!ids.length || !doc) return;
	const gone = new Set(ids);
	timelinePick.keep((item) => item.kind !== 'clip' || !gone.has(item.id));
	clipStore.hovered = null;
	try {
		await api.deleteClips(ids);
		toastStore.show(`${countPhrase([[ids.length, 'clip', 'clips']])} deleted`, undoAction(doc));
	} catch (error) {
		clipStore.error = error instanceof Error ? error.message : String(error);
	}
}
