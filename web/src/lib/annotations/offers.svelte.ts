// When the page offers a VOD's Wrenquilling (annotations made elsewhere and
// kept on the file host), takes it without asking, or tells the user there
// is none: after a VOD is added, from the row's gift button, and from the
// row menu's checks. One offer is shown at a time; the dialog reads it here.
import { SvelteSet } from 'svelte/reactivity';
import type { AnnotationsOffer, Settings, Stretch, VodRecord } from '$contract/page_types';
import { api } from '$lib/ipc/api';
import { settingsStore } from '$lib/settings/settings.svelte';
import { toastStore } from '$lib/toast/toastStore.svelte';

export type ShownOffer = {
	vod: VodRecord;
	offer: AnnotationsOffer;
	/** It came right after the VOD was added. */
	afterAdd: boolean;
	/** Why the file host wasn't asked again just now, or null. */
	unasked: string | null;
};

export type UseChoice = 'never' | 'always' | 'ask';
type Check = { asked: boolean; can_have: boolean; offer: AnnotationsOffer };
type LibraryCheck = { asked: boolean; found: number[]; newer: number[] };

export interface OfferHost {
	annotationsOffer(vodId: number): Promise<AnnotationsOffer>;
	fetchAnnotations(vodId: number): Promise<unknown>;
	/** Stops the VOD's transcription work and waits until none is left; the
	 * add queues a VOD's transcription, which an import won't replace. */
	stopTranscribing(vodId: number): Promise<void>;
	checkAnnotations(vodId: number): Promise<Check>;
	checkLibrary(): Promise<LibraryCheck>;
	/** The settings once loaded. */
	settings(): Promise<Settings | null>;
	setUse(choice: UseChoice): Promise<void>;
	show(message: string): void;
	error(message: string): void;
}

export const PRIVACY_NOTE = "Wrenquill didn't ask the file host again: that's turned off in Settings › Privacy.";
export const UNREACHABLE_NOTE = "Wrenquill couldn't reach the file host just now.";
const TURNED_OFF = 'Wrenquilling is turned off in Settings › Privacy.';

const failureText = (failure: unknown) => (failure instanceof Error ? failure.message : String(failure));

/** "a newer Wrenquilling for 1 VOD", "Wrenquillings for 3 VODs"; empty for none. */
function foundPhrase(count: number, newer: boolean): string {
	const word = newer ? 'newer ' : '';
	if (count === 1) return `a ${word}Wrenquilling for 1 VOD`;
	return count > 1 ? `${word}Wrenquillings for ${count} VODs` : '';
}

/** What the library check found, as a toast's words. */
export function libraryCheckText(found: number, newer: number): string {
	const phrases = [foundPhrase(found, false), foundPhrase(newer, true)].filter((phrase) => phrase !== '');
	return phrases.length
		? `Found ${phrases.join(' and ')}: use the gift button in the library.`
		: 'No new Wrenquillings for the VODs in your library.';
}

export class OfferStore {
	shown = $state.raw<ShownOffer | null>(null);
	asking = $state(false);
	error = $state<string | null>(null);
	readonly checking = new SvelteSet<number>();
	// The VODs whose Wrenquilling "Use" is getting; a dialog closed meanwhile
	// leaves its fetch running.
	readonly #fetching = new SvelteSet<number>();
	#using = new Set<number>();
	#host: OfferHost;

	constructor(host: OfferHost) {
		this.#host = host;
	}

