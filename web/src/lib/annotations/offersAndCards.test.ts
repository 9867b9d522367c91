import { describe, expect, it } from 'vitest';
import type { AnnotationsOffer, Settings, VodRecord } from '$contract/page_types';
import { libraryCheckText, OfferStore, PRIVACY_NOTE, UNREACHABLE_NOTE, type OfferHost, type UseChoice } from './offers.svelte';
import { cardLinks, cardModel, checkCard, checkIndex, indexLookup, povLink, StreamerStore } from './streamers';
import type { CastMember } from './cast';

const vod = (id: number, extra: Partial<VodRecord> = {}) => ({ id, title: `VOD ${id}`, platform: 'twitch', ...extra }) as VodRecord;
const offer = (extra: Partial<AnnotationsOffer> = {}): AnnotationsOffer => ({
	available: 'available',
	up_to_date: false,
	local_transcript: false,
	newer: false,
	...extra,
});

/** A back end whose answers the test sets, recording what the store did. */
function offerHost(use: UseChoice | null = 'ask') {
	const said: string[] = [];
	const fetched: number[] = [];
	// Each step in order: "stop 2", "fetch 2".
	const steps: string[] = [];
	const choices: UseChoice[] = [];
	const answers = {
		offer: offer(),
		check: { asked: true, can_have: true, offer: offer() } as { asked: boolean; can_have: boolean; offer: AnnotationsOffer } | Error,
		fetchFails: null as string | null,
		// When set, a fetch waits for it.
		fetchHeld: null as Promise<void> | null,
	};
	const host = Object.assign(answers, {
		backEnd: {
			annotationsOffer: async () => answers.offer,
			fetchAnnotations: async (vodId: number) => {
				if (answers.fetchFails) throw new Error(answers.fetchFails);
				if (answers.fetchHeld) await answers.fetchHeld;
				fetched.push(vodId);
				steps.push(`fetch ${vodId}`);
			},
			stopTranscribing: async (vodId: number) => void steps.push(`stop ${vodId}`),
			checkAnnotations: async () => {
				if (answers.check instanceof Error) throw answers.check;
				return answers.check;
			},
			checkLibrary: async () => ({ asked: true, found: [1], newer: [2, 3] }),
			settings: async () => (use ? ({ use_wrenquilling: use } as unknown as Settings) : null),
			setUse: async (choice: UseChoice) => void choices.push(choice),
			show: (message: string) => void said.push(message),
			error: (message: string) => void said.push(`error: ${message}`),
		} satisfies OfferHost,
		said,
		fetched,
		steps,
		choices,
	});
	return host;
}

