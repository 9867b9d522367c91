// The one open streamer card: whom it is about and where it opens.
import type { Account, VodRecord } from '$contract/page_types';
import { castColor, castDisplayName, channelAccount, channelPage, vodStreamer, type CastMember, type Link } from './cast';

type CardVod = Pick<VodRecord, 'id' | 'started_at'>;
type StreamedVod = CardVod & Pick<VodRecord, 'platform' | 'channel' | 'channel_login' | 'channel_url' | 'url'>;

/** What a click on a person hands over. */
export type CardSubject = {
	member: CastMember;
	/** The label to show. */
	name: string;
	color: string | null;
	vod: CardVod | null;
	/** Seconds into the VOD, or null. */
	moment: number | null;
	/** The account to use when the member has none. */
	account?: Account | null;
	/** The channel page of a VOD of another site. */
	page?: Link | null;
};

class CastCard {
	open = $state(false);
	of = $state.raw<CardSubject | null>(null);
	at = $state.raw<{ x: number; y: number }>({ x: 0, y: 0 });
	anchor = $state.raw<HTMLElement | null>(null);
}

export const castCard = new CastCard();

/** Opens the card about `subject` where the click was, or under the
 * element when a key pressed it. */
export function openCastCard(event: MouseEvent, subject: CardSubject) {
	event.preventDefault();
	const anchor = event.currentTarget instanceof HTMLElement ? event.currentTarget : null;
	if (event.detail === 0 && anchor) {
		const box = anchor.getBoundingClientRect();
		castCard.at = { x: box.left, y: box.bottom };
	} else {
		castCard.at = { x: event.clientX, y: event.clientY };
	}
	castCard.anchor = anchor;
	castCard.of = subject;
	castCard.open = true;
}

/** What the application frame lends the card: the library's VODs and a way
 * to open one of them at an offset (none when it can't). */
class PovLibrary {
	vods = $state.raw<VodRecord[]>([]);
	open = $state.raw<((vod: VodRecord, offset: number) => void) | null>(null);
}

export const povLibrary = new PovLibrary();

/** The card of the streamer of a VOD. */
export function vodStreamerCard(vod: StreamedVod, cast: readonly CastMember[]): CardSubject {
	const member = vodStreamer(vod, cast) ?? { name: '', aliases: [], role: 'streamer' };
	return {
		member,
		name: castDisplayName(member),
		color: castColor(cast, member.name),
		vod,
		moment: null,
		account: channelAccount(vod),
		page: channelPage(vod),
	};
}
