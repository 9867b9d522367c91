// The back end's events, one subscribe method each. Every event name has one
// underlying listener, made by its first subscription and kept for the life
// of the page; later subscriptions only join its set of handlers. Names and
// payload types come from the page contract (desktop/contract/page_contract.ts).
import type { EventName, PayloadOf } from '$contract/page_contract';
import { listen } from './transport';

type Handler = (payload: any) => void;

type Shared = { handlers: Set<Handler>; ready: Promise<unknown> };
const shared = new Map<string, Shared>();

/** Adds a handler to the event's shared listener; resolves, once that
 * listener is in place, with the function that removes this one handler. */
export function subscribe<E extends EventName>(event: E, handler: (payload: PayloadOf<E>) => void): Promise<() => void> {
	let entry = shared.get(event);
	if (!entry) {
		const handlers = new Set<Handler>();
		// Deliver to a copy: a handler that unsubscribes meanwhile disturbs no other.
		const ready = listen(event, (payload) => {
			for (const each of [...handlers]) each(payload);
		});
		entry = { handlers, ready };
		shared.set(event, entry);
		// A listener that could not be made is made again by the next subscription.
		ready.catch(() => {
			if (shared.get(event) === entry) shared.delete(event);
		});
	}
	const { handlers, ready } = entry;
	handlers.add(handler as Handler);
	return ready.then(
		() => () => {
			handlers.delete(handler as Handler);
		},
		(error) => {
			handlers.delete(handler as Handler);
			throw error;
		},
	);
}

const plain =
	<E extends EventName>(event: E) =>
	(handler: (payload: PayloadOf<E>) => void) =>
		subscribe(event, handler);

export const appEvents = {
	playerTime: plain('player-time'),
	soundMissing: plain('sound-missing'),
	restored: plain('restored'),
	vod: plain('vod'),
	vodProgress: (handler: (vodId: number, stretchId: number, status: string, progress: number) => void) =>
		subscribe('vod-progress', (payload) => handler(...payload)),
	vodRemoved: plain('vod-removed'),
	jobs: plain('jobs'),
	received: plain('received'),
	annotationsFound: plain('annotations-found'),
	annotationsImported: plain('annotations-imported'),
	setupProgress: (handler: (item: string, progress: PayloadOf<'setup-progress'>) => void) =>
		subscribe('setup-progress', (payload) => handler(payload?.item, payload)),
	setupDone: plain('setup-done'),
	gpuProgress: plain('gpu-progress'),
	gpuDone: plain('gpu-done'),
	ytDlpProgress: plain('yt-dlp-progress'),
	updateProgress: plain('update-progress'),
	chatProgress: (handler: (vodId: number, progress: number) => void) =>
		subscribe('chat-progress', (payload) => handler(...payload)),
	chatSaved: plain('chat-saved'),
	clip: plain('clip'),
	videoProgress: plain('video-progress'),
	clipProgress: (handler: (id: number, progress: number) => void) =>
		subscribe('clip-progress', (payload) => handler(payload?.id, payload?.progress)),
	clipRemoved: plain('clip-removed'),
	edit: plain('edit'),
	editProgress: (handler: (id: number, progress: number) => void) =>
		subscribe('edit-progress', (payload) => handler(payload?.id, payload?.progress)),
	editRemoved: plain('edit-removed'),
	dragEnded: plain('drag-ended'),
	dragMaking: plain('drag-making'),
	leftByEdge: plain('left-by-edge'),
	// The window's drop target: drags from other programs over the window.
	dragEnter: plain('drag-enter'),
	dragOver: plain('drag-over'),
	dragDrop: plain('drag-drop'),
	dragLeave: plain('drag-leave'),
	footageProgress: plain('footage-progress'),
	footage: plain('footage'),
};
