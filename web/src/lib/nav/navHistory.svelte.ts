// A browser-like history of where the user has been: the open document (a
// VOD, an edit or the library home) with the state of the search box, and,
// per document, where the user left it. Back and Forward move through it; it
// outlives a reload of the page through the page's session storage.
import { docKey, type Doc } from '$lib/ipc/doc';

export type SearchState = {
	query: string;
	/** Search every VOD although one is selected. */
	all: boolean;
	/** Search what was said. */
	audio: boolean;
	/** Search what chat wrote. */
	chat: boolean;
	/** Seconds that all words of a match must fall within. */
	within: number;
	/** Names whose lines and messages are searched, separated by commas. */
	from: string;
	/** The results are hidden while the text stays. */
	aside: boolean;
};

/** Where the user left a document. */
export type Left = {
	/** The main column's scroll offset while the transcript or home shows. */
	scroll?: number;
	/** The same offset while search results show. */
	results?: number;
	/** The playhead, seconds. */
	time?: number;
	/** The timeline's view, seconds. */
	zoom?: { start: number; span: number };
};

export type Entry = { doc: Doc | null; search: SearchState; left: Left };

/** What the history needs of the page: its session storage and kept choices. */
export interface NavHost {
	session: Pick<Storage, 'getItem' | 'setItem' | 'removeItem'> | null;
	kept: { get(key: string): string | null; set(key: string, value: string): void };
}

const LIMIT = 100;
const SESSION_KEY = 'wrenquill.nav';
const SOURCES_KEY = 'wrenquill.searchSources';
const WITHIN = 20;

export function keyOf(doc: Doc | null): string {
	return doc ? docKey(doc) : 'none';
}

/** The results are on screen. */
export function searching(search: SearchState): boolean {
	return (search.query.trim() !== '' || search.from.trim() !== '') && !search.aside;
}

export function searchText(search: SearchState): string {
	const query = search.query.trim();
	return query || `from ${search.from.trim()}`;
}

/** Filter changes alone (scope, sources, within) make no new entry. */
export function sameSearch(a: SearchState, b: SearchState): boolean {
	if (searching(a) !== searching(b)) return false;
	return !searching(a) || searchText(a) === searchText(b);
}

export function sameEntry(a: Entry, b: Entry): boolean {
	return keyOf(a.doc) === keyOf(b.doc) && sameSearch(a.search, b.search);
}

/** Both sources are on unless the kept choice turns exactly one off. */
export function readSources(text: string | null): { audio: boolean; chat: boolean } {
	try {
		const kept = JSON.parse(text ?? '');
		const sources = { audio: kept?.audio !== false, chat: kept?.chat !== false };
		return sources.audio || sources.chat ? sources : { audio: true, chat: true };
	} catch {
		return { audio: true, chat: true };
	}
}

function pushLimited(list: Entry[], entry: Entry): Entry[] {
	const next = [...list, entry];
	return next.length > LIMIT ? next.slice(next.length - LIMIT) : next;
}

export class NavHistory {
	back = $state<Entry[]>([]);
	forward = $state<Entry[]>([]);
	#host: NavHost;
	#doc: Doc | null = null;
	#search: SearchState | null = null;
	#restoring = false;
	#lefts = new Map<string, Left>();
	#bringing: { key: string; left: Left } | null = null;
	#onRestore: (entry: Entry) => void = () => {};

	constructor(host: NavHost) {
		this.#host = host;
	}

	/** The current search state; at first the start state, with the sources
	 * read from the kept choice (loaded before the page renders). */
	get search(): SearchState {
		if (!this.#search) {
			this.#search = { query: '', all: false, ...readSources(this.#host.kept.get(SOURCES_KEY)), within: WITHIN, from: '', aside: false };
		}
		return this.#search;
	}

	get doc(): Doc | null {
		return this.#doc;
	}

	attach(onRestore: (entry: Entry) => void) {
		this.#onRestore = onRestore;
	}

	note(doc: Doc | null, fields: Left) {
		const key = keyOf(doc);
		this.#lefts.set(key, { ...this.#lefts.get(key), ...fields });
	}

	lastSeen(doc: Doc | null): Left | null {
		return this.#lefts.get(keyOf(doc)) ?? null;
	}

	/** The left record of the entry being brought back, when it is for this document. */
	bringBack(doc: Doc | null): Left | null {
		return this.#bringing?.key === keyOf(doc) ? this.#bringing.left : null;
	}

