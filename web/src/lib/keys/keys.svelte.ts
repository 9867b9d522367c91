// The page's key bindings, over the page's settings.
import { currentPlatform } from '$lib/platform';
import { settingsStore } from '$lib/settings/settings.svelte';
import { KeyBindings } from './keyBindingsStore.svelte';

export const keyBindings = new KeyBindings(settingsStore, currentPlatform());
