// Runs the page's searches: 120 ms after the last change of what is asked,
// one `search`; an answer counts only while no newer search has begun, and a
// search the back end reports overtaken runs again at once. A change that
// asks what the newest search already asks (a space typed after a word, a
// letter typed and taken back) sends nothing: a second search would only
// overtake the first and start the same work again. A run that answers what
// is shown already (the library changed, but not in what this finds) leaves
// the results as they are.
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

/** What a search asks, as it is sent: equal keys ask the same. */
const askKey = (ask: SearchAsk) =>
	JSON.stringify([ask.query.trim(), ask.from.trim(), ask.vodId, ask.audio, ask.chat, ask.within]);

export type SearchCall = (query: string, filter: SearchFilter, typed: boolean) => Promise<SearchAnswer>;

export class SearchRun {
	answer = $state<SearchAnswer | null>(null);
	/** What the answer shown was asked: until a newer answer comes, the
	 * hits on screen answer this, not what the box holds now. */
	answered = $state<SearchAsk | null>(null);
	failure = $state<string | null>(null);
	#counter = 0;
	#timer: ReturnType<typeof setTimeout> | undefined;
	#last: SearchAsk | null = null;
	/** What the newest run asked; its answer stands or is on the way. */
	#asked: string | null = null;
	/** The answer shown, as text. */
	#shown: string | null = null;

	constructor(private readonly call: SearchCall) {}

	/** What is asked changed: run once it has rested for 120 ms. */
	schedule(ask: SearchAsk) {
		this.#last = ask;
		clearTimeout(this.#timer);
		if (askKey(ask) === this.#asked && this.failure === null) return;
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
		this.#asked = askKey(ask);
		const query = ask.query.trim();
		const from = ask.from.trim();
		if (!query && !from) {
			this.answer = null;
			this.answered = null;
			this.#shown = null;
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
			const shown = JSON.stringify(answer);
			if (shown !== this.#shown || this.answer === null) {
				this.answer = answer;
				this.#shown = shown;
			}
			this.answered = ask;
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
