// A page opened in a browser from the address a window-less run prints: the
// address's fragment (which the browser never sends to a server) carries the
// command channel and a one-time token. The page takes both out of the
// address bar, exchanges the token for the run's secret, and keeps the
// channel for its tab, so that a reload finds it again. In the program's
// window the shell hands the channel over itself and none of this runs.

type ChannelInfo = { channel: string; secret: string };

const KEPT = 'wrenquill.channel';
/** Only the program's own channel, on the loopback address. */
const CHANNEL = /^http:\/\/127\.0\.0\.1:\d{1,5}$/;

export type ChannelHost = {
	/** The shell's hand-over, when there is one. */
	given: () => ChannelInfo | undefined;
	take: (info: ChannelInfo) => void;
	location: { hash: string; pathname: string; search: string };
	replaceAddress: (address: string) => void;
	storage: Pick<Storage, 'getItem' | 'setItem'> | null;
	exchange: (channel: string, token: string) => Promise<Response>;
};

const pageHost = (): ChannelHost => ({
	given: () => (globalThis as { __WRENQUILL__?: ChannelInfo }).__WRENQUILL__,
	take: (info) => ((globalThis as { __WRENQUILL__?: ChannelInfo }).__WRENQUILL__ = Object.freeze(info)),
	location: window.location,
	replaceAddress: (address) => history.replaceState(history.state, '', address),
	storage: (() => {
		try {
			return window.sessionStorage;
		} catch {
			return null;
		}
	})(),
	exchange: (channel, token) => fetch(`${channel}/token`, { method: 'POST', headers: { 'X-Wrenquill-Token': token } }),
});

/** Makes the channel of the address, or the one kept for this tab, the
 * page's. Answers the sentence to show when the address's token was
 * refused, else null. */
export async function channelFromAddress(host: ChannelHost = pageHost()): Promise<string | null> {
	if (host.given()) return null;
	const fields = new URLSearchParams(host.location.hash.replace(/^#/, ''));
	const channel = fields.get('channel');
	const token = fields.get('token');
	let refused: string | null = null;
	if (channel !== null && token !== null) {
		// The token is spent once used: it leaves the address bar (and the history) at once.
		host.replaceAddress(host.location.pathname + host.location.search);
		refused = await exchange(host, channel, token);
	}
	const kept = readKept(host);
	if (kept) host.take(kept);
	return kept ? null : refused;
}

async function exchange(host: ChannelHost, channel: string, token: string): Promise<string | null> {
	if (!CHANNEL.test(channel)) return 'This address doesn’t name Wrenquill’s own channel.';
	try {
		const answer = await host.exchange(channel, token);
		const body = await answer.json();
		if (!answer.ok || typeof body?.secret !== 'string') return typeof body === 'string' ? body : 'Wrenquill refused this address.';
		host.storage?.setItem(KEPT, JSON.stringify({ channel, secret: body.secret }));
		if (!host.storage) host.take({ channel, secret: body.secret });
		return null;
	} catch {
		return 'Wrenquill’s back end can’t be reached.';
	}
}

function readKept(host: ChannelHost): ChannelInfo | null {
	try {
		const kept = JSON.parse(host.storage?.getItem(KEPT) ?? 'null');
		if (typeof kept?.channel === 'string' && CHANNEL.test(kept.channel) && typeof kept.secret === 'string')
			return { channel: kept.channel, secret: kept.secret };
	} catch {
		// An unreadable entry counts as none.
	}
	return null;
}
