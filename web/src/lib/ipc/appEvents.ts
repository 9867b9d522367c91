// The back end's events, one subscribe method each. Every event name has one
// underlying listener, made by its first subscription and kept for the life
// of the page; later subscriptions only join its set of handlers.
import { listen } from './transport';

type Handler = (payload: any) => void;

type Shared = { handlers: Set<Handler>; ready: Promise<unknown> };
const shared = new Map<string, Shared>();

/** Adds a handler to the event's shared listener; resolves, once that
 * listener is in place, with the function that removes this one handler. */
export function subscribe(event: string, handler: Handler): Promise<() => void> {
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
	handlers.add(handler);
	return ready.then(
		() => () => {
			handlers.delete(handler);
		},
		(error) => {
			handlers.delete(handler);
			throw error;
		},
	);
}

const plain =
	<T>(event: string) =>
	(handler: (payload: T) => void) =>
		subscribe(event, handler);

export const appEvents = {
	playerTime: plain<unknown>('player-time'),
	restored: plain<{ kind: string; id: number; revision: number }>('restored'),
	vod: plain<any>('vod'),
	vodProgress: (handler: (vodId: number, stretchId: number, status: string, progress: number) => void) =>
		subscribe('vod-progress', (payload: [number, number, string, number]) => handler(...payload)),
	vodRemoved: plain<number>('vod-removed'),
	jobs: plain<unknown[]>('jobs'),
	received: plain<unknown>('received'),
	annotationsFound: plain<unknown>('annotations-found'),
	annotationsImported: plain<number>('annotations-imported'),
	setupProgress: (handler: (item: string, progress: any) => void) =>
		subscribe('setup-progress', (payload: any) => handler(payload?.item, payload)),
	setupDone: plain<string | null>('setup-done'),
	gpuProgress: plain<unknown>('gpu-progress'),
	gpuDone: plain<string | null>('gpu-done'),
	ytDlpProgress: plain<unknown>('yt-dlp-progress'),
	chatProgress: (handler: (vodId: number, progress: number) => void) =>
		subscribe('chat-progress', (payload: [number, number]) => handler(...payload)),
	chatSaved: plain<number>('chat-saved'),
	clip: plain<any>('clip'),
	videoProgress: plain<{ id: number; progress: number; error: string | null; streamed: boolean }>('video-progress'),
	clipProgress: (handler: (id: number, progress: number) => void) =>
		subscribe('clip-progress', (payload: any) => handler(payload?.id, payload?.progress)),
	clipRemoved: plain<unknown>('clip-removed'),
	edit: plain<any>('edit'),
	editProgress: (handler: (id: number, progress: number) => void) =>
		subscribe('edit-progress', (payload: any) => handler(payload?.id, payload?.progress)),
	editRemoved: plain<number>('edit-removed'),
	dragEnded: plain<unknown>('drag-ended'),
	dragMaking: plain<{ drag: number; making: boolean }>('drag-making'),
	footageProgress: plain<unknown>('footage-progress'),
	footage: plain<{ vod_id: number; error: string | null }>('footage'),
};
