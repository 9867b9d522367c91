// Runs the page's searches: 120 ms after the last change of what is asked,
// one `search`; an answer counts only while no newer search has begun, and a
// search the back end reports overtaken runs again at once.
import type { SearchAnswer, SearchFilter } from '$contract/page_types';

export const SEARCH_DELAY_MS = 120;
const OVERTAKEN = 'overtaken by a newer search';

export type SearchAsk = {
	query: string;
	from: string;
	vodId: number | null;
	audio: boolean;
	chat: boolean;
	within: number;
};

export type SearchCall = (query: string, filter: SearchFilter, typed: boolean) => Promise<SearchAnswer>;

export class SearchRun {
	answer = $state<SearchAnswer | null>(null);
	failure = $state<string | null>(null);
	#counter = 0;
	#timer: ReturnType<typeof setTimeout> | undefined;
	#last: SearchAsk | null = null;

	constructor(private readonly call: SearchCall) {}

	/** What is asked changed: run once it has rested for 120 ms. */
	schedule(ask: SearchAsk) {
		this.#last = ask;
		clearTimeout(this.#timer);
		this.#timer = setTimeout(() => void this.run(ask), SEARCH_DELAY_MS);
	}

	/** The library changed: run the latest search again without waiting. */
	rerun() {
		if (this.#last && (this.#last.query.trim() || this.#last.from.trim())) {
			clearTimeout(this.#timer);
			void this.run(this.#last);
		}
	}

	async run(ask: SearchAsk): Promise<void> {
		const mine = ++this.#counter;
		const query = ask.query.trim();
		const from = ask.from.trim();
		if (!query && !from) {
			this.answer = null;
			this.failure = null;
			return;
		}
		const filter: SearchFilter = {
			vodId: ask.vodId,
			speech: ask.audio,
			chat: ask.chat,
			within: ask.within,
			from: from || null,
		};
		try {
			const answer = await this.call(query, filter, true);
			if (mine !== this.#counter) return;
			this.answer = answer;
			this.failure = null;
		} catch (error) {
			if (mine !== this.#counter) return;
			if (String(error) === OVERTAKEN) return this.run(ask);
			this.failure = String(error);
		}
	}

	dispose() {
		clearTimeout(this.#timer);
	}
}
