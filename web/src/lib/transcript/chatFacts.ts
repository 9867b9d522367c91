// Whether a VOD has chat to show beside its transcript, and how the
// transcript's header words the chat's state.
import type { VodRecord } from '$contract/page_types';

export const CHAT_OPEN_KEY = 'wrenquill.chatOpen';

export type ChatFacts = { hasChat: boolean; noChat: boolean; canHaveChat: boolean; shown: boolean };

/** `open` is the kept choice of the column ("false" hides it). */
export function chatFacts(vod: Pick<VodRecord, 'platform' | 'chat'>, open: string | null): ChatFacts {
	const hasChat = vod.platform !== 'local' || vod.chat === 'done';
	const noChat = vod.chat === 'none';
	const canHaveChat = hasChat && !noChat;
	return { hasChat, noChat, canHaveChat, shown: canHaveChat && open !== 'false' };
}

/** An edit has chat when any of it plays during its VODs' stored chat;
 * it never lacks a replay. */
export function editChatFacts(count: number, open: string | null): ChatFacts {
	const hasChat = count > 0;
	return { hasChat, noChat: false, canHaveChat: true, shown: hasChat && open !== 'false' };
}

const count = (n: number, one: string) => `${n.toLocaleString('en-US')} ${n === 1 ? one : `${one}s`}`;

/** The reason of a failed fetch: what follows the error's last ": ", cut to 47 characters and "…" past 48. */
export function chatReason(error: string | null): string {
	if (!error) return '';
	const reason = error.slice(error.lastIndexOf(': ') + 1).trim();
	return reason.length > 48 ? `${reason.slice(0, 47)}…` : reason;
}

export type ChatStatus = {
	text: string;
	title?: string;
	error?: boolean;
	spinner?: boolean;
	retry?: boolean;
};

/** The chat status line: fetching, no replay, a failed fetch, the page's own
 * chat error, else the number of messages once the overview is read. */
export function chatStatus(
	vod: Pick<VodRecord, 'chat' | 'chat_error'>,
	facts: { count: number; read: boolean; progress: number | null; error: string | null },
): ChatStatus | null {
	if (vod.chat === 'pending')
		return {
			text: facts.progress != null ? ` ${Math.round(facts.progress * 100)}%` : '',
			title: `Fetching chat: ${count(facts.count, 'message')} so far`,
			spinner: true,
		};
	if (vod.chat === 'none') return { text: 'No chat replay' };
	if (vod.chat === 'failed') {
		const reason = chatReason(vod.chat_error);
		const text = (facts.count > 0 ? 'Chat stopped partway' : "Couldn't fetch chat") + (reason ? `: ${reason}` : '');
		const title =
			(vod.chat_error ?? 'The chat fetch failed') +
			(facts.count > 0 ? `. ${count(facts.count, 'message')} fetched before it stopped; Try again fetches the rest.` : '');
		return { text, title, error: true, retry: true };
	}
	if (facts.error) return { text: facts.error, error: true };
	if (facts.read) return { text: count(facts.count, 'message') };
	return null;
}
