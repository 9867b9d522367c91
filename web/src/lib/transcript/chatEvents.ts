// Chat's special events (subs, gifts, tips): their order, icons and names,
// each platform's colour, and what an event is worth in US dollars, which
// weighs its line on the minimap.
import type { ChatLine } from '$contract/page_types';

export type ChatEventKind = 'sub' | 'gift' | 'tip';

/** The order of the layers menu's toggles and of the event groups. */
export const chatEventKinds: { kind: ChatEventKind; icon: 'star' | 'gift' | 'gem' }[] = [
	{ kind: 'sub', icon: 'star' },
	{ kind: 'gift', icon: 'gift' },
	{ kind: 'tip', icon: 'gem' },
];

const platformColors: Record<string, string> = { youtube: '#ff0033', twitch: '#9146ff', kick: '#53fc18' };

export function platformColor(platform: string | null | undefined): string {
	return platformColors[platform ?? ''] ?? '#888888';
}

/** The colour's three bytes in decimal ("145 70 255"), for translucent fills. */
export function platformRgb(platform: string | null | undefined): string {
	const hex = platformColor(platform).slice(1);
	return [0, 2, 4].map((at) => parseInt(hex.slice(at, at + 2), 16)).join(' ');
}

const grouped = (n: number) => n.toLocaleString();

/** The badge of an event; none for a plain message. */
export function chatEventBadge(message: Pick<ChatLine, 'kind' | 'amount'>, platform: string): string | null {
	const amount = message.amount;
	switch (message.kind) {
		case 'sub':
			return platform === 'youtube' ? 'Member' : 'Sub';
		case 'gift':
			return amount != null ? `Gifted ${grouped(amount)}` : 'Gift';
		case 'tip':
			if (platform === 'youtube') return 'Super Chat';
			if (amount == null) return 'Tip';
			return platform === 'kick' ? `${grouped(amount)} KICKs` : `${grouped(amount)} bits`;
		default:
			return null;
	}
}

/** The name of a kind's count. */
export function chatEventTotalLabel(kind: ChatEventKind, platform: string): string {
	const youtube = platform === 'youtube';
	if (kind === 'sub') return youtube ? 'Members' : 'Subs';
	if (kind === 'gift') return youtube ? 'Gifted' : 'Gifts';
	return youtube ? 'Super Chats' : platform === 'kick' ? 'KICKs' : 'Bits';
}

/** Sub values by tier; tier 0 is worth a tier 1. */
const SUB_TIERS = [5, 5, 10, 25];
const CENT = 0.01;

const RATES: Record<string, number> = {
	$: 1,
	US$: 1,
	CA$: 0.73,
	A$: 0.65,
	NZ$: 0.6,
	HK$: 0.13,
	NT$: 0.031,
	MX$: 0.055,
	R$: 0.18,
	'€': 1.08,
	'£': 1.27,
	'¥': 0.0067,
	'CN¥': 0.14,
	'₩': 0.00073,
	'₹': 0.012,
	'₱': 0.017,
	'₫': 0.00004,
	'₺': 0.03,
	'₪': 0.27,
	'₴': 0.024,
	'₽': 0.011,
	CHF: 1.13,
	SEK: 0.095,
	NOK: 0.093,
	DKK: 0.145,
	PLN: 0.25,
	CZK: 0.043,
	HUF: 0.0027,
	ZAR: 0.055,
	SGD: 0.74,
	MYR: 0.21,
	THB: 0.028,
	IDR: 0.000063,
	ARS: 0.001,
	CLP: 0.0011,
	COP: 0.00025,
	PEN: 0.27,
};

// A symbol or code, an optional (no-break) space, then either grouped digits
// (1 to 3, then groups of 3 after ".", ",", a space or a no-break space) or
// plain digits, each with optional decimals, and no digit after.
const PRICE = /^\s*([^\d\s]+)[ \u00a0]?((?:\d{1,3}(?:[., \u00a0]\d{3})+|\d+)(?:[.,]\d{1,2})?)(?!\d)/u;

/** The US-dollar price a YouTube Super Chat's text begins with; null when
 * it names no known currency or holds no readable amount. */
export function tipPrice(text: string): number | null {
	const found = PRICE.exec(text);
	if (!found) return null;
	const rate = RATES[found[1].trim()];
	if (rate === undefined) return null;
	let amount = found[2].replace(/[ \u00a0]/g, '');
	const decimals = /[.,](\d{1,2})$/.exec(amount);
	amount = decimals
		? `${amount.slice(0, decimals.index).replace(/[.,]/g, '')}.${decimals[1]}`
		: amount.replace(/[.,]/g, '');
	const value = Number(amount) * rate;
	return Number.isFinite(value) ? value : null;
}

/** The message's text: its text parts and emote names, joined. */
export const messageText = (message: Pick<ChatLine, 'parts'>) =>
	message.parts.map((part) => (part.type === 'text' ? part.text : part.name)).join('');

/** What an event is worth in US dollars; a plain message nothing. */
export function chatEventValue(message: Pick<ChatLine, 'kind' | 'amount' | 'parts'>, platform: string): number {
	const amount = message.amount;
	switch (message.kind) {
		case 'sub':
			return platform === 'twitch' ? SUB_TIERS[Math.min(3, Math.max(1, amount ?? 1))] : 5;
		case 'gift':
			return (amount ?? 1) * 5;
		case 'tip':
			return platform === 'youtube' ? (tipPrice(messageText(message)) ?? 5) : (amount ?? 0) * CENT;
		default:
			return 0;
	}
}
