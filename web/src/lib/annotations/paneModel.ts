// What the chapters and highlights pane shows of a highlight beyond its
// row: the people in it, matched to the VOD's cast, and the stretch that
// adding it to an edit hands over.
import { groupKey, type ChapterRow, type HighlightGroup, type HighlightRow } from '$lib/marks/markRows';
import { castColor, castDisplayName, castIndex, type CastMember } from './cast';

export type CastEntry = {
	member: CastMember | null;
	color: string | null;
	/** The member's full name ("Tomo (Kai)"), else the name as written. */
	label: string;
	/** The member's own name, else the name as written. */
	short: string;
};

/** `work` for a highlight row, done the first time the row is asked for and
 * remembered by the row's id. */
export function remembered<T>(work: (row: HighlightRow) => T): (row: HighlightRow) => T {
	const done = new Map<number, T>();
	return (row) => {
		if (!done.has(row.id)) done.set(row.id, work(row));
		return done.get(row.id)!;
	};
}

export function castEntries(names: readonly string[], cast: readonly CastMember[] | null | undefined): CastEntry[] {
	return names.map((name) => {
		const at = castIndex(cast, name);
		const member = at >= 0 ? cast![at] : null;
		return {
			member,
			color: castColor(cast, name),
			label: member ? castDisplayName(member) : name,
			short: member ? member.name : name,
		};
	});
}

export type PutItem = { kind: 'highlight'; vodId: number; start: number; end: number; title: string };

/** The highlight as a stretch of its VOD: up to its own end, or else to the
 * next cut after its start (the VOD's end when none follows). Null when the
 * end is unknown or not after the start. */
export function putItem(
	highlight: Pick<HighlightRow, 'start' | 'end' | 'title'>,
	vodId: number,
	cuts: readonly number[],
	duration: number | null,
): PutItem | null {
	let end = highlight.end;
	if (end === null) {
		if (duration === null || !(duration > 0)) return null;
		const inside = cuts.filter((cut) => cut > 0 && cut < duration).sort((a, b) => a - b);
		const bounds = [0, ...inside, duration];
		// The stretch that holds the start; a start at or past the end takes the last.
		let stretch = bounds.length - 2;
		for (let i = 0; i < bounds.length - 1; i++) {
			if (highlight.start >= bounds[i] && highlight.start < bounds[i + 1]) {
				stretch = i;
				break;
			}
		}
		end = bounds[stretch + 1];
	}
	if (!(end > highlight.start)) return null;
	return { kind: 'highlight', vodId, start: highlight.start, end, title: highlight.title };
}

/** One line of the pane as drawn: a chapter, the head of the highlights
 * before the first chapter, or a highlight; keyed the way its row is named. */
export type PaneItem =
	| { kind: 'chapter'; key: string; chapter: ChapterRow; count: number; open: boolean }
	| { kind: 'leading'; key: string; count: number; open: boolean }
	| { kind: 'highlight'; key: string; row: HighlightRow; nested: boolean };

/** The pane's lines in reading order: each group's head (none for the
 * leading group of a VOD without chapters), then its highlights unless the
 * group is collapsed. */
export function paneItems(groups: readonly HighlightGroup[], collapsed: ReadonlySet<number>): PaneItem[] {
	const chaptered = groups.some((group) => group.chapter !== null);
	const items: PaneItem[] = [];
	for (const group of groups) {
		const key = groupKey(group);
		const open = !collapsed.has(key);
		const count = group.highlights.length;
		if (group.chapter) items.push({ kind: 'chapter', key: `chapter-${group.chapter.id}`, chapter: group.chapter, count, open });
		else if (chaptered) items.push({ kind: 'leading', key: 'leading', count, open });
		if (open) for (const row of group.highlights) items.push({ kind: 'highlight', key: `highlight-${row.id}`, row, nested: chaptered });
	}
	return items;
}

/** A line's height before it is measured: one line of text for a head, two
 * for a highlight, more when a highlight shows why and who. */
export function paneItemEstimate(item: PaneItem, expanded: boolean): number {
	if (item.kind === 'chapter') return 32;
	if (item.kind === 'leading') return 36;
	return expanded ? 120 : 54;
}
