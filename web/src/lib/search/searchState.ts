// What the filter button and menu say of a search: sources in force and the summary.
import type { SearchAnswer, VodRecord } from '$contract/page_types';
import type { SearchState } from '$lib/nav/navHistory.svelte';
import { WITHIN_DEFAULT, lengthText } from './within';

export type Sources = { audio: boolean; chat: boolean };
export type { SearchState };

export type TypedFilters = SearchAnswer['query'];

/** The sources in force: those the text sets with in:, else the menu's. */
export function sourcesInForce(s: Sources, typed: TypedFilters | null | undefined): Sources {
	return typed?.sources ?? { audio: s.audio, chat: s.chat };
}

export function sourcesText({ audio, chat }: Sources): string {
	if (audio && chat) return 'Audio & Chat';
	return audio ? 'Audio only' : 'Chat only';
}

/** The filter button's summary after "From": the scope, then the sources,
 * names and length (", Audio only, from alice, within 5 min"). */
export function filterSummary(
	s: SearchState,
	selected: VodRecord | null,
	typed: TypedFilters | null | undefined,
): { scope: string; rest: string } {
	const scope = selected && !s.all ? 'This VOD' : 'All VODs';
	let rest = `, ${sourcesText(sourcesInForce(s, typed))}`;
	const from = (typed?.from ?? s.from).trim();
	if (from) rest += `, from ${from}`;
	const within = typed?.within ?? s.within;
	if (within !== WITHIN_DEFAULT) rest += `, within ${lengthText(within)}`;
	return { scope, rest };
}

/** Clicking a source: the only one that is on hands over to the other. */
export function toggleSource(s: Sources, which: keyof Sources): Sources {
	const other: keyof Sources = which === 'audio' ? 'chat' : 'audio';
	if (s[which] && !s[other]) return { [which]: false, [other]: true } as Sources;
	return { ...s, [which]: !s[which] };
}
