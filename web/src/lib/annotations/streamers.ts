// Streamer cards and the streamer index from the file host, checked field by
// field before the page uses them (their texts are only ever shown as text,
// their links are https only), the cache that fetches each once, and what a
// card shows: its model and the link to the member's own stream at the
// moment the card is about.
import type { Account, VodRecord } from '$contract/page_types';
import { clockText, twitchTime } from '$lib/text/text';
import { isTts, shortAddress, SITES, type CastMember, type Link, type Pov } from './cast';

export type Social = { url: string; label: string | null };
export type Character = { name: string; wiki: string | null };
export type CardContext = { title: string; characters: Character[] };
export type StreamerCardFile = {
	id: string;
	name: string | null;
	avatar: Account | null;
	channels: Account[];
	aliases: string[];
	socials: Social[];
	contexts: Map<string, CardContext>;
};

const LIST_LIMIT = 50;
const STREAMER_ID = /^[a-z0-9][a-z0-9_-]{0,63}$/;
const KNOWN_CONTEXTS: Record<string, string> = { nopixel: 'NoPixel' };

type Json = Record<string, unknown>;
const isObject = (value: unknown): value is Json => typeof value === 'object' && value !== null && !Array.isArray(value);

/** A streamer id, trimmed, or null. */
export function streamerId(value: unknown): string | null {
	if (typeof value !== 'string') return null;
	const id = value.trim();
	return STREAMER_ID.test(id) ? id : null;
}

/** A text of 1 to 200 UTF-16 units once trimmed, or null. */
export function shortText(value: unknown): string | null {
	if (typeof value !== 'string') return null;
	const text = value.trim();
	return text.length >= 1 && text.length <= 200 ? text : null;
}

/** An https address with a host, in its normal form, or null. */
export function httpsUrl(value: unknown): string | null {
	if (typeof value !== 'string') return null;
	try {
		const url = new URL(value.trim());
		return url.protocol === 'https:' && url.hostname !== '' ? url.href : null;
	} catch {
		return null;
	}
}

export function cardAccount(value: unknown): Account | null {
	if (!isObject(value) || typeof value.platform !== 'string' || typeof value.login !== 'string') return null;
	const platform = value.platform.trim().toLowerCase();
	const login = value.login.trim();
	if (platform !== 'twitch' && platform !== 'kick' && platform !== 'youtube') return null;
	const shape = platform === 'youtube' ? /^@?[A-Za-z0-9_.-]+$/ : /^[A-Za-z0-9_.-]+$/;
	if (!shape.test(login) || /^@?\.+$/.test(login)) return null;
	return { platform, login };
}

export const accountKey = (account: Account) => `${account.platform}/${account.login.toLowerCase()}`;

const firstOf = (value: unknown): unknown[] => (Array.isArray(value) ? value.slice(0, LIST_LIMIT) : []);

function contextsOf(value: unknown): Map<string, CardContext> {
	const contexts = new Map<string, CardContext>();
	if (!isObject(value)) return contexts;
	for (const [key, entry] of Object.entries(value).slice(0, LIST_LIMIT)) {
		const id = streamerId(key);
		if (!id || !isObject(entry)) continue;
		const characters: Character[] = [];
		for (const character of firstOf(entry.characters)) {
			const name = isObject(character) ? shortText(character.name) : null;
			if (name) characters.push({ name, wiki: httpsUrl((character as Json).wiki) });
		}
		if (!characters.length) continue;
		contexts.set(id, { title: shortText(entry.title) ?? KNOWN_CONTEXTS[id] ?? id, characters });
	}
	return contexts;
}

/** The card file as the host answered it, checked; null unless it is a
 * card of version 1 for the id asked for. */
