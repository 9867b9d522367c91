// Removing VODs and edits from the library, after asking. While the back end
// deletes a VOD its row shows "Removing…"; the row goes when `vod-removed`
// arrives. Edits that use a removed VOD keep their pieces: the user chooses
// whether what was downloaded of the VOD stays for them (a file of the
// user's own always stays where it is).
import type { EditRecord, VodRecord } from '$contract/page_types';
import { api } from '$lib/ipc';
import { askWarning, confirmWarning } from '$lib/common/warnings';
import { countPhrase } from '$lib/selection/selection.svelte';
import { joinAnd } from '$lib/text/text';
import { toastStore } from '$lib/toast/toastStore.svelte';
import { SvelteSet } from 'svelte/reactivity';

/** The VODs whose removal is under way. */
export const removingVods = new SvelteSet<number>();
/** The VODs and edits a removal holds from its question to its end: a second
 * removal asked for meanwhile (Delete pressed twice) leaves them to it
 * rather than asking the same again and deleting them twice. */
const heldVods = new Set<number>();
const heldEdits = new Set<number>();

type RemovedVod = Pick<VodRecord, 'id' | 'title' | 'source_path' | 'received'>;
type RemovedEdit = Pick<EditRecord, 'id' | 'title' | 'file_path' | 'status'>;
type UsingEdit = Pick<EditRecord, 'id' | 'title' | 'vod_ids'>;

export type RemovalQuestion = { text: string; buttons: [string, string] | [string, string, string] };

const quoted = (title: string) => `“${title}”`;
const rendered = (edit: RemovedEdit) => edit.status === 'ready' && !!edit.file_path;
/** A file of the user's own, which no removal deletes (a received file is the library's). */
const ownFile = (vod: RemovedVod) => !!vod.source_path && !vod.received;

/** The edits that stay and use any of the VODs, each once. */
export function keptEdits(vods: RemovedVod[], removedEdits: RemovedEdit[], all: UsingEdit[]): UsingEdit[] {
	const removed = new Set(removedEdits.map((edit) => edit.id));
	const ids = new Set(vods.map((vod) => vod.id));
	return all.filter((edit) => !removed.has(edit.id) && edit.vod_ids.some((id) => ids.has(id)));
}

/** What to ask before removing; null when there is nothing to remove.
 * `clipsFolder` is where the clips' files are kept (none when unknown). */
export function removalQuestion(
	vods: RemovedVod[],
	edits: RemovedEdit[],
	all: UsingEdit[],
	clipsFolder: string | null = null,
): RemovalQuestion | null {
	if (!vods.length && !edits.length) return null;
	const anyRendered = edits.some(rendered);
	if (!vods.length) {
		const text =
			edits.length === 1
				? `Delete the edit ${quoted(edits[0].title)}${anyRendered ? ' and its video' : ''}?`
				: `Delete ${countPhrase([[edits.length, 'edit', 'edits']])}${anyRendered ? ' and their videos' : ''}?`;
		return { text, buttons: ['Delete', 'Keep'] };
	}
	const one = vods.length + edits.length === 1;
	const subject = one
		? quoted((vods[0] ?? edits[0]).title)
		: countPhrase([
				[vods.length, 'VOD', 'VODs'],
				[edits.length, 'edit', 'edits'],
			]);
	const whose = one ? 'Its' : vods.length === 1 ? "The VOD's" : "The VODs'";
	const kept = keptEdits(vods, edits, all);
	// A VOD an edit keeps using is erased only once no edit uses it.
	const erased =
		` ${whose} ${vods.length === 1 ? 'transcript' : 'transcripts'} and any downloaded audio or video are erased from this computer` +
		(kept.length ? ' once no edit uses them.' : '.');
	// Removing a VOD deletes its clips' files, but not the copies the user
	// was handed (shown in their folder, dragged out), which stay beside them.
	const clips =
		` ${whose} clips leave Wrenquill. Clip files you showed in their folder or dragged out stay in ` +
		`${clipsFolder ?? "Wrenquill's clips folder"}.`;
	const editsSentence = edits.length
		? ` ${edits.length === 1 ? 'The edit is' : 'The edits are'} deleted` +
			(anyRendered ? `, with ${edits.length === 1 ? 'its video' : 'their videos'}` : '') +
			'.'
		: '';
	const own = vods.filter(ownFile);
	const ownSentence = !own.length
		? ''
		: vods.length === 1
			? ` ${whose} file stays where it is.`
			: own.length === vods.length
				? ' Their files stay where they are.'
				: ' Local files stay where they are.';
	const head = `Remove ${subject}?${erased}${clips}${editsSentence}`;
	if (!kept.length) return { text: `${head}${ownSentence}`, buttons: ['Remove', 'Keep'] };
	const several = vods.length > 1;
	const pieces = `${several ? 'Their' : 'Its'} pieces in ${kept.length === 1 ? 'the edit' : 'the edits'} ${joinAnd(kept.map((edit) => quoted(edit.title)))} stay`;
	const users = kept.length === 1 ? 'the edit' : 'the edits';
	// The user's own files are never deleted: there is nothing to choose.
	if (own.length === vods.length)
		return {
			text: `${head} ${pieces}, played from ${several ? 'their files, which stay where they are' : 'its file, which stays where it is'}.`,
			buttons: ['Remove', 'Keep'],
		};
	return {
		text:
			`${head}${ownSentence} ${pieces}. “Remove from the library” keeps what Wrenquill downloaded of ${several ? 'them' : 'it'} for ${users}. ` +
			`“Remove and delete the video” keeps only the stretches ${users} ${kept.length === 1 ? 'uses' : 'use'}.`,
		buttons: ['Remove from the library', 'Remove and delete the video', 'Keep'],
	};
}

