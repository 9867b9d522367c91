// The carries the page starts: one range of a VOD (a stretch, a pill, the
// Clip button, a highlight), a set of items (the timeline pick, picked
// rows of the library), each with what it puts where it lands.
import type { ClipRecord, EditRecord, Put, VodRecord } from '$contract/page_types';
import { clipStore } from '$lib/clips/clips';
import { spansOf, vodRangeOf } from '$lib/edits/editLayout';
import { editStore } from '$lib/edits/edits';
import { api } from '$lib/ipc/api';
import { countPhrase, timelinePick, type TimelineItem } from '$lib/selection/selection.svelte';
import { clockText, rangeText } from '$lib/text/text';
import type { Stretch } from '$lib/time/frames';
import { openDoc, startCarry, type Carry } from './carry.svelte';
// A carry that reaches the window's edge goes on as a system drag.
import './dragOut';
import { itemsTaken, stretchRect, targetEdit, type DropTarget } from './dropTarget';
import type { Face, Rect } from './ghost';

const failureText = (failure: unknown) => (failure instanceof Error ? failure.message : String(failure));

/** Where a stretch lies on the timeline shown in the page, or none. */
export function stretchOnScreen(start: number, end: number): Rect | null {
	const scrubber = document.querySelector<HTMLElement>('[data-view-start][data-span]');
	if (!scrubber) return null;
	const box = scrubber.getBoundingClientRect();
	return stretchRect(start, end, {
		left: box.left,
		top: box.top,
		width: box.width,
		height: box.height,
		viewStart: Number(scrubber.dataset.viewStart),
		span: Number(scrubber.dataset.span),
	});
}

export const rangeLabel = (start: number, end: number) => `${clockText(end - start)}  ${rangeText(start, end)}`;

export type RangeCarry = {
	vod: VodRecord;
	start: number;
	end: number;
	title?: string;
	/** A pill is carried: its clip id. */
	clip?: number;
	highlight?: boolean;
	ownPlayer: boolean;
	levels?: Uint8Array | null;
	from: Rect | null;
	x: number;
	y: number;
	home?: Carry['home'];
};

/** The clip of the range for the drag, hidden unless it is a pill already shown. */
async function rangeClip(range: RangeCarry, shown: boolean): Promise<ClipRecord | null> {
	const { vod, start, end } = range;
	if (clipStore.vodId === vod.id) return clipStore.make(start, end, shown, range.clip === undefined);
	try {
		return await api.addPieceClip(vod.id, start, end, shown);
	} catch (failure) {
		clipStore.error = failureText(failure);
		return null;
	}
}

/** Carries one range of a VOD. */
export function carryRange(range: RangeCarry) {
	const { vod, start, end } = range;
	const rangeItem: Put = { kind: 'range', vodId: vod.id, start, end, ...(range.title ? { title: range.title } : {}) };
	const item: Put =
		range.clip !== undefined
			? { kind: 'clip', id: range.clip }
			: range.highlight
				? { kind: 'highlight', vodId: vod.id, start, end, title: range.title || 'Highlight' }
				: rangeItem;
	const into = (editId: number, index?: number): Promise<boolean> => {
		if (item.kind === 'clip') return editStore.add(editId, item.id, index);
		if (item.kind === 'highlight') return editStore.put(editId, [item], false, index);
		return editStore.addRange(editId, { vodId: vod.id, start, end, title: range.title }, index);
	};
	const carry: Carry = {
		items: [item],
		stretches: [{ start, end }],
		footage: range.clip === undefined,
		label: rangeLabel(start, end),
		faces: [{ vod, vodId: vod.id, start, end, ownPlayer: range.ownPlayer, levels: range.levels }],
		count: 1,
		lift: () => (clipStore.carrying = { start, end }),
		files: async () => {
			const clip = await rangeClip(range, false);
			return clip ? [clip] : null;
		},
		early: range.ownPlayer,
		vodId: clipStore.vodId === vod.id ? vod.id : null,
		home: range.home,
		from: range.from,
		x: range.x,
		y: range.y,
		put: async (target, made) => {
			const open = openDoc();
			if (target.edit === 'new') {
				const filling =
					item.kind === 'clip'
						? { clip: item.id }
						: { vodId: vod.id, start, end, title: range.title, highlight: item.kind === 'highlight' };
				await editStore.createWith(filling);
				return false;
			}
			const editId = targetEdit(target, open);
			if (editId !== null) {
				if (itemsTaken(target, [item], open).length) await into(editId, target.timeline?.index);
				return false;
			}
			if (target.bar && open?.kind === 'edit') {
				await editStore.put(open.id, [rangeItem], true);
				return false;
			}
			if (target.bar && open?.kind === 'vod' && open.id === vod.id) {
				await clipStore.make(start, end, true, range.clip === undefined);
				return true;
			}
			return false;
		},
	};
	startCarry(carry);
}