describe('offers', () => {
	it('follows the choice after an add: never shows nothing, always uses it unless it is up to date', async () => {
		const never = offerHost('never');
		const store = new OfferStore(never.backEnd);
		await store.offer(vod(1), true);
		expect(store.shown).toBeNull();

		const always = offerHost('always');
		const taking = new OfferStore(always.backEnd);
		await taking.offer(vod(2), true);
		expect(taking.shown).toBeNull();
		expect(always.fetched).toEqual([2]);
		// The add queued its transcription, which has to stop before the import.
		expect(always.steps).toEqual(['stop 2', 'fetch 2']);
		expect(always.said).toEqual(['Found a Wrenquilling for “VOD 2”, and used it.']);
		always.offer = offer({ up_to_date: true });
		await taking.offer(vod(3), true);
		expect(always.fetched).toEqual([2]);
	});

	it('shows one offer at a time and drops a second', async () => {
		const h = offerHost();
		const store = new OfferStore(h.backEnd);
		await store.offer(vod(1), true);
		await store.offer(vod(2));
		expect(store.shown?.vod.id).toBe(1);
		expect(store.shown?.afterAdd).toBe(true);
		store.forget(1);
		expect(store.shown).toBeNull();
	});

	it('offers a gift with a note when the host was not asked or not reached', async () => {
		const h = offerHost();
		h.check = { asked: false, can_have: true, offer: offer({ available: 'unknown' }) };
		const store = new OfferStore(h.backEnd);
		await store.gift(vod(1));
		expect(store.shown?.unasked).toBe(PRIVACY_NOTE);
		expect(store.asking).toBe(false);
		store.close();
		h.check = new Error('no route');
		await store.gift(vod(1));
		expect(store.shown?.unasked).toBe(UNREACHABLE_NOTE);
		store.close();
		h.check = { asked: true, can_have: true, offer: offer({ available: 'none' }) };
		await store.gift(vod(1));
		expect(store.shown).toBeNull();
		expect(h.said).toEqual(["There's no Wrenquilling for this VOD any more."]);
	});

	it.each<[string, { asked: boolean; can_have: boolean; offer: AnnotationsOffer } | Error, string | null]>([
		['another site', { asked: false, can_have: false, offer: offer() }, 'Wrenquilling is only for Twitch, YouTube and Kick VODs.'],
		['privacy off', { asked: false, can_have: true, offer: offer() }, 'Wrenquilling is turned off in Settings › Privacy.'],
		['none yet', { asked: true, can_have: true, offer: offer({ available: 'none' }) }, "There's no Wrenquilling for this VOD yet."],
		['a failure', new Error('The file host answered 500.'), 'error: The file host answered 500.'],
		['one found', { asked: true, can_have: true, offer: offer() }, null],
	])('checks a VOD: %s', async (_, check, toast) => {
		const h = offerHost();
		h.check = check;
		const store = new OfferStore(h.backEnd);
		const running = store.check(vod(5));
		expect(store.checking.has(5)).toBe(true);
		await running;
		expect(store.checking.has(5)).toBe(false);
		expect(h.said).toEqual(toast ? [toast] : []);
		expect(store.shown?.vod.id ?? null).toBe(toast ? null : 5);
	});

	it('words what the library check found', () => {
		expect(libraryCheckText(1, 2)).toBe('Found a Wrenquilling for 1 VOD and newer Wrenquillings for 2 VODs: use the gift button in the library.');
		expect(libraryCheckText(3, 0)).toBe('Found Wrenquillings for 3 VODs: use the gift button in the library.');
		expect(libraryCheckText(0, 1)).toBe('Found a newer Wrenquilling for 1 VOD: use the gift button in the library.');
		expect(libraryCheckText(0, 0)).toBe('No new Wrenquillings for the VODs in your library.');
	});

	it('stores "don\'t ask again" only for an offer after an add, and keeps a failed use in the dialog', async () => {
		const h = offerHost();
		const store = new OfferStore(h.backEnd);
		await store.offer(vod(1));
		store.close(true);
		expect(h.choices).toEqual([]);
		await store.offer(vod(1), true);
		store.close(true);
		expect(h.choices).toEqual(['never']);
		await store.offer(vod(2), true);
		h.fetchFails = "The annotations for this VOD aren't there any more.";
		await store.use(true);
		expect(h.choices).toEqual(['never', 'always']);
		expect(store.shown?.vod.id).toBe(2);
		expect(store.error).toBe(h.fetchFails);
		expect(store.busy).toBe(false);
		h.fetchFails = null;
		await store.use();
		expect(store.shown).toBeNull();
		expect(h.said).toEqual(['“VOD 2” has its Wrenquilling now.']);
		// Only an offer after an add stops the transcription the add queued.
		expect(h.steps).toEqual(['stop 2', 'stop 2', 'fetch 2']);
		await store.offer(vod(3));
		await store.use();
		expect(h.steps).toEqual(['stop 2', 'stop 2', 'fetch 2', 'fetch 3']);
	});
});

describe('an offer closed while its Wrenquilling is on its way', () => {
	it("leaves another VOD's offer usable, and one opened again waits for its own", async () => {
		const h = offerHost();
		const store = new OfferStore(h.backEnd);
		let release = () => {};
		h.fetchHeld = new Promise((resolve) => (release = resolve));
		await store.offer(vod(1));
		const first = store.use();
		expect(store.busy).toBe(true);
		store.close();

		await store.offer(vod(2));
		expect(store.busy).toBe(false);
		h.fetchHeld = null;
		await store.use();
		expect(h.fetched).toEqual([2]);
		expect(store.shown).toBeNull();

		await store.offer(vod(1));
		expect(store.busy).toBe(true);
		await store.use();
		release();
		await first;
		expect(h.fetched).toEqual([2, 1]);
		expect(store.shown).toBeNull();
		expect(store.busy).toBe(false);
		expect(h.said).toEqual(['“VOD 2” has its Wrenquilling now.', '“VOD 1” has its Wrenquilling now.']);
	});
});

