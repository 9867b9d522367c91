import { afterEach, describe, expect, it } from 'vitest';
import { render } from 'svelte/server';
import SettingsPanel from './SettingsPanel.svelte';
import { settingsDialog } from './settings.svelte';
import { updaterStore } from '$lib/updates/updaterStore.svelte';

/** The Updates section's text, as a reader sees it. */
function updatesText() {
	settingsDialog.section = 'updates';
	const body = render(SettingsPanel).body.replace(/<!--.*?-->/g, '');
	const section = body.slice(body.indexOf('>Updates</h3>'), body.indexOf('>Video downloader</h3>'));
	return section
		.replace(/<[^>]+>/g, ' ')
		.replace(/\s+/g, ' ')
		.trim();
}

describe('the settings’ updates section', () => {
	const update = { version: '0.9.0', current_version: '0.8.0', notes: null, date: null, installable: true };
	afterEach(() => Object.assign(updaterStore, { available: null, installing: false, error: null, status: null }));

	it('offers to install only an update this copy can install, and else says why with the release link', () => {
		updaterStore.available = update;
		expect(updatesText()).toContain('Update to 0.9.0 and restart');
		updaterStore.available = { ...update, installable: false };
		const text = updatesText();
		expect(text).not.toContain('and restart');
		expect(text).toContain("Wrenquill 0.9.0 is out. This copy can't replace itself: install it with your system's packages.");
		expect(text).toContain('What\'s new in 0.9.0');
		updaterStore.available = null;
		expect(updatesText()).toContain('Check for updates');
	});
});
