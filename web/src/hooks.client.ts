import type { ClientInit, HandleClientError } from '@sveltejs/kit';
import * as client from '$lib/ipc';
import { installShellDialogs, installShellTheme, showWindowOnceRendered } from '$lib/ipc/shell';
import { invoke } from '$lib/ipc/transport';

// Before the first render: the kept choices, so every view reads them
// synchronously from its first frame. The client is also left on the window
// for the browser console and end-to-end tests; it reaches nothing the page's
// own scripts can't.
export const init: ClientInit = async () => {
	const inWindow = Boolean((globalThis as { __WRENQUILL__?: unknown }).__WRENQUILL__);
	if (inWindow) {
		installShellTheme();
		installShellDialogs(globalThis as { alert?: unknown; confirm?: unknown });
		await client.keptChoices.load();
	}
	// Left only once the choices are in, so whoever waits for it reads them.
	(globalThis as Record<string, unknown>).__wrenquillClient = { ...client, invoke };
	if (inWindow) showWindowOnceRendered();
};

// Errors the framework classes as unknown would otherwise vanish silently;
// the others it shows through the error page.
export const handleError: HandleClientError = ({ error, status }) => {
	if (status !== 404) console.error('unknown', error);
};