	/** The page now shows this document with this search state. */
	arrived(doc: Doc | null, search: SearchState) {
		const previous = this.search;
		if (this.#restoring) {
			this.#restoring = false;
			this.#doc = doc;
		} else if (keyOf(doc) !== keyOf(this.#doc) || searching(search) !== searching(previous)) {
			this.#bringing = null;
			this.back = pushLimited(this.back, this.#here());
			this.forward = [];
			this.#doc = doc;
		}
		// Typing more words into a shown search updates the current entry.
		this.#search = { ...search };
		if (search.audio !== previous.audio || search.chat !== previous.chat) {
			this.#host.kept.set(SOURCES_KEY, JSON.stringify({ audio: search.audio, chat: search.chat }));
		}
	}

	goBack() {
		const entry = this.back.at(-1);
		if (!entry) return;
		this.back = this.back.slice(0, -1);
		this.forward = pushLimited(this.forward, this.#here());
		this.#restoreEntry(entry);
	}

	goForward() {
		const entry = this.forward.at(-1);
		if (!entry) return;
		this.forward = this.forward.slice(0, -1);
		this.back = pushLimited(this.back, this.#here());
		this.#restoreEntry(entry);
	}

	/** A deleted document leaves the history; a search over all VODs made
	 * while it was open stays, with no document. */
	forget(doc: Doc) {
		const key = keyOf(doc);
		if (keyOf(this.#doc) === key) this.#doc = null;
		const rewrite = (list: Entry[]) => {
			const out: Entry[] = [];
			for (const entry of list) {
				let kept: Entry | null = entry;
				if (keyOf(entry.doc) === key) kept = searching(entry.search) && entry.search.all ? { ...entry, doc: null } : null;
				if (kept && !(out.length && sameEntry(out[out.length - 1], kept))) out.push(kept);
			}
			const here = this.#here();
			while (out.length && sameEntry(out[out.length - 1], here)) out.pop();
			return out;
		};
		this.back = rewrite(this.back);
		this.forward = rewrite(this.forward);
	}

	/** Saves the history for a reload of the page. */
	keep() {
		try {
			const saved = { here: this.#here(), back: $state.snapshot(this.back), forward: $state.snapshot(this.forward) };
			this.#host.session?.setItem(SESSION_KEY, JSON.stringify(saved));
		} catch {
			// No session storage: the next load starts at home.
		}
	}

	/** Brings back a saved history, once, unless the user went somewhere
	 * while the page started: the rows show before the start is over, and a
	 * VOD opened from them then must not be taken back to the saved place. */
	restore(): boolean {
		let saved: { here?: Entry; back?: Entry[]; forward?: Entry[] };
		try {
			const text = this.#host.session?.getItem(SESSION_KEY) ?? null;
			this.#host.session?.removeItem(SESSION_KEY);
			saved = JSON.parse(text ?? '');
		} catch {
			return false;
		}
		if (!saved?.here || this.#doc !== null || searching(this.search)) return false;
		this.back = Array.isArray(saved.back) ? saved.back.slice(-LIMIT) : [];
		this.forward = Array.isArray(saved.forward) ? saved.forward.slice(-LIMIT) : [];
		this.#restoreEntry(saved.here);
		return true;
	}

	#here(): Entry {
		return { doc: this.#doc, search: { ...this.search }, left: { ...this.lastSeen(this.#doc) } };
	}

	#restoreEntry(entry: Entry) {
		this.#bringing = { key: keyOf(entry.doc), left: entry.left ?? {} };
		this.#restoring = !sameEntry(entry, this.#here());
		this.#onRestore(entry);
	}
}

/** "Back to “Title”", "Forward to the library", or just "Back" / "Forward"
 * with nothing that way; followed by the action's key hint. */
export function navTitle(
	direction: 'Back' | 'Forward',
	entry: Entry | undefined,
	titleOf: (doc: Doc) => string | null | undefined,
	keyHint: string,
): string {
	if (!entry) return direction;
	const where = (() => {
		if (!entry.doc) return 'the library';
		const title = titleOf(entry.doc);
		if (title) return `“${title}”`;
		return entry.doc.kind === 'edit' ? 'the edit' : 'the VOD';
	})();
	return `${direction} to ${where}${keyHint}`;
}
