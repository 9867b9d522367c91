// The main window's layout rules: which columns show at which width, when
// the pane falls back under the transcript, and when the player takes the
// whole main column.

export const LIBRARY_MIN = 280;
export const LIBRARY_MAX = 340;
export const PANE_MIN = 260;
export const PANE_MAX = 320;
export const EDGE_STRIP = 12;

/** The grid width below which the pane has no column of its own. */
export function breakpoint(libraryHidden: boolean): number {
	return libraryHidden ? 1000 : 1440;
}

export function paneAvailable(marksToShow: boolean, gridWidth: number, libraryHidden: boolean): boolean {
	return marksToShow && gridWidth >= breakpoint(libraryHidden);
}

/** A document is shown in a grid narrower than the breakpoint (but measured). */
export function narrowMode(documentShown: boolean, gridWidth: number, libraryHidden: boolean): boolean {
	return documentShown && gridWidth > 0 && gridWidth < breakpoint(libraryHidden);
}

/** Too short for the player and a useful stretch of transcript: W and H are
 * the main column's size, `pictureLimit` the measured player height cap. */
export function shortMode(width: number, height: number, pictureLimit: number): boolean {
	return height > 0 && height - 200 - Math.min((width * 9) / 16, pictureLimit) < 200;
}

/** The grid's columns, left to right. */
export function gridColumns(libraryHidden: boolean, paneShown: boolean, paneHidden: boolean): string {
	const columns: string[] = [];
	if (!libraryHidden) columns.push(`minmax(${LIBRARY_MIN}px, ${LIBRARY_MAX}px)`);
	columns.push(`${EDGE_STRIP}px`, 'minmax(0, 1fr)');
	if (paneShown) {
		columns.push(`${EDGE_STRIP}px`);
		if (!paneHidden) columns.push(`minmax(${PANE_MIN}px, ${PANE_MAX}px)`);
	}
	return columns.join(' ');
}

export type MarkKinds = { chapters: boolean; highlights: boolean };

/** "Chapters and highlights", "Chapters" or "Highlights". */
export function paneName(kinds: MarkKinds): string {
	if (kinds.chapters && kinds.highlights) return 'Chapters and highlights';
	return kinds.chapters ? 'Chapters' : 'Highlights';
}

/** The narrow-mode tab's label. */
export function paneTabLabel(kinds: MarkKinds): string {
	if (kinds.chapters && kinds.highlights) return 'Chapters & highlights';
	return kinds.chapters ? 'Chapters' : 'Highlights';
}

/** What the mark store says about the shown document's marks. */
export type MarksState = {
	/** The document shown ("vod:12"), or null. */
	shown: string | null;
	/** The document the mark store holds, and whether it is still reading it. */
	held: string | null;
	reading: boolean;
	/** The held document's shown marks include a chapter or a highlight. */
	hasKinds: boolean;
	/** The document the player plays (an edit, or the player's VOD). */
	playing: string | null;
};

/** Whether the shown document has marks to show, sticky while they load so
 * the pane does not flicker: answers the value and what to remember. */
export function marksToShow(state: MarksState, remembered: boolean): boolean {
	if (state.shown === null) return false;
	if (state.held === state.shown && !state.reading) return state.hasKinds;
	if (state.held === state.shown && state.reading) return remembered;
	if (state.held !== null && state.shown === state.playing) return remembered;
	return false;
}

export type PaneTab = 'transcript' | 'annotations';

/** The kept narrow-mode tab: the transcript unless it reads "annotations". */
export function readPaneTab(kept: string | null): PaneTab {
	return kept === 'annotations' ? 'annotations' : 'transcript';
}

/** What the player panel's short-mode swap needs to know. */
export type SwapInputs = {
	short: boolean;
	editShown: boolean;
	resultsUp: boolean;
	/** The player's VOD record, when it is known. */
	record: { audio_only: boolean } | null;
	/** That VOD can be played in the page (its own file or a site's player). */
	hasPlayer: boolean;
};

/** The player panel may swap between its picture and the transcript: only a
 * playable video VOD, on its own, in a short window. */
export function swapOffered(inputs: SwapInputs): boolean {
	return (
		inputs.short &&
		!inputs.editShown &&
		!inputs.resultsUp &&
		inputs.record !== null &&
		inputs.hasPlayer &&
		!inputs.record.audio_only
	);
}
