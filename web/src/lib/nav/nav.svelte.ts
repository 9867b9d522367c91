// The page's one navigation history.
import { keptChoices } from '$lib/ipc';
import { NavHistory } from './navHistory.svelte';

function session(): Storage | null {
	try {
		return sessionStorage;
	} catch {
		return null;
	}
}

export const navHistory = new NavHistory({ session: session(), kept: keptChoices });
