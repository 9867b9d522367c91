// The marks store's back end: the mark commands and the error toast. A VOD's
// list of marks is kept among its cached answers; every mark write, undo and
// redo drops the kept lists when it is sent and again when it settles, so a
// read after a change always asks the back end.
import { api, cachedForVod, forgetForVod } from '$lib/ipc';
import { toastStore } from '$lib/toast/toastStore.svelte';
import type { MarkHost } from './markStore.svelte';

export const MARKS_KEY = 'marks';

/** Drops every VOD's kept list of marks. */
export function forgetMarks() {
	forgetForVod(null, (key) => key === MARKS_KEY);
}

/** Drops the kept mark lists around a write (a mark change, an undo or a
 * redo): a list read while it is on its way, or after, asks the back end. */
export function markWrite<T>(send: () => Promise<T>): Promise<T> {
	forgetMarks();
	const sent = send();
	sent.then(forgetMarks, forgetMarks);
	return sent;
}

export const markHost: MarkHost = {
	listMarks: (vodId) => cachedForVod(vodId, MARKS_KEY, () => api.listMarks(vodId)),
	editMarks: (editId) => api.editMarks(editId),
	addMark: (vodId, time, kind, text) => markWrite(() => api.addMark(vodId, time, kind, text)),
	addEditMark: (editId, time, kind, text) => markWrite(() => api.addEditMark(editId, time, kind, text)),
	moveMark: (id, time) => markWrite(() => api.moveMark(id, time)),
	setMarkText: (id, text) => markWrite(() => api.setMarkText(id, text)),
	deleteMark: (id) => markWrite(() => api.deleteMark(id)),
	cancelMark: (id) => markWrite(() => api.cancelMark(id)),
	showError: (message) => toastStore.error(message),
	dropToast: (seq) => toastStore.drop(seq),
};
