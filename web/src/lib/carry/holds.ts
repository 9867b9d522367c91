// The hidden clips made for carries and drags: a clip held by a system drag
// that is still under way is never deleted by another's end, and a clip
// that came to be shown stays.
import type { ClipRecord } from '$contract/page_types';
import { clipStore } from '$lib/clips/clips';
import { api } from '$lib/ipc/api';

/** Clip id → the number of drags now holding it. */
const holds = new Map<number, number>();

export function hold(clips: readonly ClipRecord[], by: 1 | -1) {
	for (const clip of clips) {
		const count = (holds.get(clip.id) ?? 0) + by;
		if (count > 0) holds.set(clip.id, count);
		else holds.delete(clip.id);
	}
}

export function heldByDrag(id: number): boolean {
	return (holds.get(id) ?? 0) > 0;
}

/** Deletes the clips made for a carry or drag unless shown or held by a drag. */
export function forgetClips(clips: readonly ClipRecord[]) {
	for (const given of clips) {
		const clip = clipStore.list.find((each) => each.id === given.id) ?? given;
		if (clip.shown || heldByDrag(clip.id)) continue;
		api.deleteClip(clip.id).catch((failure) => console.warn('forget dragged clip', failure));
	}
}

/** Keeps the clips a drag handed out: they are shown on their bar. */
export function keepClips(clips: readonly ClipRecord[]) {
	for (const clip of clips) {
		if (clip.shown) continue;
		api.keepClip(clip.id).catch((failure) => console.warn('keep dragged clip', failure));
	}
}