export type SetCarry = {
	items: Put[];
	label: string;
	faces: Face[];
	stretches: Stretch[];
	files?: () => Promise<ClipRecord[] | null>;
	early?: boolean;
	vodId?: number | null;
	home?: Carry['home'];
	from: Rect | null;
	x: number;
	y: number;
};

/** Carries a set of items. */
export function carrySet(set: SetCarry) {
	const carry: Carry = {
		items: set.items,
		stretches: set.stretches,
		footage: true,
		label: set.label,
		faces: set.faces.slice(0, 3),
		count: set.items.length,
		lift: () => (clipStore.carried = set.items.length),
		files: set.files,
		early: set.early,
		vodId: set.vodId,
		home: set.home,
		from: set.from,
		x: set.x,
		y: set.y,
		put: async (target: DropTarget, made) => {
			const open = openDoc();
			const taken = itemsTaken(target, set.items, open);
			if (target.edit === 'new') {
				if (taken.length) await editStore.createWith(taken);
				return false;
			}
			const editId = targetEdit(target, open);
			if (editId !== null) {
				await editStore.put(editId, taken, false, target.timeline?.index);
				return false;
			}
			if (target.bar && open?.kind === 'edit') {
				for (const clip of made ?? []) if (!clip.shown) await api.deleteClip(clip.id).catch(() => undefined);
				await editStore.put(open.id, set.items, true);
				return true;
			}
			if (target.bar && open?.kind === 'vod') {
				await clipStore.makeAll(set.stretches, true);
				return true;
			}
			return false;
		},
	};
	startCarry(carry);
}

/** Carries the timeline pick of the bar's document. `ownPlayer`: the VOD,
 * or every VOD of the edit's pieces, plays in the app's own player. */
export function carryPick(vod: VodRecord | null, ownPlayer: boolean, from: Rect | null, x: number, y: number, home?: Carry['home']) {
	carryPicked(timelinePick.items, vod, ownPlayer, from, x, y, home);
}

/** Carries one stretch of the open edit's timeline (or of a clip opened
 * as an edit), as a pick of it alone would be. */
export function carryEditStretch(stretch: Stretch, ownPlayer: boolean, from: Rect | null, x: number, y: number) {
	if (openDoc()?.kind !== 'edit') return;
	carryPicked([{ kind: 'segment', start: stretch.start, end: stretch.end }], null, ownPlayer, from, x, y);
}

