// Chat words that stand for emotes of the independent emote services: a
// message's text cut into words and the spaces between them, each word that
// names a word emote drawn as its picture, and an overlay emote (a hat, a
// spin) laid over the emote before it instead of after it.
import type { ChatPart, WordEmote } from '$contract/page_types';

export type EmoteLayer = { name: string; url: string };
export type DisplayPart =
	| { type: 'text'; text: string }
	| { type: 'emote'; name: string; url: string; overlays: EmoteLayer[] };

/** The word emotes by name (names compared exactly; the first of a name wins). */
export function wordEmoteMap(emotes: readonly WordEmote[]): Map<string, WordEmote> {
	const map = new Map<string, WordEmote>();
	for (const emote of emotes) if (!map.has(emote.name)) map.set(emote.name, emote);
	return map;
}

function appendText(parts: DisplayPart[], text: string) {
	const last = parts.at(-1);
	if (last?.type === 'text') parts[parts.length - 1] = { type: 'text', text: last.text + text };
	else parts.push({ type: 'text', text });
}

/** The emote an overlay would be laid over: the last part, or the one before
 * a last part of white space alone. */
function overlayTarget(parts: DisplayPart[]): { emote: DisplayPart & { type: 'emote' }; gap: boolean } | null {
	const last = parts.at(-1);
	if (last?.type === 'emote') return { emote: last, gap: false };
	const before = parts.at(-2);
	if (last?.type === 'text' && last.text.trim() === '' && before?.type === 'emote') return { emote: before, gap: true };
	return null;
}

/** The message's parts as they are drawn: its emote parts as emotes, its
 * text cut into runs of white space and of other characters, each run that
 * names a word emote as that emote. */
export function splitWordEmotes(parts: readonly ChatPart[], words: ReadonlyMap<string, WordEmote>): DisplayPart[] {
	const shown: DisplayPart[] = [];
	for (const part of parts) {
		if (part.type === 'emote') {
			shown.push({ type: 'emote', name: part.name, url: part.url, overlays: [] });
			continue;
		}
		if (words.size === 0) {
			appendText(shown, part.text);
			continue;
		}
		for (const run of part.text.split(/(\s+)/)) {
			if (!run) continue;
			const emote = words.get(run);
			if (!emote) {
				appendText(shown, run);
				continue;
			}
			const target = emote.overlay ? overlayTarget(shown) : null;
			if (target) {
				if (target.gap) shown.pop();
				target.emote.overlays = [...target.emote.overlays, { name: emote.name, url: emote.url }];
			} else {
				shown.push({ type: 'emote', name: emote.name, url: emote.url, overlays: [] });
			}
		}
	}
	return shown;
}

/** The emotes the layers menu offers, by lower-case name: the chat's own,
 * then the word emotes that aren't overlays, where the name is free. */
export function emotesShown(chatEmotes: ReadonlyMap<string, string>, words: ReadonlyMap<string, WordEmote>): Map<string, string> {
	const shown = new Map(chatEmotes);
	for (const emote of words.values()) {
		const key = emote.name.toLowerCase();
		if (!emote.overlay && !shown.has(key)) shown.set(key, emote.url);
	}
	return shown;
}