const card = (extra: Record<string, unknown> = {}) => ({ format: 'wrenquill-streamer', version: 1, id: 'tomo', ...extra });
const member = (name: string, extra: Partial<CastMember> = {}): CastMember => ({ name, aliases: [], role: 'streamer', ...extra });

describe('streamer cards', () => {
	it('refuses a card of another id, format or version', () => {
		expect(checkCard(card(), ' tomo ')).not.toBeNull();
		expect(checkCard(card({ id: 'kai' }), 'tomo')).toBeNull();
		expect(checkCard(card({ version: '1' }), 'tomo')).toBeNull();
		expect(checkCard(card({ format: 'wrenquill-streamers' }), 'tomo')).toBeNull();
		expect(checkCard([card()], 'tomo')).toBeNull();
	});

	it('checks channels, aliases, socials and contexts field by field', () => {
		const checked = checkCard(
			card({
				name: '  <b>Tomo</b>  ',
				channels: [
					{ platform: 'Twitch', login: ' Foo ' },
					{ platform: 'twitch', login: 'foo' },
					{ platform: 'twitch', login: '@foo' },
					{ platform: 'youtube', login: '@Foo' },
					{ platform: 'kick', login: '...' },
					{ platform: 'youtube', login: '@..' },
					{ platform: 'vimeo', login: 'foo' },
				],
				aliases: ['T', 'T', '', 'x'.repeat(201)],
				socials: [
					{ url: 'http://plain.example/me', label: 'Plain' },
					{ url: 'javascript:alert(1)//https://x', label: 'Bad' },
					{ url: 'https://www.example.org/me/' },
				],
				contexts: {
					nopixel: { characters: [{ name: 'Kai Rider', wiki: 'https://wiki.example/kai' }, { name: 'Ann', wiki: 'javascript:x' }] },
					empty: { title: 'Empty', characters: [{ wiki: 'https://wiki.example/x' }] },
					'Bad Id': { characters: [{ name: 'X' }] },
				},
			}),
			'tomo',
		)!;
		expect(checked.name).toBe('<b>Tomo</b>');
		expect(checked.channels).toEqual([
			{ platform: 'twitch', login: 'Foo' },
			{ platform: 'youtube', login: '@Foo' },
		]);
		expect(checked.aliases).toEqual(['T']);
		expect(checked.socials).toEqual([{ url: 'https://www.example.org/me/', label: null }]);
		expect([...checked.contexts.keys()]).toEqual(['nopixel']);
		expect(checked.contexts.get('nopixel')).toEqual({
			title: 'NoPixel',
			characters: [
				{ name: 'Kai Rider', wiki: 'https://wiki.example/kai' },
				{ name: 'Ann', wiki: null },
			],
		});
	});

	it('looks accounts up in the index by their own keys only', () => {
		const index = checkIndex({ format: 'wrenquill-streamers', version: 1, accounts: { 'twitch/foo': 'tomo', 'kick/bad': 'Not An Id' } });
		expect(indexLookup(index, { platform: 'twitch', login: 'FOO' })).toBe('tomo');
		expect(indexLookup(index, { platform: 'kick', login: 'bad' })).toBeNull();
		expect(indexLookup(index, { platform: 'twitch', login: 'constructor' })).toBeNull();
		expect(checkIndex({ format: 'wrenquill-streamers', version: 1, accounts: [] })).toBeNull();
	});

	it('fetches by the member’s own id without the index, forgets a failed fetch and keeps a refused card', async () => {
		const asked: string[] = [];
		let indexAsked = 0;
		let fail = true;
		const store = new StreamerStore(
			async (id) => {
				asked.push(id);
				if (fail) throw new Error('offline');
				return id === 'tomo' ? card() : card({ id: 'other' });
			},
			async () => {
				indexAsked++;
				return { format: 'wrenquill-streamers', version: 1, accounts: { 'twitch/bee': 'bee' } };
			},
		);
		expect(await store.of(member('Tomo', { streamer: 'tomo' }))).toBeNull();
		fail = false;
		expect((await store.of(member('Tomo', { streamer: 'tomo' })))?.id).toBe('tomo');
		expect(indexAsked).toBe(0);
		expect(await store.of(member('Bee', { account: { platform: 'twitch', login: 'bee' } }))).toBeNull();
		expect(await store.of(member('Bee', { account: { platform: 'twitch', login: 'bee' } }))).toBeNull();
		expect(asked).toEqual(['tomo', 'tomo', 'bee']);
		expect(indexAsked).toBe(1);
		await store.fresh(member('Bee', { account: { platform: 'twitch', login: 'bee' } }));
		expect(indexAsked).toBe(2);
		expect(asked).toEqual(['tomo', 'tomo', 'bee', 'bee']);
	});

	it('builds the card from the subject alone when there is no card', () => {
		const tomo = member('Tomo', { aliases: ['tomo', 'T'], account: { platform: 'twitch', login: 'tomo' } });
		const model = cardModel({ member: tomo, name: 'Tomo (Kai)' }, null, ['nopixel']);
		expect(model).toEqual({
			name: 'Tomo (Kai)',
			channels: [{ platform: 'twitch', login: 'tomo' }],
			aliases: ['tomo', 'T'],
			picture: { platform: 'twitch', login: 'tomo' },
			socials: [],
			sections: [],
		});
		const checked = checkCard(
			card({ socials: [{ url: 'https://www.example.org/me/' }], contexts: { nopixel: { characters: [{ name: 'Kai' }] } } }),
			'tomo',
		);
		const withCard = cardModel({ member: tomo, name: 'Tomo' }, checked, ['nopixel', 'nopixel', 'gta']);
		expect(withCard.socials).toEqual([{ label: 'example.org/me', href: 'https://www.example.org/me/' }]);
		expect(withCard.sections).toEqual([{ id: 'nopixel', title: 'NoPixel', characters: [{ name: 'Kai', wiki: null }] }]);
	});
});

