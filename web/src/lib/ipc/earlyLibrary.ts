// The library's list and order, asked as the page starts with the other early
// calls rather than once the application has mounted, which comes well after
// the window shows. The events that change the list are heard from before the
// list is asked, and kept here until the application takes the answers with
// its own handlers in place: so none sent after the back end read the list is
// missed, and none is seen twice.
import type { PayloadOf } from '$contract/page_contract';
import type { Doc, VodRecord } from '$contract/page_types';
import { api } from './api';
import { subscribe } from './appEvents';
import { askedAgainIfUnreachable } from './transport';

/** The events the application applies to the list through its gate. */
export const LIBRARY_EVENTS = ['vod', 'vod-progress', 'received', 'vod-removed', 'annotations-found'] as const;
export type LibraryEvent = (typeof LIBRARY_EVENTS)[number];
export type Heard = { [E in LibraryEvent]: { name: E; payload: PayloadOf<E> } }[LibraryEvent];

export type EarlyLibrary = { list: Promise<VodRecord[]>; order: Promise<Doc[]>; heard: Heard[] };

type Asks = { listVods: typeof api.listVods; libraryOrder: typeof api.libraryOrder };
type Waiting = EarlyLibrary & { stops: Promise<() => void>[]; asks: Asks };

let early: Waiting | null = null;

export function askLibraryEarly(asks: Asks = { listVods: api.listVods, libraryOrder: api.libraryOrder }) {
	const heard: Heard[] = [];
	const stops: Promise<() => void>[] = [];
	const waiting: Waiting = { list: Promise.resolve([]), order: Promise.resolve([]), heard, stops, asks };
	early = waiting;
	// Kept only while the answers wait here: once they are taken, the
	// application's own handlers have the events.
	for (const name of LIBRARY_EVENTS) {
		const stop = subscribe(name, (payload: unknown) => {
			if (early === waiting) heard.push({ name, payload } as Heard);
		});
		stop.catch(() => undefined);
		stops.push(stop);
	}
	waiting.list = asks.listVods();
	waiting.order = asks.libraryOrder();
	// A failure is met by whoever takes the answer.
	waiting.list.catch(() => undefined);
	waiting.order.catch(() => undefined);
}

/** The early answers and the events heard since they were asked, in the order
 * they came, or none when nothing waits. Taken once: the taker subscribes its
 * own handlers in the same turn, before any later event can come. */
export function takeEarlyLibrary(): EarlyLibrary | null {
	const taken = early;
	early = null;
	if (!taken) return null;
	for (const stop of taken.stops) void stop.then((unsubscribe) => unsubscribe(), () => undefined);
	// Asks that found the back end unreachable are asked again now.
	return {
		list: askedAgainIfUnreachable(taken.list, taken.asks.listVods),
		order: askedAgainIfUnreachable(taken.order, taken.asks.libraryOrder),
		heard: taken.heard,
	};
}
