// The people of a VOD's imported annotations and the channels they stream
// on: names, colours and matching of cast members, the addresses of
// channels and pictures, and the labels of activity stretches and highlight
// categories. Pure functions; the pane, the streamer card, the timeline,
// the transcript and the library rows share them.
import type { Account, VodAnnotations, VodRecord } from '$contract/page_types';

export type CastMember = VodAnnotations['cast'][number];
export type Activity = VodAnnotations['activity'][number];
export type Pov = VodAnnotations['povs'][number];
export type Link = { label: string; href: string };

export const CAST_PALETTE = ['#2f7de1', '#d9534f', '#1f9d6b', '#c27c0e', '#8a5cd6', '#0e9aa7', '#c2408a', '#6b8e23'];

export const SITES = {
	twitch: 'https://www.twitch.tv',
	kick: 'https://kick.com',
	youtube: 'https://www.youtube.com',
} as const;

const fold = (text: string | null | undefined) => (text ?? '').trim().toLowerCase();

export const namesEqual = (a: string | null | undefined, b: string | null | undefined) => fold(a) === fold(b);

export function castDisplayName(member: Pick<CastMember, 'name' | 'player'>): string {
	const player = (member.player ?? '').trim();
	return player && !namesEqual(player, member.name) ? `${member.name} (${player})` : member.name;
}

export function castLabel(member: CastMember | null | undefined, fallback: string): string {
	return member ? castDisplayName(member) : fallback;
}

/** The first member named `name`, by name or alias, ignoring case; -1 for none. */
export function castIndex(cast: readonly CastMember[] | null | undefined, name: string | null | undefined): number {
	const wanted = fold(name);
	if (!wanted || !cast) return -1;
	return cast.findIndex(
		(member) => member.name.toLowerCase() === wanted || (member.aliases ?? []).some((alias) => alias.toLowerCase() === wanted),
	);
}

export function castColor(cast: readonly CastMember[] | null | undefined, name: string | null | undefined): string | null {
	const at = castIndex(cast, name);
	return at < 0 ? null : CAST_PALETTE[at % CAST_PALETTE.length];
}

export const isTts = (member: Pick<CastMember, 'role'> | null | undefined) => fold(member?.role) === 'tts';

const capitalised = (text: string) => text.charAt(0).toUpperCase() + text.slice(1);

export function roleLabel(role: string): string {
	return fold(role) === 'tts' ? 'TTS' : capitalised(role);
}

/** "Streamer · also Tee, T" */
export function castRoleLine(member: CastMember): string {
	const aliases = (member.aliases ?? []).filter(
		(alias) => alias.trim() !== '' && !namesEqual(alias, member.name) && !namesEqual(alias, member.player),
	);
	return [roleLabel(member.role), aliases.length ? `also ${aliases.join(', ')}` : '']
		.filter((part) => part !== '')
		.join(' · ');
}

export function initialOf(name: string | null | undefined): string {
	const first = [...(name ?? '').trim()][0];
	return first ? first.toLocaleUpperCase() : '?';
}

// ---- channels ----

const TWITCH_LOGIN = /^[a-z0-9_]{1,25}$/;
const KICK_CHANNEL = /^[A-Za-z0-9_-]+$/;
const HANDLE = /^@[\p{L}\p{M}\p{N}._·-]{1,100}$/u;
const CHANNEL_ID = /^UC[A-Za-z0-9_-]{22}$/;

/** The address when it is https with a host that has a dot, and no user,
 * password or port. */
export function plainHttps(text: string | null | undefined): URL | null {
	if (!text) return null;
	let url: URL;
	try {
		url = new URL(text);
	} catch {
		return null;
	}
	if (url.protocol !== 'https:' || url.username || url.password || url.port || !url.hostname.includes('.')) return null;
	return url;
}

const bareHost = (host: string) => host.replace(/^(www\.|m\.)/, '');

function decoded(segment: string): string | null {
	try {
		return decodeURIComponent(segment);
	} catch {
		return null;
	}
}

type ChannelFacts = Pick<VodRecord, 'platform' | 'channel' | 'channel_login' | 'channel_url' | 'url'>;

/** The VOD's own channel as an account on its site, or null. */
export function channelAccount(vod: ChannelFacts): Account | null {
	switch (vod.platform) {
		case 'twitch': {
			const login = fold((vod.channel_login ?? '').trim() || vod.channel);
			return TWITCH_LOGIN.test(login) ? { platform: 'twitch', login } : null;
		}
		case 'kick': {
			const url = plainHttps(vod.url);
			if (!url || (url.hostname !== 'kick.com' && url.hostname !== 'www.kick.com')) return null;
			const [channel, videos, video] = url.pathname.split('/').slice(1);
			return channel && KICK_CHANNEL.test(channel) && videos === 'videos' && video
				? { platform: 'kick', login: channel.toLowerCase() }
				: null;
		}
		case 'youtube': {
			const login = (vod.channel_login ?? '').trim();
			if (HANDLE.test(login) || CHANNEL_ID.test(login)) return { platform: 'youtube', login };
			const url = plainHttps(vod.channel_url);
			if (!url || bareHost(url.hostname) !== 'youtube.com') return null;
			const segments = url.pathname.replace(/\/+$/, '').split('/').slice(1);
			if (segments.length === 1) {
				const handle = decoded(segments[0]);
				return handle && HANDLE.test(handle) ? { platform: 'youtube', login: handle } : null;
			}
			if (segments.length === 2 && segments[0] === 'channel' && CHANNEL_ID.test(segments[1]))
				return { platform: 'youtube', login: segments[1] };
			return null;
		}
		default:
			return null;
	}
}