describe("a card's links", () => {
	it('lists an address once, whichever list named it first', () => {
		const link = (label: string, href: string) => ({ label, href });
		const channel = link('twitch.tv/tomo', 'https://www.twitch.tv/tomo');
		expect(
			cardLinks(
				[channel, link('kick.com/tomo', 'https://kick.com/tomo')],
				link('Channel page', 'https://kick.com/tomo/'),
				[link('Twitch', 'https://www.twitch.tv/Tomo/'), link('Site', 'https://tomo.example/'), link('Again', 'https://tomo.example')],
			),
		).toEqual([channel, link('kick.com/tomo', 'https://kick.com/tomo'), link('Site', 'https://tomo.example/')]);
	});
});

describe('points of view', () => {
	const kai = member('Tomo', { account: { platform: 'twitch', login: 'Tomo_Kai' } });
	const recorded = { started_at: '2024-05-01T20:00:00Z' };
	const pov = (id: string, start: string, duration = 7200) => ({
		player: 'Kai',
		account: { platform: 'twitch', login: 'tomo_kai ' },
		video: { platform: 'twitch', id },
		start,
		duration,
	});

	it('links the latest starting stream that covers the moment, not one that starts after it', () => {
		const povs = [pov('v100', '2024-05-01T19:00:00Z'), pov('v200', '2024-05-01T19:59:00Z')];
		const link = povLink(kai, recorded, 3725, povs, null);
		expect(link).toEqual({
			href: 'https://www.twitch.tv/videos/200?t=1h3m5s',
			title: "Kai's stream at 1:03:05 · twitch.tv",
			offset: 3785,
			library: null,
		});
		expect(povLink(kai, recorded, 50, [pov('v300', '2024-05-01T20:01:00Z')], null)).toBeNull();
		expect(povLink({ ...kai, role: 'tts' }, recorded, 60, povs, null)).toBeNull();
		expect(povLink(kai, { started_at: null }, 60, povs, null)).toBeNull();
	});

	it('opens a stream the library holds there, and words other sites', () => {
		const held = vod(9, { platform: 'twitch', platform_id: '200' });
		expect(povLink(kai, recorded, 0, [pov('v200', '2024-05-01T19:59:00Z')], [held])?.title).toBe(
			"Kai's stream at 1:00 · in your library",
		);
		const kick = { ...pov('abc-1', '2024-05-01T20:00:00Z'), account: { platform: 'kick', login: 'Kai' }, video: { platform: 'kick', id: 'abc 1' } };
		expect(povLink(member('K', { account: { platform: 'kick', login: 'kai' } }), recorded, 5, [kick], null)).toMatchObject({
			href: 'https://kick.com/kai/videos/abc%201',
			title: "Kai's stream at 0:05 · kick.com, from its start",
		});
	});
});
