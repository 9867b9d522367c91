// The page's search: the state the box and the filter menu edit, the runs it
// starts, and the hit waiting to be shown in the transcript. The shell owns
// one and feeds it the selected VOD.
import type { SearchHit, VodRecord } from '$contract/page_types';
import { api } from '$lib/ipc';
import { SearchRun, type SearchCall } from './searchRun.svelte';
import { searching, searchText, type SearchState } from '$lib/nav/navHistory.svelte';
import { sourcesInForce } from './searchState';

export class SearchStore {
	state: SearchState;
	/** The hit the transcript is to bring into view, once. */
	reveal = $state<SearchHit | null>(null);
	readonly run: SearchRun;

	/** Starts from `start`: the navigation history's search state at start. */
	constructor(start: SearchState, call: SearchCall = api.search) {
		this.state = $state({ ...start });
		this.run = new SearchRun(call);
	}

	/** The VOD searched: the selected one unless all VODs are kept on. */
	searchedVod(selectedId: number | null): number | null {
		return this.state.all ? null : selectedId;
	}

	/** Call from an effect: any change of what is asked schedules a search. */
	track(selectedId: number | null) {
		const { query, from, audio, chat, within } = this.state;
		this.run.schedule({ query, from, audio, chat, within, vodId: this.searchedVod(selectedId) });
	}

	/** Results are on screen (an answer or a failure, not set aside). */
	get showing(): boolean {
		return searching(this.state) && (this.run.answer !== null || this.run.failure !== null);
	}

	get text(): string {
		return searchText(this.state);
	}

	/** The text the results on screen answer: the box's text until its
	 * first answer, then the text of the answer shown. */
	get answeredText(): string {
		const ask = this.run.answered;
		return ask ? searchText({ ...this.state, query: ask.query, from: ask.from }) : this.text;
	}

	/** Both sources are searched, so hits show in two columns. */
	get columns(): boolean {
		const sources = sourcesInForce(this.state, this.run.answer?.query);
		return sources.audio && sources.chat;
	}

	/** A hit double-clicked: keep the search over all VODs when it was, set
	 * the results aside and hand the hit to the transcript. Answers the VOD
	 * to select. */
	showInTranscript(hit: SearchHit, selectedId: number | null): number {
		if (this.searchedVod(selectedId) !== hit.vod_id) this.state.all = true;
		this.state.aside = true;
		this.reveal = hit;
		return hit.vod_id;
	}

	/** Selecting a VOD in the library brings the results back. */
	selected() {
		this.state.aside = false;
	}

	scope(selected: VodRecord | null): VodRecord | null {
		return selected && !this.state.all ? selected : null;
	}

	/** The VOD the results on screen were limited to, as `answeredText`
	 * names their text. */
	answeredScope(selected: VodRecord | null, vods: Map<number, VodRecord>): VodRecord | null {
		const ask = this.run.answered;
		if (!ask) return this.scope(selected);
		if (ask.vodId === null) return null;
		return ask.vodId === selected?.id ? selected : (vods.get(ask.vodId) ?? null);
	}
}