function carryPicked(
	picks: readonly TimelineItem[],
	vod: VodRecord | null,
	ownPlayer: boolean,
	from: Rect | null,
	x: number,
	y: number,
	home?: Carry['home'],
) {
	// The picks lie on the open document's timeline: a clip opened as an
	// edit is a document of its own, apart from the bar it belongs to.
	const doc = openDoc();
	if (!doc) return;
	const clips = new Map(clipStore.list.map((clip) => [clip.id, clip]));
	const items: Put[] = [];
	const faces: Face[] = [];
	const stretches: Stretch[] = [];
	const members: ({ clip: ClipRecord } | { stretch: Stretch })[] = [];
	let stretchCount = 0;
	let clipCount = 0;
	for (const picked of picks) {
		if (picked.kind === 'segment') {
			const stretch = { start: picked.start, end: picked.end };
			stretchCount++;
			members.push({ stretch });
			if (doc.kind === 'vod') {
				items.push({ kind: 'range', vodId: doc.id, ...stretch });
				stretches.push(stretch);
				if (vod) faces.push({ vod, vodId: doc.id, ...stretch, ownPlayer });
			} else {
				items.push({ kind: 'span', clip: doc.id, from: stretch.start, to: stretch.end });
				const face = vodRangeOf(spansOf(editStore.pieces), stretch);
				if (face) faces.push({ vod: null, ...face, ownPlayer });
			}
			continue;
		}
		const clip = clips.get(picked.id);
		if (!clip?.shown) continue;
		clipCount++;
		members.push({ clip });
		if (doc.kind === 'vod') items.push({ kind: 'range', vodId: doc.id, start: clip.start, end: clip.end, title: clip.title });
		else items.push({ kind: 'clip', id: clip.id });
		faces.push({ vod: vod?.id === clip.vod_id ? vod : null, vodId: clip.vod_id, start: clip.start, end: clip.end, ownPlayer });
	}
	if (!items.length) return;
	const one = items.length === 1 && faces.length === 1;
	const label = one
		? rangeLabel(faces[0].start, faces[0].end)
		: countPhrase([
				[stretchCount, 'stretch', 'stretches'],
				[clipCount, 'clip', 'clips'],
			]);
	const files = async (): Promise<ClipRecord[] | null> => {
		const made: ClipRecord[] = [];
		for (const member of members) {
			const clip =
				'clip' in member
					? member.clip
					: await clipStore.make(member.stretch.start, member.stretch.end, false, doc.kind === 'vod', doc);
			if (!clip) {
				for (const each of made) if (!each.shown) await api.deleteClip(each.id).catch(() => undefined);
				return null;
			}
			made.push(clip);
		}
		return made;
	};
	carrySet({
		items,
		label,
		faces,
		stretches,
		files,
		early: doc.kind === 'vod' ? !clipStore.fromSite : ownPlayer,
		vodId: doc.kind === 'vod' ? doc.id : null,
		home,
		from,
		x,
		y,
	});
}

/** The timeline pick as the items putting it in an edit takes: a stretch
 * of a VOD as a range, of an edit as a span of it; a clip of a VOD's bar as
 * its range, of an edit's bar as the clip. Clips not on the bar are left out. */
export function pickedItems(picks: readonly TimelineItem[] = timelinePick.items): Put[] {
	const doc = openDoc();
	if (!doc) return [];
	const clips = new Map(clipStore.list.map((clip) => [clip.id, clip]));
	return picks.flatMap((picked): Put[] => {
		if (picked.kind === 'segment')
			return doc.kind === 'vod'
				? [{ kind: 'range', vodId: doc.id, start: picked.start, end: picked.end }]
				: [{ kind: 'span', clip: doc.id, from: picked.start, to: picked.end }];
		const clip = clips.get(picked.id);
		if (!clip?.shown) return [];
		return doc.kind === 'vod'
			? [{ kind: 'range', vodId: doc.id, start: clip.start, end: clip.end, title: clip.title }]
			: [{ kind: 'clip', id: clip.id }];
	});
}

export type PickedRow = { kind: 'vod'; vod: VodRecord } | { kind: 'edit'; edit: EditRecord };

/** Carries the library pick: VODs whole and edits. No files: it can't leave the window. */
export function carryLibraryPick(rows: PickedRow[], vodOf: (id: number) => VodRecord | null, from: Rect | null, x: number, y: number) {
	if (!rows.length) return;
	const items: Put[] = rows.map((row) => (row.kind === 'vod' ? { kind: 'vod', vodId: row.vod.id } : { kind: 'clip', id: row.edit.id }));
	const faces: Face[] = [];
	for (const row of rows.slice(0, 3)) {
		if (row.kind === 'vod') {
			faces.push({ vod: row.vod, vodId: row.vod.id, start: 0, end: row.vod.duration ?? 0, ownPlayer: false });
			continue;
		}
		const first = row.edit.ranges[0];
		if (first) faces.push({ vod: vodOf(first.vod_id), vodId: first.vod_id, start: first.start, end: first.end, ownPlayer: false });
	}
	const vodCount = rows.filter((row) => row.kind === 'vod').length;
	carrySet({
		items,
		label: countPhrase([
			[vodCount, 'VOD', 'VODs'],
			[rows.length - vodCount, 'edit', 'edits'],
		]),
		faces,
		stretches: [],
		from,
		x,
		y,
	});
}