export function checkCard(value: unknown, asked: string): StreamerCardFile | null {
	if (!isObject(value) || value.format !== 'wrenquill-streamer' || value.version !== 1) return null;
	const id = streamerId(value.id);
	if (!id || id !== asked.trim()) return null;
	const channels: Account[] = [];
	for (const entry of firstOf(value.channels)) {
		const account = cardAccount(entry);
		if (account && !channels.some((each) => accountKey(each) === accountKey(account))) channels.push(account);
	}
	const aliases: string[] = [];
	for (const entry of firstOf(value.aliases)) {
		const alias = shortText(entry);
		if (alias && !aliases.includes(alias)) aliases.push(alias);
	}
	const socials: Social[] = [];
	for (const entry of firstOf(value.socials)) {
		const url = isObject(entry) ? httpsUrl(entry.url) : null;
		if (url) socials.push({ url, label: shortText((entry as Json).label) });
	}
	return {
		id,
		name: shortText(value.name),
		avatar: cardAccount(value.avatar),
		channels,
		aliases,
		socials,
		contexts: contextsOf(value.contexts),
	};
}

export type StreamerIndex = { accounts: Json };

export function checkIndex(value: unknown): StreamerIndex | null {
	if (!isObject(value) || value.format !== 'wrenquill-streamers' || value.version !== 1 || !isObject(value.accounts))
		return null;
	return { accounts: value.accounts };
}

export function indexLookup(index: StreamerIndex | null, account: Account | null | undefined): string | null {
	if (!index || !account) return null;
	const key = accountKey(account);
	return Object.hasOwn(index.accounts, key) ? streamerId(index.accounts[key]) : null;
}

/** Fetches each card and the index once; a failed fetch is asked again
 * next time, an answer that fails its checks stays null. */
export class StreamerStore {
	#cards = new Map<string, Promise<StreamerCardFile | null>>();
	#index: Promise<StreamerIndex | null> | null = null;
	#fetchCard: (id: string) => Promise<unknown>;
	#fetchIndex: () => Promise<unknown>;

	constructor(fetchCard: (id: string) => Promise<unknown>, fetchIndex: () => Promise<unknown>) {
		this.#fetchCard = fetchCard;
		this.#fetchIndex = fetchIndex;
	}

	card(id: string): Promise<StreamerCardFile | null> {
		let kept = this.#cards.get(id);
		if (!kept) {
			kept = this.#fetchCard(id).then(
				(answer) => checkCard(answer, id),
				() => {
					this.#cards.delete(id);
					return null;
				},
			);
			this.#cards.set(id, kept);
		}
		return kept;
	}

	index(): Promise<StreamerIndex | null> {
		if (!this.#index) {
			const kept: Promise<StreamerIndex | null> = this.#fetchIndex().then(checkIndex, () => {
				if (this.#index === kept) this.#index = null;
				return null;
			});
			this.#index = kept;
		}
		return this.#index;
	}

	async #idOf(member: CastMember, account: Account | null | undefined): Promise<string | null> {
		return streamerId(member.streamer) ?? (account ? indexLookup(await this.index(), account) : null);
	}

	async of(member: CastMember, account: Account | null | undefined = member.account): Promise<StreamerCardFile | null> {
		const id = await this.#idOf(member, account);
		return id ? this.card(id) : null;
	}

	/** The card again from the host, with the index read anew. */
	async fresh(member: CastMember, account: Account | null | undefined = member.account): Promise<StreamerCardFile | null> {
		this.#index = null;
		const id = await this.#idOf(member, account);
		if (!id) return null;
		this.#cards.delete(id);
		return this.card(id);
	}
}

// ---- what a card shows ----

export type CardModel = {
	name: string;
	channels: Account[];
	aliases: string[];
	picture: Account | null;
	socials: Link[];
	sections: { id: string; title: string; characters: Character[] }[];
};

