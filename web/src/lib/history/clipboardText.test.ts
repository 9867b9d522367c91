import { describe, expect, it } from 'vitest';
import type { CopySummary, PasteAnswer, VodRecord } from '$contract/page_types';
import { clipboardText, copiedToast, pastedToast } from './clipboardText';

const vods = new Map<number, Partial<VodRecord>>([
	[1, { id: 1, title: 'Harbour talk', platform: 'local', platform_id: '', url: '', source_path: '/v/harbour.webm' }],
	[2, { id: 2, title: 'Late stream', platform: 'youtube', platform_id: 'abc', url: 'https://www.youtube.com/watch?v=abc', source_path: null }],
]);
const vodOf = (id: number) => vods.get(id) as VodRecord | undefined;

const summary = (kind: CopySummary['kind'], title: string, vodId: number | null, pieces = 1, length = 10): CopySummary => ({
	kind,
	title,
	first: vodId === null ? null : { vodId, vodTitle: 'Gone VOD', start: 65, end: 75 },
	pieces,
	length,
});

describe('the clipboard text', () => {
	it('says each copy on a line: its range and where it comes from', () => {
		const text = clipboardText(
			[
				summary('clip', 'Bell', 1),
				summary('stretch', 'Opening', 2, 3),
				summary('stretch', 'From a gone VOD', 9),
				summary('clip', 'Empty', null),
			],
			vodOf,
		);
		expect(text.split('\n')).toEqual([
			'Bell (1:05–1:15) — “Harbour talk”',
			'Opening (1:05–1:15) https://www.youtube.com/watch?v=abc&t=65s + 2 more pieces',
			'From a gone VOD (1:05–1:15) — “Gone VOD”',
			'Empty',
		]);
	});

	it.each([
		[[summary('clip', 'Bell', 1)], 'Copied “Bell”'],
		[[summary('stretch', 'x', 1, 1, 125)], 'Copied 2:05 of “Harbour talk”'],
		[[summary('clip', 'a', 1), summary('stretch', 'b', 1), summary('stretch', 'c', 2)], 'Copied 1 clip and 2 stretches'],
		[[summary('stretch', 'b', 1), summary('stretch', 'c', 2)], 'Copied 2 stretches'],
	])('a copy of %j toasts %s', (summaries, toast) => {
		expect(copiedToast(summaries, vodOf)).toBe(toast);
	});

	it('says what a paste left out', () => {
		const answer = (over: Partial<PasteAnswer>): PasteAnswer => ({ clips: [], found: [], view: null, span: null, dropped: 0, refused: 0, ...over });
		expect(pastedToast(answer({ span: [10, 100] }))).toBe('Pasted 1:30');
		expect(pastedToast(answer({ clips: [{} as never, {} as never], dropped: 1, refused: 2 }))).toBe(
			'Pasted 2 clips, less 1 piece whose VOD is gone; 2 of another VOD left out (those go in an edit)',
		);
	});
});