/** The login as a path segment; a leading "@" stays as it is. */
function loginSegment(login: string): string {
	return login.startsWith('@') ? `@${encodeURIComponent(login.slice(1))}` : encodeURIComponent(login);
}

export function channelUrl(account: Account): string {
	const segment = loginSegment(account.login);
	switch (account.platform) {
		case 'twitch':
			return `${SITES.twitch}/${segment}`;
		case 'kick':
			return `${SITES.kick}/${segment}`;
		default:
			return account.login.startsWith('@') ? `${SITES.youtube}/${segment}` : `${SITES.youtube}/channel/${segment}`;
	}
}

/** An address without "https://", a leading "www." and (with `slash`) a trailing "/". */
export function shortAddress(address: string, slash = false): string {
	const short = address.replace(/^https:\/\//, '').replace(/^www\./, '');
	return slash ? short.replace(/\/$/, '') : short;
}

export const channelLabel = (account: Account) => shortAddress(channelUrl(account));

export function avatarUrl(base: string, account: Account): string {
	return `${base.replace(/\/+$/, '')}/avatar/${encodeURIComponent(account.platform)}/${loginSegment(account.login)}`;
}

/** A link to the channel of a VOD that isn't on Twitch or Kick, or null. */
export function channelPage(vod: ChannelFacts): Link | null {
	if (vod.platform === 'twitch' || vod.platform === 'kick' || vod.platform === 'local') return null;
	if (vod.platform === 'youtube') {
		const account = channelAccount(vod);
		return account ? { label: channelLabel(account), href: channelUrl(account) } : null;
	}
	const channel = plainHttps(vod.channel_url);
	const video = plainHttps(vod.url);
	if (!channel || !video) return null;
	const host = bareHost(channel.hostname);
	const videoHost = bareHost(video.hostname);
	if (host !== videoHost && !host.endsWith(`.${videoHost}`)) return null;
	return { label: shortAddress(vod.channel_url!, true), href: vod.channel_url! };
}

/** The cast member behind a channel name or login: the first streamer among
 * those matching, else the first; TTS voices and members without an
 * account never match. */
export function streamerForChannel(
	cast: readonly CastMember[] | null | undefined,
	name: string | null | undefined,
	login: string | null | undefined,
): CastMember | null {
	const wanted = fold(name);
	const wantedLogin = fold(login);
	if (!wanted && !wantedLogin) return null;
	const matching = (cast ?? []).filter((member) => {
		if (!member.account || isTts(member)) return false;
		const ownLogin = fold(member.account.login);
		if (wanted && (fold(member.name) === wanted || fold(member.player) === wanted || ownLogin === wanted)) return true;
		return wantedLogin !== '' && ownLogin === wantedLogin;
	});
	return matching.find((member) => fold(member.role) === 'streamer') ?? matching[0] ?? null;
}

/** Who streams the VOD: a cast member when one matches its channel, else a
 * member made from the channel itself; null without a channel name. */
export function vodStreamer(vod: ChannelFacts, cast: readonly CastMember[] | null | undefined): CastMember | null {
	const channel = (vod.channel ?? '').trim();
	if (!channel) return null;
	const found = streamerForChannel(cast, channel, vod.channel_login);
	if (found) return found;
	const account = channelAccount(vod);
	const named = (cast ?? []).find((member) => !isTts(member) && (namesEqual(member.name, channel) || namesEqual(member.player, channel)));
	if (named) return account ? { ...named, account } : named;
	return { name: channel, aliases: [], role: 'streamer', ...(account ? { account } : {}) };
}

// ---- annotations on display ----

const ACTIVITY_COLORS: Record<string, string> = {
	game: '#2f7de1',
	'just chatting': '#1f9d6b',
	event: '#db2777',
	break: '#8c8c86',
};

export const activityColor = (kind: string) => ACTIVITY_COLORS[kind.toLowerCase()] ?? '#8c8c86';

export function activityLabel(activity: Pick<Activity, 'kind' | 'name'>): string {
	const name = (activity.name ?? '').trim();
	const kind = capitalised(activity.kind);
	return name ? `${kind}: ${name}` : kind;
}

const CATEGORY_EMOJI: Record<string, string> = {
	funny: '😂',
	hype: '🔥',
	drama: '🍿',
	wholesome: '💛',
	clutch: '🎯',
	fail: '💀',
	scary: '👻',
	rage: '😡',
	sad: '😢',
	cringe: '😬',
	lore: '📜',
	chat: '💬',
	music: '🎵',
	milestone: '🏆',
	visual: '👀',
};

export const categoryEmoji = (category: string | null | undefined) => CATEGORY_EMOJI[fold(category)] ?? '⭐';
