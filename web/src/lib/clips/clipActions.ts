// What the Clip key and the remove key do with the open document's clips.
import { api } from '$lib/ipc';
import { markStore } from '$lib/marks/markStore.svelte';
import { countPhrase, timelinePick } from '$lib/selection/selection.svelte';
import { toastStore } from '$lib/toast/toastStore.svelte';
import { clipStore } from './clips';

/** Clip: the picked stretches each become a clip; else the selection does,
 * else the whole VOD (the one stretch while there are no cuts). */
export async function clipTheStretch(duration: number): Promise<void> {
	const stretches = timelinePick.items.flatMap((item) => (item.kind === 'segment' ? [item] : []));
	if (stretches.length) {
		timelinePick.clear();
		await clipStore.makeAll(stretches.map(({ start, end }) => ({ start, end })));
		return;
	}
	const range = markStore.selection ?? { start: 0, end: duration };
	if (range.end > range.start) await clipStore.make(range.start, range.end, true);
}

/** The picked clips of the bar, or none. */
export function pickedClips(): number[] {
	const shown = new Set(clipStore.shown.map((clip) => clip.id));
	return timelinePick.items.flatMap((item) => (item.kind === 'clip' && shown.has(item.id) ? [item.id] : []));
}

/** Deletes the picked clips of the bar in one step. */
export async function deletePickedClips(): Promise<void> {
	const ids = pickedClips();
	if (!ids.length || !clipStore.doc) return;
	timelinePick.clear();
	clipStore.hovered = null;
	try {
		await api.deleteClips(ids);
		toastStore.show(`${countPhrase([[ids.length, 'clip', 'clips']])} deleted`);
	} catch (error) {
		clipStore.error = error instanceof Error ? error.message : String(error);
	}
}
