// Copy, cut and paste in the page. A copy reads what is picked into the
// back end's own clipboard and writes a plain-text description of it to the
// system clipboard; a paste hands the system clipboard's text back, and the
// back end pastes only while that text still describes its clipboard.
import type { Doc, EditView, PasteAnswer, Put } from '$contract/page_types';
import { clipStore } from '$lib/clips/clips';
import { pickedClips } from '$lib/clips/clipActions';
import { api } from '$lib/ipc/api';
import { shell } from '$lib/ipc/shell';
import { markStore, trackWrite } from '$lib/marks/markStore.svelte';
import { countPhrase, libraryPick, timelinePick } from '$lib/selection/selection.svelte';
import type { Stretch } from '$lib/time/frames';
import { toastStore } from '$lib/toast/toastStore.svelte';
import { clipboardText, copiedToast, pastedToast, type VodLookup } from './clipboardText';
import { undoAction } from './history';

function failureText(failure: unknown): string {
	return failure instanceof Error ? failure.message : String(failure);
}

/** What a copy takes, noted before anything changes. */
type Picked = { items: Put[]; doc: Doc | null; stretches: Stretch[]; clips: number[]; selection: boolean };

function stretchItem(doc: Doc, { start, end }: Stretch): Put {
	return doc.kind === 'vod' ? { kind: 'range', vodId: doc.id, start, end } : { kind: 'span', clip: doc.id, from: start, to: end };
}

function picked(): Picked | null {
	const open = markStore.doc;
	const selection = markStore.selection;
	if (open && selection)
		return { items: [stretchItem(open, selection)], doc: open, stretches: [selection], clips: [], selection: true };
	const bar = clipStore.doc;
	if (bar && timelinePick.size) {
		const shown = new Set(pickedClips());
		const items: Put[] = [];
		const stretches: Stretch[] = [];
		for (const item of timelinePick.items) {
			if (item.kind === 'clip') {
				if (shown.has(item.id)) items.push({ kind: 'clip', id: item.id });
			} else {
				stretches.push({ start: item.start, end: item.end });
				items.push(stretchItem(bar, item));
			}
		}
		if (items.length) return { items, doc: bar, stretches, clips: [...shown], selection: false };
	}
	if (libraryPick.picking) {
		const items = libraryPick.items.map((item): Put => (item.kind === 'vod' ? { kind: 'vod', vodId: item.id } : { kind: 'clip', id: item.id }));
		return { items, doc: null, stretches: [], clips: [], selection: false };
	}
	return null;
}

/** What cutting a stretch of an edit needs of the edit view, when one is open. */
export interface EditCutter {
	/** Takes the stretches and clips out of the edit as a cut; whether it went. */
	cut(editId: number, stretches: [number, number][], clips: number[]): Promise<boolean>;
	/** Takes an edit answer that a paste brought, begun when its news was `since`. */
	took(view: EditView, since: number): void;
	readonly news: number;
	/** Shows the edit time without playing. */
	showTime(time: number): void;
}

let editCutter: EditCutter | null = null;

/** The edit view offers itself here while it is open. */
export function provideEditCutter(cutter: EditCutter | null) {
	editCutter = cutter;
}

/** Copy (or cut) what is picked. A cut is a change on its way from the
 * press on, though it copies first: an undo typed just after it waits for it. */
export function copyPicked(cut: boolean, vodOf: VodLookup): Promise<void> {
	const noted = picked();
	const running = copyNoted(noted, cut, vodOf);
	return cut ? trackWrite(running) : running;
}

