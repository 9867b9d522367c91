// Removing a VOD from the library, after asking. While the back end deletes
// it the row shows "Removing…"; the row goes when `vod-removed` arrives.
import type { VodRecord } from '$contract/page_types';
import { api } from '$lib/ipc';
import { askWarning, confirmWarning } from '$lib/common/warnings';
import { SvelteSet } from 'svelte/reactivity';

/** The VODs whose removal is under way. */
export const removingVods = new SvelteSet<number>();

export function removeQuestion(vod: Pick<VodRecord, 'title'>): string {
	return (
		`Remove “${vod.title}”? Its transcript and any downloaded audio or video are erased from this computer, ` +
		'and its clips leave Wrenquill (their files stay in your Videos folder).'
	);
}

/** Asks, then deletes; answers whether the removal went ahead. Failures go to `report`. */
export async function removeVod(
	vod: Pick<VodRecord, 'id' | 'title'>,
	report: (text: string) => void,
	onremove?: (id: number) => void,
): Promise<boolean> {
	if (!(await confirmWarning(removeQuestion(vod), 'Remove', 'Keep'))) return false;
	onremove?.(vod.id);
	removingVods.add(vod.id);
	let deleteVideo = true;
	let anyway = false;
	for (;;) {
		let why: string | null;
		try {
			why = await api.deleteVod(vod.id, deleteVideo, anyway);
		} catch (failure) {
			removingVods.delete(vod.id);
			report(`Couldn't remove “${vod.title}”: ${String(failure)}`);
			return true;
		}
		if (why === null) return true;
		const chosen = await askWarning(
			`The stretches of “${vod.title}” couldn't be kept: ${why} Deleting the video anyway leaves gaps in them.`,
			'Try again',
			'Delete anyway',
			'Keep the video',
		);
		if (chosen === 'Delete anyway') anyway = true;
		else if (chosen === null) deleteVideo = false;
	}
}