/** What removing needs around it; each has a sound default. */
export type RemovalHooks = {
	/** Every edit of the library, to name those that keep using a VOD. */
	edits?: UsingEdit[];
	/** Runs once the user said yes (the library lets go of its pick). */
	confirmed?: () => void;
	/** Runs for each VOD just before it is deleted (the library closes it when open). */
	onremove?: (id: number) => void;
	/** Where the clips' files are kept, the home written "~". */
	clipsFolder?: () => Promise<string>;
	removeEdit?: (id: number) => Promise<unknown>;
	report?: (text: string) => void;
};

/** Asks, then removes the edits one after another and deletes the VODs;
 * answers whether the removal went ahead. */
export async function removeItems(vods: RemovedVod[], edits: RemovedEdit[], hooks: RemovalHooks = {}): Promise<boolean> {
	// A VOD already being removed is left to that removal: a second delete
	// would end its "Removing…" state before the first one is done.
	vods = vods.filter((vod) => !removingVods.has(vod.id) && !heldVods.has(vod.id));
	edits = edits.filter((edit) => !heldEdits.has(edit.id));
	for (const vod of vods) heldVods.add(vod.id);
	for (const edit of edits) heldEdits.add(edit.id);
	try {
		return await askAndRemove(vods, edits, hooks);
	} finally {
		for (const vod of vods) heldVods.delete(vod.id);
		for (const edit of edits) heldEdits.delete(edit.id);
	}
}

async function askAndRemove(vods: RemovedVod[], edits: RemovedEdit[], hooks: RemovalHooks): Promise<boolean> {
	const all = hooks.edits ?? [];
	const folder = vods.length ? await (hooks.clipsFolder ?? api.clipsFolder)().catch(() => null) : null;
	const question = removalQuestion(vods, edits, all, folder);
	if (!question) return false;
	let deleteVideo: boolean;
	if (question.buttons.length === 2) {
		if (!(await confirmWarning(question.text, question.buttons[0], question.buttons[1]))) return false;
		// Only "Remove and delete the video" deletes at once; a plain removal
		// leaves the VOD's rows and files to the background erase.
		deleteVideo = false;
	} else {
		const [yes, no, cancel] = question.buttons;
		const chosen = await askWarning(question.text, yes, no, cancel);
		if (chosen === null) return false;
		deleteVideo = chosen === no;
	}
	const report = hooks.report ?? ((text: string) => toastStore.error(text));
	hooks.confirmed?.();
	const removeEdit = hooks.removeEdit ?? ((id: number) => api.deleteEdit(id));
	for (const edit of edits) {
		try {
			await removeEdit(edit.id);
		} catch (failure) {
			report(`Couldn't remove ${quoted(edit.title)}: ${String(failure)}`);
		}
	}
	for (const vod of vods) {
		hooks.onremove?.(vod.id);
		await deleteVod(vod, deleteVideo, keptEdits([vod], edits, all), report);
	}
	return true;
}

/** Deletes a VOD; when the stretches its edits use can't be kept, the user
 * decides: try again, delete anyway, or keep the video. */
async function deleteVod(vod: RemovedVod, deleteVideo: boolean, using: UsingEdit[], report: (text: string) => void) {
	removingVods.add(vod.id);
	let anyway = false;
	const inEdits = using.length
		? ` in ${using.length === 1 ? 'the edit' : 'the edits'} ${joinAnd(using.map((edit) => quoted(edit.title)))}`
		: '';
	for (;;) {
		let why: string | null;
		try {
			why = await api.deleteVod(vod.id, deleteVideo, anyway);
		} catch (failure) {
			removingVods.delete(vod.id);
			report(`Couldn't remove ${quoted(vod.title)}: ${String(failure)}`);
			return;
		}
		if (why === null) return;
		const chosen = await askWarning(
			`The stretches of ${quoted(vod.title)}${inEdits} couldn't be kept: ${why} Deleting the video anyway leaves gaps in them.`,
			'Try again',
			'Delete anyway',
			'Keep the video',
		);
		if (chosen === 'Delete anyway') anyway = true;
		else if (chosen === null) deleteVideo = false;
	}
}
