import { describe, expect, it, vi } from 'vitest';
import { nextFocus } from './focusTrap';
import { releaseNotesLink } from './productLinks';
import { askWarning, confirmWarning } from './warnings';

describe('dialog focus cycle', () => {
	it.each([
		[['a', 'b', 'c'], 'c', false, 'a'],
		[['a', 'b', 'c'], 'a', true, 'c'],
		[['a', 'b', 'c'], 'outside', false, 'a'],
		[['a', 'b', 'c'], 'outside', true, 'c'],
		[['a', 'b', 'c'], 'a', false, 'b'],
		[[], 'box', false, undefined],
	])('%o from %s (backwards %s) goes to %s', (items, from, backwards, to) =>
		expect(nextFocus(items, from, backwards)).toBe(to),
	);
});

describe('warning questions', () => {
	it('answers by the chosen label, and cautiously when the box fails', async () => {
		const errors = vi.spyOn(console, 'error').mockImplementation(() => undefined);
		expect(await confirmWarning('Delete?', 'Delete', undefined, async () => 'Delete')).toBe(true);
		expect(await confirmWarning('Delete?', 'Delete', undefined, async () => 'Cancel')).toBe(false);
		expect(await confirmWarning('Delete?', 'Delete', undefined, () => Promise.reject('no display'))).toBe(false);
		expect(await askWarning('Keep?', 'Keep', 'Drop', 'Cancel', async () => 'Drop')).toBe('Drop');
		expect(await askWarning('Keep?', 'Keep', 'Drop', 'Cancel', async () => 'Cancel')).toBeNull();
		expect(await askWarning('Keep?', 'Keep', 'Drop', 'Cancel', () => Promise.reject('x'))).toBeNull();
		expect(errors).toHaveBeenCalledWith("couldn't ask", 'no display');
		errors.mockRestore();
	});
});

describe('product links', () => {
	it.each([
		['0.8.0-beta+2', 'https://wrenquill.app/releases#0.8.0'],
		['0.7.3_x', 'https://wrenquill.app/releases#0.7.3'],
		['1.0.0', 'https://wrenquill.app/releases#1.0.0'],
	])('release notes of %s', (version, link) => expect(releaseNotesLink(version)).toBe(link));
});