async function copyNoted(noted: Picked | null, cut: boolean, vodOf: VodLookup): Promise<void> {
	if (!noted) {
		toastStore.show('Select a stretch (I and O) or clips to copy');
		return;
	}
	let copied: string;
	try {
		const summaries = await api.copyItems(noted.items);
		const text = clipboardText(summaries, vodOf);
		await shell.writeText(text);
		await api.copiedText(text);
		copied = copiedToast(summaries, vodOf);
	} catch (failure) {
		toastStore.error(`Couldn't copy: ${failureText(failure)}`);
		return;
	}
	if (!cut) {
		toastStore.show(copied);
		return;
	}
	const doc = noted.doc;
	if (doc?.kind === 'edit' && markStore.isOf(doc) && editCutter) {
		if (!noted.stretches.length && !noted.clips.length) return void toastStore.show(copied);
		timelinePick.clear();
		markStore.selection = null;
		const stretches = noted.stretches.map(({ start, end }): [number, number] => [start, end]);
		if (await editCutter.cut(doc.id, stretches, noted.clips))
			toastStore.show(
				`Cut ${countPhrase([
					[stretches.length, 'stretch', 'stretches'],
					[noted.clips.length, 'clip', 'clips'],
				])}`,
				undoAction(doc),
			);
		return;
	}
	if (noted.clips.length && doc) {
		timelinePick.clear();
		clipStore.hovered = null;
		try {
			await api.cutClips(noted.clips);
			toastStore.show(`Cut ${countPhrase([[noted.clips.length, 'clip', 'clips']])}`, undoAction(doc));
		} catch (failure) {
			clipStore.error = failureText(failure);
		}
		return;
	}
	toastStore.show(`${copied} (a VOD's stretch stays)`);
}

export type PastePlace = 'library' | 'bar' | 'timeline' | null;

/** Where the paste goes: onto the clip bar or into the open edit's timeline. */
function pasteTarget(place: PastePlace): { target: Doc; bar: boolean } | null {
	const open = markStore.doc;
	if (!open || place === 'library' || place === null) return null;
	if (open.kind === 'vod') return clipStore.doc ? { target: clipStore.doc, bar: true } : null;
	if (place === 'bar' && clipStore.doc) return { target: clipStore.doc, bar: true };
	if (!(markStore.length > 0)) return null;
	return { target: open, bar: false };
}

/** The time a paste into the timeline goes to. */
function pasteTime(target: Doc): number {
	if (markStore.isOf(target) && markStore.selection) return markStore.selection.end;
	const stretches = timelinePick.items.flatMap((item) => (item.kind === 'segment' ? [item.end] : []));
	if (stretches.length) return Math.max(...stretches);
	const mark = markStore.selected !== null ? markStore.all.find((each) => each.id === markStore.selected) : undefined;
	if (mark) return mark.start;
	return markStore.now;
}

/** The picked clip that comes last on the bar. */
function lastPickedClip(): number | null {
	const picked = new Set(pickedClips());
	const onBar = clipStore.shown.filter((clip) => picked.has(clip.id));
	return onBar.length ? onBar[onBar.length - 1].id : null;
}

/** Pastes the system clipboard's text at the place. */
export async function pasteText(raw: string, place: PastePlace): Promise<void> {
	const text = raw.replace(/\r\n/g, '\n');
	if (!text) return;
	const where = pasteTarget(place);
	if (!where) return;
	const { target, bar } = where;
	const after = bar ? lastPickedClip() : null;
	const at = bar ? null : pasteTime(target);
	const since = clipStore.news;
	const editSince = editCutter?.news ?? 0;
	let answer: PasteAnswer | null;
	try {
		answer = await api.pasteItems(target, bar, at, after, text);
	} catch (failure) {
		toastStore.error(failureText(failure));
		return;
	}
	if (!answer) return;
	if (answer.view) editCutter?.took(answer.view, editSince);
	if (bar) {
		clipStore.answered([...answer.clips, ...answer.found], since);
		if (after !== null && answer.clips.length) clipStore.reload(target);
		const ids = [...answer.clips, ...answer.found].map((clip) => clip.id);
		timelinePick.items = ids.map((id) => ({ kind: 'clip' as const, id }));
		if (ids.length)
			document.querySelector(`.clip-bar [data-clip-id="${ids[0]}"]`)?.scrollIntoView({ block: 'nearest', inline: 'nearest' });
		if (!answer.clips.length) {
			toastStore.show('Already on the clip bar.');
			return;
		}
	} else if (answer.span && markStore.isOf(target)) {
		markStore.selection = { start: answer.span[0], end: answer.span[1] };
		editCutter?.showTime(answer.span[0]);
	}
	toastStore.show(pastedToast(answer), undoAction(target));
}
