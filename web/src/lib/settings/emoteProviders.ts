// The emote services a user may let chat use, and the moves of their row:
// the order from left to right is the order of precedence.

export type ProviderId = '7tv' | 'bttv' | 'ffz';
export type ProviderSetting = { id: string; on: boolean };

export const PROVIDERS: Record<ProviderId, { name: string; host: string }> = {
	'7tv': { name: '7TV', host: '7tv.app' },
	bttv: { name: 'BetterTTV', host: 'betterttv.net' },
	ffz: { name: 'FrankerFaceZ', host: 'frankerfacez.com' },
};

export function providerTitle(provider: ProviderSetting): string {
	const host = PROVIDERS[provider.id as ProviderId]?.host ?? provider.id;
	return provider.on
		? `On: Wrenquill asks ${host} for each Kick or Twitch channel's emotes. Click to turn off; drag to reorder.`
		: `Off. Turning it on lets Wrenquill contact ${host} for each Kick or Twitch channel's emotes and their images.`;
}

/** The list with one provider moved to a new place. */
export function moveTo<T extends { id: string }>(list: T[], id: string, place: number): T[] {
	const from = list.findIndex((p) => p.id === id);
	if (from < 0 || place === from || place < 0 || place >= list.length) return list;
	const next = list.filter((p) => p.id !== id);
	next.splice(place, 0, list[from]);
	return next;
}

/** A dragged provider's place: how many of the others have their centre
 * left of the pointer (both measured from the row's left edge). */
export function dragPlace(others: { left: number; width: number }[], pointerX: number): number {
	return others.filter((o) => o.left + o.width / 2 < pointerX).length;
}
