import { describe, expect, it } from 'vitest';
import {
	chaptersText,
	clockText,
	clockTextFine,
	hourSizeText,
	isTwitchClip,
	joinAnd,
	momentLink,
	momentLinkLabel,
	rangeText,
	shortLink,
	siteName,
	sizeText,
	twitchTime,
	codecMissingText,
} from './text';

const vod = (platform: string, platform_id: string, url: string) => ({ platform, platform_id, url });

describe('sizes and clocks', () => {
	it.each([
		[0, '1 MB'],
		[1_500_000, '2 MB'],
		[999_999_999, '1000 MB'],
		[1_000_000_000, '1.0 GB'],
		[2_345_000_000, '2.3 GB'],
	])('sizeText(%d) is %s', (bytes, text) => expect(sizeText(bytes)).toBe(text));

	it.each([
		[59.9, '0:59'],
		[3600, '1:00:00'],
		[-3, '0:00'],
		[605, '10:05'],
		[36061, '10:01:01'],
		[Number.NaN, '0:00'],
	])('clockText(%d) is %s', (seconds, text) => expect(clockText(seconds)).toBe(text));

	it('writes ranges and fine clocks', () => {
		expect(rangeText(5, 3725)).toBe('0:05–1:02:05');
		expect(clockTextFine(1.25, 1)).toBe('0:01.2');
		expect(clockTextFine(0.3, 2)).toBe('0:00.30');
		expect(clockTextFine(2.999, 2)).toBe('0:02.99');
		expect(twitchTime(65)).toBe('0h1m5s');
	});

	it.each([
		[480, 1, '0.7 to 1.2 GB'],
		[720, 1, '1.5 to 2.5 GB'],
		[1080, 1, '3 to 5 GB'],
		[480, 0.5, '350 to 600 MB'],
		[1080, 3, '9 to 15 GB'],
		[360, 1, '3 to 5 GB'],
		[480, 0.001, '1 to 1 MB'],
	])('hourSizeText(%d, %d) is %s', (height, hours, text) => expect(hourSizeText(height, hours)).toBe(text));
});

describe('names and lists', () => {
	it('joins names', () => {
		expect(joinAnd([])).toBe('');
		expect(joinAnd(['a'])).toBe('a');
		expect(joinAnd(['a', 'b'])).toBe('a and b');
		expect(joinAnd(['a', 'b', 'c'])).toBe('a, b and c');
	});

	it.each([
		[vod('youtube', 'x', ''), 'YouTube'],
		[vod('local', '', ''), 'Local file'],
		[vod('vimeo', '1', 'https://www.vimeo.com/1'), 'vimeo.com'],
		[vod('vimeo', '1', 'not a link'), 'vimeo'],
	])('siteName of %o is %s', (record, name) => expect(siteName(record)).toBe(name));

	it.each([
		['  HTTPS://www.example.com/a?b ', 'example.com/a?b'],
		['http://host/x', 'host/x'],
		['C:\\Videos\\stream.mkv', 'stream.mkv'],
		['/home/me/clip.mp4', 'clip.mp4'],
		['folder/', 'folder/'],
	])('shortLink(%s) is %s', (text, short) => expect(shortLink(text)).toBe(short));

	it('writes chapters one per line', () => {
		expect(chaptersText([{ start: 0, text: ' Intro \n  part ' }, { start: 3600, text: null }])).toBe(
			'0:00 Intro part\n1:00:00 Untitled chapter',
		);
	});

	it('names the missing codecs by system', () => {
		expect(codecMissingText('windows')).toBe("Windows can't play this video's format.");
		expect(codecMissingText('linux')).toMatch(/gstreamer1\.0-libav\. Then restart Wrenquill\.$/);
	});
});

describe('moment links', () => {
	it.each([
		[vod('youtube', 'a b&c', 'https://youtu.be/x'), 61.9, 'https://www.youtube.com/watch?v=a%20b%26c&t=61s'],
		[vod('twitch', 'v123', 'https://twitch.tv/videos/123'), 3600, 'https://www.twitch.tv/videos/123?t=1h0m0s'],
		[vod('twitch', 'FunnyClipSlug', 'https://clips.twitch.tv/FunnyClipSlug'), 10, 'https://clips.twitch.tv/FunnyClipSlug'],
		[vod('kick', 'k', 'https://kick.com/v/k'), 10, 'https://kick.com/v/k'],
		[vod('vimeo', '1', 'https://vimeo.com/1?t=5&x=y'), 42, 'https://vimeo.com/1?t=42&x=y'],
	])('%o at %d s links to %s', (record, seconds, link) => expect(momentLink(record, seconds)).toBe(link));

	it('tells Twitch clips from videos and labels Kick links', () => {
		expect(isTwitchClip(vod('twitch', '123', ''))).toBe(false);
		expect(isTwitchClip(vod('twitch', 'v123', ''))).toBe(false);
		expect(isTwitchClip(vod('twitch', 'Clip-1', ''))).toBe(true);
		expect(momentLinkLabel(vod('kick', 'k', ''))).toBe("Copy a link to this VOD (Kick's links can't say a time)");
		expect(momentLinkLabel(vod('youtube', 'k', ''))).toBe('Copy a link to this moment');
	});
});
