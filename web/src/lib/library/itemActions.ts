// The actions several views offer on a VOD or an edit: the shared entries of
// their menus (show the file, open and copy the VOD's link, add to an edit,
// remove), refreshing a VOD's details from its site, and copying chapters
// for a video's description.
import type { EditRecord, VodRecord } from '$contract/page_types';
import { api, shell } from '$lib/ipc';
import type { MenuItem } from '$lib/menu/menu';
import { canLinkTime, chaptersText, momentLink, siteName } from '$lib/text/text';
import { toastStore } from '$lib/toast/toastStore.svelte';
import { SvelteSet } from 'svelte/reactivity';

export type MenuEntry = MenuItem & { id: string };

type MenuVod = Pick<VodRecord, 'id' | 'title' | 'platform' | 'platform_id' | 'url' | 'source_path' | 'media' | 'partial'>;

/** A local file, a kept video or a partial download: something to show in its folder. */
export const hasFile = (vod: Pick<VodRecord, 'source_path' | 'media' | 'partial'>) =>
	!!vod.source_path || vod.media || vod.partial;

/** A VOD that lives on a site rather than in a file of the user's. */
export const isSiteItem = (vod: Pick<VodRecord, 'source_path' | 'platform'>) => !vod.source_path && vod.platform !== 'local';

export async function showFile(id: number) {
	try {
		await api.showFile(id);
	} catch (failure) {
		toastStore.error(String(failure));
	}
}

/** Copies chapters as lines for a video's description; answers what to tell
 * the user, with YouTube's rules for chapters it will show. */
export async function copyChapters(chapters: readonly { start: number; text?: string | null }[]): Promise<string> {
	try {
		await shell.writeText(chaptersText(chapters));
	} catch (failure) {
		return `Couldn't copy them: ${failure instanceof Error ? failure.message : String(failure)}`;
	}
	if (chapters.length && chapters[0].start >= 1) return 'Copied. YouTube shows chapters only when the first is at 0:00.';
	if (chapters.length < 3) return 'Copied. YouTube shows chapters only when there are three or more.';
	return "Copied, for the video's description on YouTube.";
}

async function copyLink(link: string) {
	try {
		await shell.writeText(link);
		toastStore.show('Link copied');
	} catch {
		toastStore.error("Couldn't copy the link");
	}
}

/** The shared entries of a VOD's menu, at a time into it (0: its start). */
export function vodMenuEntries(
	vod: MenuVod,
	options: { time?: number; addToEdit?: () => void; remove: () => void },
): MenuEntry[] {
	const time = options.time ?? 0;
	const entries: MenuEntry[] = [];
	if (hasFile(vod)) entries.push({ id: 'folder', label: 'Show in folder', icon: 'folder', run: () => void showFile(vod.id) });
	if (isSiteItem(vod)) {
		const link = momentLink(vod, time);
		entries.push(
			{
				id: 'open',
				label: `Open on ${siteName(vod)}`,
				icon: 'external',
				href: link,
				run: () => void shell.openUrl(link).catch((failure) => toastStore.error(String(failure))),
			},
			{
				id: 'copy',
				label: canLinkTime(vod.platform) && time > 0 ? 'Copy link to this moment' : 'Copy link',
				icon: 'copy',
				run: () => void copyLink(link),
			},
		);
	}
	if (options.addToEdit) entries.push({ id: 'add', label: 'Add to edit…', icon: 'plus', run: options.addToEdit });
	entries.push({ id: 'remove', label: 'Remove…', icon: 'trash', danger: true, run: options.remove });
	return entries;
}

/** The shared entries of an edit's menu. */
export function editMenuEntries(
	edit: Pick<EditRecord, 'id' | 'status' | 'file_path'>,
	options: { addToEdit?: () => void; remove: () => void; show: () => void },
): MenuEntry[] {
	const entries: MenuEntry[] = [];
	if (edit.status === 'ready' && edit.file_path)
		entries.push({ id: 'folder', label: 'Show in folder', icon: 'folder', run: options.show });
	if (options.addToEdit) entries.push({ id: 'add', label: 'Add to edit…', icon: 'plus', run: options.addToEdit });
	entries.push({ id: 'remove', label: 'Delete edit…', icon: 'trash', danger: true, run: options.remove });
	return entries;
}

/** The VODs whose details are being refreshed. */
export const refreshingVods = new SvelteSet<number>();

/** Asks the site for the VOD's details again, once at a time per VOD; the
 * fresh record reaches the list through the `vod` event. */
export async function refreshDetails(vod: Pick<VodRecord, 'id' | 'title'>) {
	if (refreshingVods.has(vod.id)) return;
	refreshingVods.add(vod.id);
	try {
		const fresh = await api.refreshDetails(vod.id);
		if (fresh) toastStore.show(`Refreshed the details of “${fresh.title}”.`);
	} catch (failure) {
		toastStore.error(`Couldn't refresh the details of “${vod.title}”. ${String(failure)}`);
	} finally {
		refreshingVods.delete(vod.id);
	}
}

/** Can be transcribed from the library: nothing runs for it and not all of it is transcribed. */
export const transcribable = (vod: Pick<VodRecord, 'status' | 'transcribed'>) =>
	vod.status === 'none' && vod.transcribed !== 'all';

/** Transcribes an untouched VOD: the rest of a partly transcribed one, else all of it. */
export function transcribeVod(vod: Pick<VodRecord, 'id' | 'transcribed'>): Promise<unknown> {
	return vod.transcribed === 'some' ? api.retryVod(vod.id) : api.transcribeStretch(vod.id, 0, null);
}
