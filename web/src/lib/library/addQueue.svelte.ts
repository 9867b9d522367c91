// Adding to the library: pasted links, chosen files and dropped entries go
// in one at a time, in the order given, each a pending row that can be
// cancelled; the errors of overlapping batches show together once all ran,
// and the first VOD a batch adds is opened.
import type { VodRecord } from '$contract/page_types';
import { shortLink } from '$lib/text/text';

export type AddBackEnd = {
	addVod: (url: string, ticket: number) => Promise<{ vod: VodRecord }>;
	addFiles: (paths: string[]) => Promise<{ vods: VodRecord[]; errors: string[] }>;
	cancelAdd: (ticket: number) => Promise<unknown>;
};
export type PendingAdd = { key: number; label: string; started: boolean };

const LINK = /https?:\/\/\S+/i;

export type SortedEntries = { links: string[]; files: string[]; errors: string[] };

/** Entries split into links, files and the errors of entries that are neither. */
export function sortEntries(entries: string[], filesAllowed: boolean): SortedEntries {
	const links: string[] = [];
	const files: string[] = [];
	const errors: string[] = [];
	for (const raw of entries) {
		const entry = raw.trim();
		if (!entry) continue;
		const link = entry.match(LINK);
		if (link) links.push(link[0]);
		else if (filesAllowed) files.push(entry);
		else errors.push(`“${entry.length > 80 ? `${entry.slice(0, 80)}…` : entry}” isn't a link.`);
	}
	return { links, files, errors };
}

export class AddQueue {
	pending = $state<PendingAdd[]>([]);
	adding = $state(false);
	error = $state<string | null>(null);
	#ticket = Math.floor(Math.random() * 2 ** 40);
	#cancelled = new Set<number>();
	#chain: Promise<void> = Promise.resolve();
	#batches = 0;
	#collected: string[] = [];

	constructor(
		private readonly backEnd: AddBackEnd,
		private readonly open: (vodId: number) => void,
	) {}

	#row(label: string): number {
		const key = ++this.#ticket;
		this.pending = [{ key, label: shortLink(label), started: false }, ...this.pending];
		return key;
	}

	#drop(key: number) {
		this.pending = this.pending.filter((row) => row.key !== key);
	}

	#start(key: number) {
		this.pending = this.pending.map((row) => (row.key === key ? { ...row, started: true } : row));
	}

	#batch(errors: string[], body: () => Promise<void>): Promise<void> {
		if (this.#batches === 0) this.#collected = [];
		this.#collected.push(...errors);
		this.#batches++;
		this.adding = true;
		this.error = null;
		const run = this.#chain.then(body).finally(() => {
			if (--this.#batches === 0) {
				this.adding = false;
				this.error = this.#collected.length ? this.#collected.join('\n') : null;
			}
		});
		this.#chain = run.catch(() => undefined);
		return run;
	}

	async #addLink(url: string, key: number): Promise<number | null> {
		if (this.#cancelled.has(key)) {
			this.#drop(key);
			return null;
		}
		this.#start(key);
		try {
			return (await this.backEnd.addVod(url, key)).vod.id;
		} catch (failure) {
			if (!this.#cancelled.has(key)) this.#collected.push(String(failure));
			return null;
		} finally {
			this.#drop(key);
		}
	}

	/** A pasted link; true when a VOD came back. */
	async link(text: string): Promise<boolean> {
		const key = this.#row(text);
		let id: number | null = null;
		await this.#batch([], async () => {
			id = await this.#addLink(text, key);
		});
		if (id !== null) this.open(id);
		return id !== null;
	}

	/** Dropped or chosen entries: links, and files when allowed. */
	items(entries: string[], filesAllowed: boolean): Promise<void> {
		return this.sorted(sortEntries(entries, filesAllowed));
	}

	/** Entries already told apart, added as one batch: the links, then the
	 * files, so that one drop opens one VOD however its entries came. */
	sorted({ links, files, errors }: SortedEntries): Promise<void> {
		if (!links.length && !files.length && !errors.length) return Promise.resolve();
		const linkKeys = links.map((link) => this.#row(link));
		const fileKeys = files.map((file) => this.#row(file));
		let opened = false;
		const added = (id: number | null) => {
			if (id !== null && !opened) {
				opened = true;
				this.open(id);
			}
		};
		return this.#batch(errors, async () => {
			for (const [index, link] of links.entries()) added(await this.#addLink(link, linkKeys[index]));
			for (const [index, file] of files.entries()) {
				const key = fileKeys[index];
				if (this.#cancelled.has(key)) {
					this.#drop(key);
					continue;
				}
				this.#start(key);
				try {
					const answer = await this.backEnd.addFiles([file]);
					this.#collected.push(...answer.errors);
					added(answer.vods[0]?.id ?? null);
				} catch (failure) {
					this.#collected.push(String(failure));
				} finally {
					this.#drop(key);
				}
			}
		});
	}

	cancel(key: number) {
		this.#cancelled.add(key);
		this.#drop(key);
		void this.backEnd.cancelAdd(key).catch(() => undefined);
	}
}
