import { describe, expect, it } from 'vitest';
import type { Settings, VodAnnotations, VodRecord } from '$contract/page_types';
import { AnnotationsStore, PRODUCT_IMAGES, type AnnotationsHost } from './annotationsStore.svelte';
import {
	activityColor,
	activityLabel,
	avatarUrl,
	castColor,
	castDisplayName,
	castIndex,
	castRoleLine,
	categoryEmoji,
	channelAccount,
	channelLabel,
	channelPage,
	channelUrl,
	initialOf,
	roleLabel,
	streamerForChannel,
	vodStreamer,
	type CastMember,
} from './cast';
import { groupHighlights, type ChapterRow, type HighlightRow } from '$lib/marks/markRows';
import { castEntries, paneItems, putItem, remembered } from './paneModel';

const member = (name: string, extra: Partial<CastMember> = {}): CastMember => ({ name, aliases: [], role: 'guest', ...extra });
const vod = (extra: Partial<VodRecord>) =>
	({ platform: 'twitch', channel: null, channel_login: null, channel_url: null, url: '', ...extra }) as VodRecord;

describe('cast names and colours', () => {
	it('names a member with the player only when the player differs', () => {
		expect(castDisplayName(member('Tomo', { player: 'tomo' }))).toBe('Tomo');
		expect(castDisplayName(member('Tomo', { player: ' Kai ' }))).toBe('Tomo (Kai)');
		expect(castDisplayName(member('Tomo', { player: '  ' }))).toBe('Tomo');
	});

	it('finds members by name or alias and colours them from the palette in turn', () => {
		const cast = ['A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'Ninth'].map((name) => member(name));
		cast[1].aliases = ['Bee'];
		expect(castIndex(cast, ' bee ')).toBe(1);
		expect(castIndex(cast, '')).toBe(-1);
		expect(castIndex(cast, null)).toBe(-1);
		expect(castColor(cast, 'ninth')).toBe(castColor(cast, 'A'));
		expect(castColor(cast, 'Nobody')).toBeNull();
	});

	it.each([
		['tts', 'TTS'],
		[' TtS ', 'TTS'],
		['streamer', 'Streamer'],
		['', ''],
	])('labels the role %j as %j', (role, label) => expect(roleLabel(role)).toBe(label));

	it('lists other aliases in the role line, leaving out empty ones and the name and player', () => {
		const m = member('Tomo', { role: 'streamer', player: 'Kai', aliases: ['', 'tomo', 'KAI ', 'T-bone', 'Tee'] });
		expect(castRoleLine(m)).toBe('Streamer · also T-bone, Tee');
		expect(castRoleLine(member('Bo', { role: 'tts', aliases: ['bo'] }))).toBe('TTS');
	});

	it.each([
		['  élodie', 'É'],
		['😀 smile', '😀'],
		['', '?'],
		['   ', '?'],
	])('takes the initial of %j as %j', (name, initial) => expect(initialOf(name)).toBe(initial));
});

describe('channels', () => {
	it.each<[string, Partial<VodRecord>, { platform: string; login: string } | null]>([
		['twitch login, case folded', { channel_login: ' Some_Streamer ' }, { platform: 'twitch', login: 'some_streamer' }],
		['twitch channel name when no login', { channel: 'Caster' }, { platform: 'twitch', login: 'caster' }],
		['twitch login of 26 characters', { channel_login: 'a'.repeat(26) }, null],
		['twitch login with a space', { channel: 'Two words' }, null],
		['kick link', { platform: 'kick', url: 'https://www.kick.com/Some-One/videos/abc' }, { platform: 'kick', login: 'some-one' }],
		['kick link over http', { platform: 'kick', url: 'http://kick.com/x/videos/abc' }, null],
		['kick link elsewhere', { platform: 'kick', url: 'https://kick.com.evil.io/x/videos/abc' }, null],
		['kick link without a video', { platform: 'kick', url: 'https://kick.com/x' }, null],
		['youtube handle login', { platform: 'youtube', channel_login: '@Café.Time' }, { platform: 'youtube', login: '@Café.Time' }],
		['youtube handle from the address', { platform: 'youtube', channel_url: 'https://m.youtube.com/%40name/' }, { platform: 'youtube', login: '@name' }],
		['youtube handle with more path', { platform: 'youtube', channel_url: 'https://www.youtube.com/@name/videos' }, null],
		['youtube channel id', { platform: 'youtube', channel_url: 'https://youtube.com/channel/UC' + 'a'.repeat(22) }, { platform: 'youtube', login: 'UC' + 'a'.repeat(22) }],
		['youtube address with a port', { platform: 'youtube', channel_url: 'https://youtube.com:444/@name' }, null],
		['youtube address with a user', { platform: 'youtube', channel_url: 'https://me@youtube.com/@name' }, null],
		['youtube look-alike host', { platform: 'youtube', channel_url: 'https://notyoutube.com/@name' }, null],
		['local file', { platform: 'local', channel: 'me' }, null],
	])('%s', (_, facts, account) => expect(channelAccount(vod(facts))).toEqual(account));

	it('builds addresses with the login encoded, a leading @ kept', () => {
		expect(channelUrl({ platform: 'twitch', login: 'a/b' })).toBe('https://www.twitch.tv/a%2Fb');
		expect(channelUrl({ platform: 'youtube', login: '@Café' })).toBe('https://www.youtube.com/@Caf%C3%A9');
		expect(channelUrl({ platform: 'youtube', login: 'UCabc' })).toBe('https://www.youtube.com/channel/UCabc');
		expect(channelLabel({ platform: 'kick', login: 'x' })).toBe('kick.com/x');
		expect(avatarUrl('http://127.0.0.1:5000//', { platform: 'twitch', login: '../x' })).toBe('http://127.0.0.1:5000/avatar/twitch/..%2Fx');
	});

	it('links the channel page of a VOD of another site only on the same site', () => {
		const other = (channel_url: string, url = 'https://m.example.org/v/1') => channelPage(vod({ platform: 'other', channel_url, url }));
		expect(other('https://www.example.org/u/me/')).toEqual({ label: 'example.org/u/me', href: 'https://www.example.org/u/me/' });
		expect(other('https://evil.io/u/me')).toBeNull();
		expect(other('javascript:alert(1)')).toBeNull();
		expect(channelPage(vod({ channel_login: 'x' }))).toBeNull();
		expect(channelPage(vod({ platform: 'youtube', channel_login: '@me' }))).toEqual({ label: 'youtube.com/@me', href: 'https://www.youtube.com/@me' });
	});

	it('finds the streamer behind a channel, preferring the role streamer and never a TTS voice', () => {
		const twitch = (login: string) => ({ platform: 'twitch', login });
		const cast = [
			member('Voice', { role: 'tts', account: twitch('caster') }),
			member('Guest', { player: 'Caster', account: twitch('guest') }),
			member('Main', { role: 'streamer', account: twitch('caster') }),
			member('NoAccount', { role: 'streamer' }),
		];
		expect(streamerForChannel(cast, 'Caster', null)?.name).toBe('Main');
		expect(streamerForChannel(cast, 'Nobody', 'GUEST')?.name).toBe('Guest');
		expect(streamerForChannel(cast, ' ', '')).toBeNull();
		expect(streamerForChannel(cast, 'NoAccount', null)).toBeNull();
	});

	it('makes a streamer from the channel when the cast has none', () => {
		const own = vod({ channel: 'Caster', channel_login: 'caster' });
		expect(vodStreamer(own, [member('Caster')])).toEqual(member('Caster', { account: { platform: 'twitch', login: 'caster' } }));
		expect(vodStreamer(own, [])).toEqual({ name: 'Caster', aliases: [], role: 'streamer', account: { platform: 'twitch', login: 'caster' } });
		expect(vodStreamer(vod({ channel: '  ' }), [])).toBeNull();
	});
});

describe('annotations on display', () => {
	it.each([
		['Game', '#2f7de1'],
		['JUST CHATTING', '#1f9d6b'],
		['event', '#db2777'],
		['cooking', '#8c8c86'],
	])('colours the activity %j', (kind, colour) => expect(activityColor(kind)).toBe(colour));

	it('labels activities and categories', () => {
		expect(activityLabel({ kind: 'game', name: ' Chess ' })).toBe('Game: Chess');
		expect(activityLabel({ kind: 'break', name: '  ' })).toBe('Break');
		expect(categoryEmoji(' Funny ')).toBe('😂');
		expect(categoryEmoji('unheard of')).toBe('⭐');
		expect(categoryEmoji(null)).toBe('⭐');
	});

	it('matches a highlight’s people to the cast, keeping names it doesn’t know', () => {
		const cast = [member('Tomo', { player: 'Kai', aliases: ['T'] })];
		expect(castEntries(['t', 'Stranger'], cast)).toEqual([
			{ member: cast[0], color: '#2f7de1', label: 'Tomo (Kai)', short: 'Tomo' },
			{ member: null, color: null, label: 'Stranger', short: 'Stranger' },
		]);
	});

	it.each<[string, number, number | null, number[], number | null, number | null]>([
		['its own end', 150, 170, [100, 200], 300, 170],
		['to the next cut', 150, null, [100, 200], 300, 200],
		['at a cut, to the one after', 100, null, [200, 100], 300, 200],
		['after the last cut, to the end', 250, null, [100, 200], 300, 300],
		['past the end, the last stretch', 400, null, [100], 300, null],
		['without a known length', 150, null, [100], null, null],
		['an end before its start', 150, 140, [], 300, null],
	])('puts a highlight into an edit up to %s', (_, start, end, cuts, duration, expected) => {
		const item = putItem({ start, end, title: 'H' }, 7, cuts, duration);
		expect(item?.end ?? null).toBe(expected);
	});
});

describe('the pane’s lines', () => {
	const chapter = (id: number, start: number): ChapterRow => ({ kind: 'chapter', id, start, end: null, title: `C${id}`, icon: null });
	const highlight = (id: number, start: number): HighlightRow => ({
		kind: 'highlight',
		id,
		start,
		end: start + 5,
		title: `H${id}`,
		category: null,
		why: null,
		cast: [],
	});
	const highlights = [highlight(10, 5), highlight(11, 120), highlight(12, 130), highlight(13, 300)];
	it.each<[string, ChapterRow[], number[], string[]]>([
		['under their chapters, after those before the first', [chapter(1, 100), chapter(2, 200)], [],
			['leading', 'highlight-10', 'chapter-1', 'highlight-11', 'highlight-12', 'chapter-2', 'highlight-13']],
		['without the highlights of collapsed groups', [chapter(1, 100), chapter(2, 200)], [-1, 1],
			['leading', 'chapter-1', 'chapter-2', 'highlight-13']],
		['with no head for a VOD without chapters', [], [], ['highlight-10', 'highlight-11', 'highlight-12', 'highlight-13']],
	])('come %s', (_, chapters, collapsed, keys) => {
		const items = paneItems(groupHighlights(chapters, highlights), new Set(collapsed));
		expect(items.map((item) => item.key)).toEqual(keys);
		const nested = items.filter((item) => item.kind === 'highlight').every((item) => item.nested);
		expect(nested).toBe(chapters.length > 0);
		const heads = items.flatMap((item) => (item.kind === 'highlight' ? [] : [[item.count, item.open]]));
		if (chapters.length) expect(heads).toEqual([[1, !collapsed.includes(-1)], [2, !collapsed.includes(1)], [1, true]]);
	});

	it('work out what a row needs once, when it is first asked for', () => {
		const asked: number[] = [];
		const people = remembered((row) => (asked.push(row.id), [row.title]));
		expect(asked).toEqual([]);
		const first = people(highlights[1]);
		expect(people(highlights[1])).toBe(first);
		expect(people(highlights[3])).toEqual(['H13']);
		expect(asked).toEqual([11, 13]);
	});
});

/** A back end that answers when told. */
function host(settings: Partial<Settings> | null = { load_cast_pictures: true }) {
	const asked: number[] = [];
	const answers: ((value: VodAnnotations | null) => void)[] = [];
	const reloaded: number[] = [];
	let imported: (vodId: number) => void = () => {};
	let base: (value: string | null) => void = () => {};
	const backEnd: AnnotationsHost = {
		vodAnnotations: (vodId) => {
			asked.push(vodId);
			return new Promise((resolve) => answers.push(resolve));
		},
		avatarBase: () => new Promise((resolve) => (base = resolve)),
		settings: () => settings as Settings | null,
		loadSettings: async () => {},
		onImported: (handler) => (imported = handler),
		reloadMarks: (vodId) => reloaded.push(vodId),
	};
	return { backEnd, asked, answers, reloaded, import: (vodId: number) => imported(vodId), base: (value: string | null) => base(value) };
}

const annotations = (name: string): VodAnnotations => ({ cast: [member(name)], activity: [], povs: [], contexts: [] });
const settled = () => new Promise((resolve) => setTimeout(resolve, 0));

describe('the annotations store', () => {
	it('asks once per VOD, again after an import, and keeps only the newest answer', async () => {
		const h = host();
		const store = new AnnotationsStore(h.backEnd);
		store.load(3);
		store.load(3);
		store.load(null);
		expect(h.asked).toEqual([3]);
		h.import(3);
		expect(h.asked).toEqual([3, 3]);
		expect(store.imports(3)).toBe(1);
		expect(h.reloaded).toEqual([3]);
		h.answers[1](annotations('After'));
		h.answers[0](annotations('Before'));
		await settled();
		expect(store.of(3)?.cast[0].name).toBe('After');
	});

	it('leaves a failed answer as none', async () => {
		const store = new AnnotationsStore({ ...host().backEnd, vodAnnotations: () => Promise.reject(new Error('gone')) });
		store.load(4);
		await settled();
		expect(store.of(4)).toBeNull();
	});

	it('gives the pictures’ base only with pictures on, the product’s host when the back end names none', async () => {
		const h = host();
		const store = new AnnotationsStore(h.backEnd);
		expect(store.avatarBase()).toBeNull();
		h.base(null);
		await settled();
		expect(store.avatarBase()).toBe(PRODUCT_IMAGES);
		const off = new AnnotationsStore(host({ load_cast_pictures: false }).backEnd);
		expect(off.avatarBase()).toBeNull();
		const unloaded = host(null);
		const early = new AnnotationsStore(unloaded.backEnd);
		early.avatarBase();
		unloaded.base('http://127.0.0.1:9/');
		await settled();
		expect(early.avatarBase()).toBeNull();
	});
});