	/** Shows the VOD's offer when the back end has one and none is shown;
	 * right after an add the user's choice may take or skip it instead. */
	async offer(vod: VodRecord, afterAdd = false, unasked: string | null = null): Promise<void> {
		if (afterAdd) {
			const choice = ((await this.#host.settings())?.use_wrenquilling as UseChoice | undefined) ?? 'ask';
			if (choice === 'never') return;
			if (choice === 'always') {
				await this.#useWithoutAsking(vod);
				return;
			}
		}
		if (this.shown) return;
		let answer: AnnotationsOffer;
		try {
			answer = await this.#host.annotationsOffer(vod.id);
		} catch {
			return;
		}
		if (answer.available === 'available' && !this.shown) {
			this.error = null;
			this.shown = { vod, offer: answer, afterAdd, unasked };
		}
	}

	/** The row's gift button. */
	async gift(vod: VodRecord): Promise<void> {
		if (this.shown || this.asking) return;
		this.asking = true;
		try {
			let check: Check;
			try {
				check = await this.#host.checkAnnotations(vod.id);
			} catch {
				await this.offer(vod, false, UNREACHABLE_NOTE);
				return;
			}
			if (this.shown) return;
			if (!check.asked) await this.offer(vod, false, PRIVACY_NOTE);
			else if (check.offer.available === 'available') {
				this.error = null;
				this.shown = { vod, offer: check.offer, afterAdd: false, unasked: null };
			} else this.#host.show("There's no Wrenquilling for this VOD any more.");
		} finally {
			this.asking = false;
		}
	}

	/** The row menu's "Check for a Wrenquilling". */
	async check(vod: VodRecord): Promise<void> {
		if (this.checking.has(vod.id)) return;
		this.checking.add(vod.id);
		try {
			const check = await this.#host.checkAnnotations(vod.id);
			if (!check.can_have) this.#host.show('Wrenquilling is only for Twitch, YouTube and Kick VODs.');
			else if (!check.asked) this.#host.show(TURNED_OFF);
			else if (check.offer.available === 'available') await this.offer(vod);
			else this.#host.show("There's no Wrenquilling for this VOD yet.");
		} catch (failure) {
			this.#host.error(failureText(failure));
		} finally {
			this.checking.delete(vod.id);
		}
	}

	/** The row menu's "Check all VODs for Wrenquillings". */
	async checkLibrary(): Promise<void> {
		let check: LibraryCheck;
		try {
			check = await this.#host.checkLibrary();
		} catch {
			this.#host.error(UNREACHABLE_NOTE);
			return;
		}
		if (!check.asked) this.#host.show(TURNED_OFF);
		else this.#host.show(libraryCheckText(check.found.length, check.newer.length));
	}

	/** The shown offer's Wrenquilling is on its way, from this dialog or
	 * from one closed before it was in. */
	get busy(): boolean {
		return this.shown !== null && this.#fetching.has(this.shown.vod.id);
	}

	/** The dialog's accept; "don't ask again" after an add means always. */
	async use(stopAsking = false): Promise<void> {
		const shown = this.shown;
		if (!shown || this.busy) return;
		const id = shown.vod.id;
		if (stopAsking && shown.afterAdd) void this.#host.setUse('always');
		this.#fetching.add(id);
		this.error = null;
		// The VOD's dialog may have been closed and opened again meanwhile.
		const stillShown = () => this.shown?.vod.id === id;
		try {
			if (shown.afterAdd) await this.#host.stopTranscribing(id);
			await this.#host.fetchAnnotations(id);
			if (stillShown()) this.shown = null;
			this.#host.show(`“${shown.vod.title}” has its Wrenquilling now.`);
		} catch (failure) {
			if (stillShown()) this.error = failureText(failure);
			else this.#host.error(failureText(failure));
		} finally {
			this.#fetching.delete(id);
		}
	}

	/** The dialog's decline; "don't ask again" after an add means never. */
	close(stopAsking = false) {
		if (stopAsking && this.shown?.afterAdd) void this.#host.setUse('never');
		this.shown = null;
		this.error = null;
	}

	/** A VOD went: its offer goes with it. */
	forget(vodId: number) {
		if (this.shown?.vod.id === vodId) this.close();
	}

	async #useWithoutAsking(vod: VodRecord): Promise<void> {
		if (this.#using.has(vod.id)) return;
		this.#using.add(vod.id);
		try {
			const answer = await this.#host.annotationsOffer(vod.id);
			if (answer.available !== 'available' || answer.up_to_date) return;
			await this.#host.stopTranscribing(vod.id);
			await this.#host.fetchAnnotations(vod.id);
			this.#host.show(`Found a Wrenquilling for “${vod.title}”, and used it.`);
		} catch (failure) {
			this.#host.error(`Couldn't use the Wrenquilling for “${vod.title}”. ${failureText(failure)}`);
		} finally {
			this.#using.delete(vod.id);
		}
	}
}

export const offerStore = new OfferStore({
	annotationsOffer: (vodId) => api.annotationsOffer(vodId),
	fetchAnnotations: (vodId) => api.fetchAnnotations(vodId),
	stopTranscribing: async (vodId) => {
		const open = async () => ((await api.transcriptStretches(vodId)) as Stretch[]).some((stretch) => stretch.status !== 'done');
		if (!(await open())) return;
		await api.cancelVod(vodId);
		// A running worker stops on its own time; the fetch says so if it hasn't.
		for (let waited = 0; waited < 20_000 && (await open()); waited += 200) await new Promise((resolve) => setTimeout(resolve, 200));
	},
	checkAnnotations: (vodId) => api.checkAnnotations(vodId),
	checkLibrary: () => api.checkLibraryAnnotations(),
	settings: async () => {
		await settingsStore.load();
		return settingsStore.value;
	},
	setUse: (choice) => settingsStore.update({ use_wrenquilling: choice }),
	show: (message) => toastStore.show(message),
	error: (message) => toastStore.error(message),
});
