// Putting VODs, edits, stretches and clips into an edit, at the end of its
// timeline or on its clip bar, with a toast that can undo it.

/** What is carried onto an edit. */
export type CarryItem =
	| { kind: 'vod'; vodId: number }
	| { kind: 'clip'; id: number }
	| { kind: 'range'; vodId: number; start: number; end: number; title?: string }
	| { kind: 'span'; clip: number; from: number; to: number };

export type EditChoice = { id: number; title: string };

/** What putting needs of the edit store. */
export interface EditPlace {
	/** The edits to offer, in the store's order. */
	readonly edits: EditChoice[];
	/** The failure of the store's last action, or null. */
	readonly error: string | null;
	/** A new edit, or null when it couldn't be made. */
	create(): Promise<EditChoice | null>;
	/** Whether the items went in. */
	put(editId: number, items: CarryItem[], bar: boolean): Promise<boolean>;
	/** Undoes the last change of that edit. */
	undoLast(editId: number): void;
}

export interface Toasts {
	show(message: string, action?: { label: string; run: () => void }): unknown;
	error(message: string): unknown;
}

/** An edit can't go into itself, nor a stretch of its own timeline onto it. */
export function carryableInto(editId: number, items: CarryItem[], bar: boolean): CarryItem[] {
	return items.filter(
		(item) => !(item.kind === 'clip' && item.id === editId) && !(!bar && item.kind === 'span' && item.clip === editId),
	);
}

export async function putInEdit(
	place: EditPlace,
	toasts: Toasts,
	edit: EditChoice,
	bar: boolean,
	items: CarryItem[],
): Promise<void> {
	const left = carryableInto(edit.id, items, bar);
	if (!left.length) return;
	if (await place.put(edit.id, left, bar)) {
		toasts.show(`Added to “${edit.title}”${bar ? ', on its clip bar' : ''}`, {
			label: 'Undo',
			run: () => place.undoLast(edit.id),
		});
	} else if (place.error) {
		toasts.error(`Couldn't add to “${edit.title}”: ${place.error}`);
	}
}

let provided: EditPlace | null = null;

/** The edit store offers itself here, so the picker and the carry reach it. */
export function provideEditPlace(place: EditPlace) {
	provided = place;
}

export function editPlace(): EditPlace | null {
	return provided;
}
