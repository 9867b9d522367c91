// The page's settings store and the settings dialog's shared state.
import { api, keptChoices } from '$lib/ipc';
import { takeBootAnswer } from '$lib/ipc/bootCalls';
import { SettingsStore } from './settingsStore.svelte';

export const settingsStore = new SettingsStore({
	get: () => takeBootAnswer('settings', api.getSettings),
	set: (settings) => api.setSettings(settings),
	reset: () => api.resetSettings(),
	keptChoice: keptChoices,
});

export type SectionId = 'transcription' | 'appearance' | 'controls' | 'storage' | 'encoding' | 'updates' | 'privacy' | 'help';

export const SECTIONS: { id: SectionId; label: string; icon: string }[] = [
	{ id: 'transcription', label: 'Transcription', icon: 'audio-lines' },
	{ id: 'appearance', label: 'Appearance', icon: 'palette' },
	{ id: 'controls', label: 'Controls', icon: 'keyboard' },
	{ id: 'storage', label: 'Storage', icon: 'folder' },
	{ id: 'encoding', label: 'Encoding', icon: 'film' },
	{ id: 'updates', label: 'Updates', icon: 'download' },
	{ id: 'privacy', label: 'Privacy', icon: 'lock' },
	{ id: 'help', label: 'Help', icon: 'circle-help' },
];

/** Whether the dialog is open and which section it shows; the section
 * survives closing. */
class SettingsDialog {
	open = $state(false);
	section = $state<SectionId>('transcription');

	show(section: SectionId) {
		this.section = section;
		this.open = true;
	}
}

export const settingsDialog = new SettingsDialog();
