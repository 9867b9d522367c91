import { afterEach, describe, expect, it } from 'vitest';
import { render } from 'svelte/server';
import Icon from './Icon.svelte';
import ProgressBar from './ProgressBar.svelte';
import ToastBar from './ToastBar.svelte';
import UpdateBanner from '$lib/updates/UpdateBanner.svelte';
import { updaterStore } from '$lib/updates/updaterStore.svelte';
import { toastStore } from '$lib/toast/toastStore.svelte';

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

describe('update banner', () => {
	const update = { version: '0.8.0-beta+2', current_version: '0.7.3', notes: null, date: null, installable: true };
	const text = () =>
		markup(render(UpdateBanner).body)
			.replace(/<[^>]+>/g, ' ')
			.replace(/\s+/g, ' ')
			.trim();

	afterEach(() => {
		Object.assign(updaterStore, { available: null, installing: false, progress: null, error: null });
	});

	it('shows nothing without an update', () => expect(text()).toBe(''));

	it('offers the update, or says how far the install is, with any failure under it', () => {
		updaterStore.available = update;
		expect(text()).toBe('Wrenquill 0.8.0-beta+2 is out. Update and restart What\'s new');
		updaterStore.available = { ...update, installable: false };
		expect(text()).not.toContain('Update and restart');
		updaterStore.available = update;
		updaterStore.installing = true;
		// No length announced: the bar slides and says no value.
		expect(text()).toBe('Updating to 0.8.0-beta+2…');
		expect(render(UpdateBanner).body).not.toContain('aria-valuenow');
		updaterStore.progress = 0.5;
		expect(render(UpdateBanner).body).toContain('aria-valuenow="50"');
		updaterStore.installing = false;
		updaterStore.error = 'The update couldn\'t be installed (<b>bad</b>).';
		const body = render(UpdateBanner).body;
		expect(body).toContain('&lt;b>bad&lt;/b>');
		expect(body).not.toContain('<b>');
	});
});

describe('toast bar', () => {
	afterEach(() => toastStore.hide());
	const toast = () => markup(render(ToastBar).body);

	// Every toast has its whole text as the tooltip, which the page draws
	// only when the line is cut.
	it('marks an error as an alert and others as a status, each with its whole text as the tooltip', () => {
		toastStore.error('Couldn\'t receive “a.mkv”. It is gone.');
		expect(toast()).toMatch(/role="alert"/);
		expect(toast()).toContain('title="Couldn\'t receive “a.mkv”. It is gone."');
		toastStore.show('Clip saved', { label: 'Undo', run: () => {} });
		expect(toast()).toMatch(/role="status"/);
		expect(toast()).toContain('title="Clip saved"');
		expect(toast()).toMatch(/<button class="action[^"]*">Undo<\/button>/);
		expect(toast()).toContain('aria-label="Dismiss"');
	});
});
