import type { ClientInit, HandleClientError } from '@sveltejs/kit';
import * as client from '$lib/ipc';
import { installShellDialogs, installShellTheme } from '$lib/ipc/shell';
import { callsWaiting, invoke } from '$lib/ipc/transport';
import { channelFromAddress } from '$lib/ipc/channelAddress';
import { askBootCallsEarly } from '$lib/ipc/bootCalls';
import { askLibraryEarly } from '$lib/ipc/earlyLibrary';
import { watchStylesheets } from '$lib/common/stylesheets';

/** A page without a channel shows nothing else: it says why. */
function showRefusal(sentence: string) {
	const note = document.createElement('p');
	note.setAttribute('role', 'alert');
	note.textContent = sentence;
	note.style.cssText = 'margin: 48px auto; max-width: 32em; padding: 0 24px; font: 15px/1.5 system-ui, sans-serif;';
	document.body.append(note);
}

// Before the first render: the kept choices, so every view reads them
// synchronously from its first frame. The client is also left on the window
// for the browser console and end-to-end tests; it reaches nothing the page's
// own scripts can't.
export const init: ClientInit = async () => {
	// Before the framework links the first view's stylesheet, which the root
	// view waits for.
	watchStylesheets();
	// From the start, so that a page stuck before the client is left still
	// says which answers it waits for.
	(globalThis as Record<string, unknown>).__wrenquillCallsWaiting = callsWaiting;
	const channelOf = () => Boolean((globalThis as { __WRENQUILL__?: unknown }).__WRENQUILL__);
	// The program's window hands the page its channel before any script runs;
	// a browser's page takes it from the address a window-less run printed.
	const inWindow = channelOf();
	const refused = await channelFromAddress();
	if (refused) showRefusal(refused);
	if (inWindow) {
		installShellTheme();
		installShellDialogs(globalThis as { alert?: unknown; confirm?: unknown });
	}
	if (channelOf()) {
		askBootCallsEarly();
		askLibraryEarly();
		await client.keptChoices.load();
	}
	// Left only once the choices are in, so whoever waits for it reads them.
	(globalThis as Record<string, unknown>).__wrenquillClient = { ...client, invoke };
};

// Errors the framework classes as unknown would otherwise vanish silently;
// the others it shows through the error page.
export const handleError: HandleClientError = ({ error, status }) => {
	if (status !== 404) console.error('unknown', error);
};
