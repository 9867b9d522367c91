import { describe, expect, it } from 'vitest';
import type { ChatPart, WordEmote } from '$contract/page_types';
import { emotesShown, splitWordEmotes, wordEmoteMap } from './wordEmotes';

const words = wordEmoteMap([
	{ name: 'catJAM', url: 'https://cdn.7tv.app/emote/cat/1x.webp', overlay: false },
	{ name: 'HatParty', url: 'https://cdn.7tv.app/emote/hat/1x.webp', overlay: true },
	{ name: 'Spin', url: 'https://cdn.frankerfacez.com/emote/spin/1', overlay: true },
	{ name: 'catJAM', url: 'https://later.example/second', overlay: false },
]);
const text = (text: string): ChatPart => ({ type: 'text', text });
const kappa: ChatPart = { type: 'emote', name: 'Kappa', url: 'https://static-cdn.jtvnw.net/emoticons/v2/25/default/dark/1.0' };

/** Display parts written short: text in quotes, an emote by name with its overlays after "+". */
function drawn(parts: ChatPart[], map: ReadonlyMap<string, WordEmote> = words): string {
	return splitWordEmotes(parts, map)
		.map((part) => (part.type === 'text' ? JSON.stringify(part.text) : [part.name, ...part.overlays.map((o) => o.name)].join('+')))
		.join(' ');
}

describe('word emotes in a message', () => {
	it('draws words as emotes and lays overlays over the emote before them', () => {
		const cases: [ChatPart[], string][] = [
			[[text('catJAM HatParty')], 'catJAM+HatParty'],
			[[text('catJAM  HatParty Spin end')], 'catJAM+HatParty+Spin " end"'],
			[[text('HatParty alone')], 'HatParty " alone"'],
			[[text('say HatParty')], '"say " HatParty'],
			[[kappa, text(' HatParty!')], 'Kappa " HatParty!"'],
			[[kappa, text(' HatParty')], 'Kappa+HatParty'],
			[[text('catjam catJAM,')], '"catjam catJAM,"'],
			[[text('hi '), text('there\n'), kappa], '"hi there\\n" Kappa'],
			[[text('')], ''],
		];
		for (const [parts, expected] of cases) expect(drawn(parts), JSON.stringify(parts)).toBe(expected);
		expect(splitWordEmotes([text('catJAM')], words)[0]).toEqual({
			type: 'emote',
			name: 'catJAM',
			url: 'https://cdn.7tv.app/emote/cat/1x.webp',
			overlays: [],
		});
	});

	it('leaves text as it is without word emotes, merging its parts', () => {
		expect(drawn([text('catJAM  '), text('HatParty'), kappa], new Map())).toBe('"catJAM  HatParty" Kappa');
	});

	it('offers the chat emotes, then the word emotes that are not overlays where the name is free', () => {
		const chat = new Map([['catjam', 'https://static-cdn.jtvnw.net/emoticons/v2/1/default/dark/1.0']]);
		const more = wordEmoteMap([...words.values(), { name: 'Clap', url: 'https://cdn.betterttv.net/emote/c/1x', overlay: false }]);
		expect([...emotesShown(chat, more)]).toEqual([
			['catjam', 'https://static-cdn.jtvnw.net/emoticons/v2/1/default/dark/1.0'],
			['clap', 'https://cdn.betterttv.net/emote/c/1x'],
		]);
	});
});
