import { afterEach, describe, expect, it } from 'vitest';
import { render } from 'svelte/server';
import type { Stretch, VodRecord } from '$contract/page_types';
import { layerStore } from '$lib/layers/layerStore.svelte';
import TranscriptHead from './TranscriptHead.svelte';
import ChatMessageRow from './ChatMessageRow.svelte';

const vod = (extra: Partial<VodRecord> = {}) =>
	({ id: 1, platform: 'twitch', channel: 'alice', duration: 7200, status: 'done', progress: 0, chat: 'done', ...extra }) as VodRecord;
const stretch = (start: number, end: number | null) => ({ id: 3, start, end }) as Stretch;
/** The rendered text, tags and hydration comments dropped, white space folded. */
const text = (body: string) =>
	body
		.replace(/<!--.*?-->/g, '')
		.replace(/<[^>]+>/g, ' ')
		.replace(/\s+/g, ' ')
		.trim();

describe('transcript header', () => {
	afterEach(() => {
		layerStore.list = [];
		layerStore.events = [];
	});

	it('says how far transcription is, over which stretch, or how many lines there are', () => {
		const head = (props: Partial<Parameters<typeof TranscriptHead>[1]>) =>
			text(render(TranscriptHead, { props: { vod: vod(), stretch: null, lineCount: 0, ...props } }).body);
		const transcribing = vod({ status: 'transcribing', progress: 0.372 });
		expect(head({ vod: transcribing, stretch: stretch(0, null) })).toBe('Transcript · Transcribing 37%');
		expect(head({ vod: transcribing, stretch: stretch(3600, null) })).toBe('Transcript · Transcribing 1:00:00–2:00:00 · 37%');
		expect(head({ vod: transcribing, stretch: stretch(60, 120) })).toBe('Transcript · Transcribing 1:00–2:00 · 37%');
		expect(head({ lineCount: 1 })).toBe('Transcript · 1 line');
		expect(head({ lineCount: 1234 })).toBe('Transcript · 1,234 lines');
		expect(head({ lineCount: 0 })).toBe('Transcript');
	});

	it('shows the chat toggle and the timeline button with a dot per layer shown', () => {
		layerStore.list = [
			{ id: 'a', name: 'A', color: '#f59e0b', terms: [], visible: true, channel: null },
			{ id: 'b', name: 'B', color: '#ec4899', terms: [], visible: false, channel: null },
			{ id: 'c', name: 'C', color: '#ef4444', terms: [], visible: true, channel: { platform: 'kick', channel: 'alice' } },
		];
		layerStore.events = ['tip'];
		const chat = { shown: true, noChat: false, status: { text: '12 messages' } };
		const body = render(TranscriptHead, { props: { vod: vod(), stretch: null, lineCount: 3, chat } }).body;
		expect(text(body)).toBe('Transcript · 3 lines 12 messages Chat Timeline');
		expect(body).toContain('title="Hide chat"');
		// The events dot in Twitch's colour, then only the layer that applies and shows.
		expect([...body.matchAll(/class="dot[^"]*" style="background: ([^;"]+)/g)].map((m) => m[1])).toEqual([
			'#9146ff',
			'#f59e0b',
		]);
		const noReplay = render(TranscriptHead, {
			props: { vod: vod(), stretch: null, lineCount: 0, chat: { shown: false, noChat: true, status: null } },
		}).body;
		expect(noReplay).toMatch(/disabled[^>]*title="This VOD has no chat replay"|title="This VOD has no chat replay"[^>]*disabled/);
		// A VOD without chat has neither the toggle nor the layers.
		expect(text(render(TranscriptHead, { props: { vod: vod(), stretch: null, lineCount: 0 } }).body)).toBe('Transcript');
	});
});

describe('chat message row', () => {
	it('badges events by platform and tints a message in its layer colour', () => {
		const row = (message: object, platform: string, highlight: string | null = null) =>
			render(ChatMessageRow, {
				props: { message: { id: 7, time: 65, author: 'bea', parts: [], kind: 'message', ...message }, platform, highlight, onplay: () => {} },
			}).body;
		expect(text(row({ kind: 'tip', amount: 1500, parts: [{ type: 'text', text: 'gg' }] }, 'kick'))).toBe('1,500 KICKs bea gg');
		expect(text(row({ kind: 'sub', platform: 'youtube' }, 'twitch'))).toBe('Member bea');
		const tinted = row({}, 'twitch', '#f59e0b');
		expect(tinted).toMatch(/class="message[^"]* highlighted/);
		expect(tinted).toContain('--highlight: #f59e0b');
		expect(tinted).toContain('data-id="7"');
		expect(tinted).toContain('title="Play from 1:05"');
		expect(row({}, 'twitch')).not.toContain('highlighted');
	});
});
