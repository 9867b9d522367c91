// What the timeline layers and the chat events add to a VOD's chat: the
// messages each shown layer matches (their colour, counts and times for the
// minimap), the enabled events grouped by kind and platform, and the colour
// a message is highlighted in.
import type { ChatLine, Layer } from '$contract/page_types';
import { chatEventKinds, chatEventValue, platformColor } from './chatEvents';
import type { MinimapEvent } from './minimap';

export type LayerMatch = { id: string; color: string; ids: Set<number>; times: number[] };
export type EventLayer = { id: string; color: string; ids: Set<number> };

/** The groups of terms `chat_matches` is asked for, one per layer. */
export const matchTerms = (layers: Pick<Layer, 'terms'>[]) => layers.map((layer) => layer.terms.map((term) => term.text));

/** Pairs the answer of `chat_matches` with the layers it was asked for. */
export function layerMatches(layers: Pick<Layer, 'id' | 'color'>[], answer: [number, number][][]): LayerMatch[] {
	return layers.map((layer, i) => {
		const pairs = answer[i] ?? [];
		return { id: layer.id, color: layer.color, ids: new Set(pairs.map(([id]) => id)), times: pairs.map(([, time]) => time) };
	});
}

/** Per enabled kind (in the kinds' order) and per platform found among the
 * events, the ids of those events; an event without a platform counts as
 * `platform`'s. */
export function eventLayers(events: ChatLine[], enabled: readonly string[], platform: string): EventLayer[] {
	const layers: EventLayer[] = [];
	for (const { kind } of chatEventKinds) {
		if (!enabled.includes(kind)) continue;
		const byPlatform = new Map<string, Set<number>>();
		for (const event of events) {
			if (event.kind !== kind) continue;
			const on = event.platform ?? platform;
			if (!byPlatform.has(on)) byPlatform.set(on, new Set());
			byPlatform.get(on)!.add(event.id);
		}
		for (const [on, ids] of byPlatform) layers.push({ id: `${kind} ${on}`, color: platformColor(on), ids });
	}
	return layers;
}

/** How many events of each kind the chat holds. */
export function eventCounts(events: ChatLine[]): Record<string, number> {
	const counts: Record<string, number> = {};
	for (const event of events) if (event.kind !== 'message') counts[event.kind] = (counts[event.kind] ?? 0) + 1;
	return counts;
}

/** The enabled events as minimap lines weighted by their worth. */
export function eventMarks(events: ChatLine[], enabled: readonly string[], platform: string): MinimapEvent[] {
	return events
		.filter((event) => event.kind !== 'message' && enabled.includes(event.kind))
		.map((event) => ({ time: event.time, value: chatEventValue(event, event.platform ?? platform) }));
}

/** The colour of the first event layer, then layer match, holding the message. */
export function highlightOf(id: number, events: EventLayer[], matches: LayerMatch[]): string | null {
	return events.find((layer) => layer.ids.has(id))?.color ?? matches.find((match) => match.ids.has(id))?.color ?? null;
}
