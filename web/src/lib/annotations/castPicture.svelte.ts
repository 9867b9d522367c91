// The pictures of the cast: where a member's picture comes from, and what
// came of each picture asked for in this page. The long lists that draw the
// same few people over and over (the chapters and highlights pane) show a
// loaded picture at once and don't ask again for one that failed, until a
// disc elsewhere (a card, the cast list) gets it.
import { SvelteMap } from 'svelte/reactivity';
import { annotationsStore } from './annotationsStore.svelte';
import { avatarUrl, isTts, type CastMember } from './cast';

export type PictureOutcome = 'loaded' | 'failed';

const outcomes = new SvelteMap<string, PictureOutcome>();

/** The member's picture, or null: none for a text-to-speech voice, a
 * YouTube account, or while pictures are off or their host unknown. */
export function castPicture(member: CastMember | null | undefined): string | null {
	const account = member?.account;
	if (!account || isTts(member) || account.platform === 'youtube') return null;
	const base = annotationsStore.avatarBase();
	return base ? avatarUrl(base, account) : null;
}

export function pictureOutcome(picture: string | null): PictureOutcome | null {
	return picture === null ? null : (outcomes.get(picture) ?? null);
}

export function notePicture(picture: string | null, outcome: PictureOutcome) {
	if (picture !== null && outcomes.get(picture) !== outcome) outcomes.set(picture, outcome);
}
