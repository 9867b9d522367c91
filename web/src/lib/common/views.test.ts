import { describe, expect, it } from 'vitest';
import { render } from 'svelte/server';
import Icon from './Icon.svelte';
import ProgressBar from './ProgressBar.svelte';

/** The server-rendered markup without the hydration comments. */
const markup = (body: string) => body.replace(/<!--.*?-->/g, '');

describe('common views', () => {
	it('draws nothing for an unknown icon, in a box of the default size', () => {
		expect(markup(render(Icon, { props: { name: 'no-such-icon' } }).body)).toMatch(
			/^<svg[^>]* width="16" height="16"[^>]*><\/svg>$/,
		);
		expect(markup(render(Icon, { props: { name: 'search', size: 18 } }).body)).toMatch(
			/^<svg[^>]* width="18" height="18"[^>]*><.+><\/svg>$/,
		);
	});

	it.each([
		[1.7, '100%', '170'],
		[-0.5, '0%', '-50'],
		[0.25, '25%', '25'],
	])('fills a progress of %s to %s of the track, value %s', (value, width, now) => {
		const { body } = render(ProgressBar, { props: { value } });
		expect(body).toContain(`width: ${width}`);
		expect(body).toContain(`aria-valuenow="${now}"`);
	});

	it('leaves the value out while indeterminate', () => {
		const { body } = render(ProgressBar, { props: { value: 0.4, indeterminate: true } });
		expect(body).not.toContain('aria-valuenow');
		expect(body).not.toContain('width:');
	});
});