export function cardModel(
	subject: { member: CastMember; name: string; account?: Account | null },
	card: StreamerCardFile | null,
	contexts: readonly string[],
): CardModel {
	const name = card?.name ?? subject.name;
	const own = subject.member.account ?? subject.account ?? null;
	const channels = [...(card?.channels ?? [])];
	if (own && !channels.some((each) => accountKey(each) === accountKey(own))) channels.push(own);
	const aliases = (card?.aliases.length ? card.aliases : (subject.member.aliases ?? [])).filter(
		(alias) => alias.trim() !== '' && alias.trim().toLowerCase() !== name.trim().toLowerCase(),
	);
	const picture =
		card?.avatar ?? [own, ...channels].find((account) => account && account.platform !== 'youtube') ?? own ?? channels[0] ?? null;
	const sections: CardModel['sections'] = [];
	if (card)
		for (const id of new Set(contexts)) {
			const context = card.contexts.get(id);
			if (context) sections.push({ id, ...context });
		}
	return {
		name,
		channels,
		aliases,
		picture,
		socials: (card?.socials ?? []).map((social) => ({ label: social.label ?? shortAddress(social.url, true), href: social.url })),
		sections,
	};
}

export type PovLink = { href: string; title: string; offset: number; library: VodRecord | null };

const twitchVideoId = (id: string) => id.replace(/^v(?=\d)/, '');
const sameVideo = (platform: string, a: string, b: string) =>
	platform === 'twitch' ? twitchVideoId(a) === twitchVideoId(b) : a === b;

/** The card's links in order: its channels, the subject's page, its
 * socials; a link to an address already listed is left out (a card may
 * list its channel again among its socials), addresses compared without
 * case and a trailing "/". */
export function cardLinks(channels: Link[], page: Link | null, socials: Link[]): Link[] {
	const seen = new Set<string>();
	const same = (href: string) => href.trim().toLowerCase().replace(/\/+$/, '');
	return [...channels, ...(page ? [page] : []), ...socials].filter((link) => {
		const key = same(link.href);
		if (seen.has(key)) return false;
		seen.add(key);
		return true;
	});
}

/** The member's own stream at `moment` seconds into the VOD, when one of the
 * VOD's points of view covers it; the latest starting one wins. */
export function povLink(
	member: CastMember,
	vod: Pick<VodRecord, 'started_at'> | null,
	moment: number | null,
	povs: readonly Pov[],
	library: readonly VodRecord[] | null,
): PovLink | null {
	const account = member.account;
	if (!account || isTts(member) || !vod?.started_at || moment === null || !Number.isFinite(moment)) return null;
	const start = Date.parse(vod.started_at) / 1000;
	if (!Number.isFinite(start)) return null;
	const time = start + moment;
	let best: { pov: Pov; start: number } | null = null;
	for (const pov of povs) {
		const povStart = Date.parse(pov.start) / 1000;
		if (!Number.isFinite(povStart)) continue;
		if (pov.account.platform !== account.platform) continue;
		if (pov.account.login.trim().toLowerCase() !== account.login.trim().toLowerCase()) continue;
		if (povStart <= time && time <= povStart + pov.duration && (!best || povStart > best.start)) best = { pov, start: povStart };
	}
	if (!best) return null;
	const { pov } = best;
	const offset = Math.min(Math.max(time - best.start, 0), pov.duration);
	const whole = Math.floor(offset);
	const id = encodeURIComponent(pov.video.platform === 'twitch' ? twitchVideoId(pov.video.id) : pov.video.id);
	let href: string;
	let site: string;
	if (pov.video.platform === 'twitch') {
		href = `${SITES.twitch}/videos/${id}?t=${twitchTime(whole)}`;
		site = 'twitch.tv';
	} else if (pov.video.platform === 'kick') {
		href = `${SITES.kick}/${encodeURIComponent(pov.account.login.trim().toLowerCase())}/videos/${id}`;
		site = 'kick.com, from its start';
	} else {
		href = `${SITES.youtube}/watch?v=${id}&t=${whole}s`;
		site = 'youtube.com';
	}
	const held =
		library?.find((each) => each.platform === pov.video.platform && sameVideo(each.platform, each.platform_id, pov.video.id)) ?? null;
	return { href, title: `${pov.player}'s stream at ${clockText(offset)} · ${held ? 'in your library' : site}`, offset, library: held };
}
