// The picks' own keys, which the page's key handler offers them before any
// other binding and only outside text fields: Escape lets go of the picks,
// select-all picks everything where the pointer (or the focus) is, and the
// library's remove key removes the picked rows.
import type { ActionTest } from '$lib/keys/keyHelpers';
import type { KeyPress } from '$lib/keys/combo';
import { clearPicks, libraryPick, timelinePick, type Box, type LibraryItem, type TimelineItem } from './selection.svelte';

export type SelectAllScope = 'library' | 'clips' | 'timeline';

/** Where select-all acts: named by the last pointer position, else by the
 * focus; a scope whose view isn't shown falls back or is none. */
export function selectAllScope(where: {
	pointer: { x: number; y: number } | null;
	/** The library pane's right edge, or null when it is hidden. */
	libraryRight: number | null;
	clipBar: Box | null;
	focusIn: 'library' | 'clips' | null;
	timelineShown: boolean;
}): SelectAllScope | null {
	let scope: SelectAllScope;
	const { pointer, clipBar } = where;
	if (pointer) {
		const inClipBar =
			clipBar !== null &&
			pointer.x >= clipBar.left &&
			pointer.x < clipBar.right &&
			pointer.y >= clipBar.top &&
			pointer.y < clipBar.bottom;
		if (where.libraryRight !== null && pointer.x < where.libraryRight) scope = 'library';
		else scope = inClipBar ? 'clips' : 'timeline';
	} else {
		scope = where.focusIn ?? 'timeline';
	}
	if (scope === 'clips' && !clipBar) scope = 'timeline';
	if (scope === 'timeline' && !where.timelineShown) return null;
	return scope;
}

/** What the picks' keys need of the page. */
export interface SelectionKeyPage {
	keys: ActionTest;
	markEditorOpen: boolean;
	/** An element with the dialog role is open. */
	dialogOpen: boolean;
	scope: () => SelectAllScope | null;
	shownClips: () => TimelineItem[];
	libraryRows: () => LibraryItem[];
	/** The mark store's time selection becomes the whole length. */
	selectWholeTimeline: () => void;
	removePickedRows: () => void;
}

/** Answers whether the picks took the key. */
export function selectionKeys(event: KeyPress & { repeat?: boolean }, page: SelectionKeyPage): boolean {
	if (event.key === 'Escape' && !event.ctrlKey && !event.altKey && !event.metaKey) {
		if (page.markEditorOpen || page.dialogOpen) return false;
		if (!timelinePick.picking && !libraryPick.picking) return false;
		clearPicks();
		return true;
	}
	if (page.keys.is(event, 'select.all')) {
		const scope = page.scope();
		if (scope === 'clips') timelinePick.set(page.shownClips());
		else if (scope === 'library') libraryPick.set(page.libraryRows());
		else if (scope === 'timeline') page.selectWholeTimeline();
		return true;
	}
	if (page.keys.is(event, 'library.remove') && libraryPick.picking) {
		if (!event.repeat) page.removePickedRows();
		return true;
	}
	return false;
}
