// The marks store's back end: what the store needs of the mark commands and
// the error toast (the store is handed one), and the page's own. A VOD's
// list of marks is kept among its cached answers; every mark write, undo and
// redo drops the kept lists when it is sent and again when it settles, so a
// read after a change always asks the back end.
import { api, cachedForVod, forgetForVod } from '$lib/ipc';
import { toastStore } from '$lib/toast/toastStore.svelte';
import type { MarkRecord } from '$contract/page_types';

export const MARKS_KEY = 'marks';

/** What the store needs of the back end and the toasts. */
export interface MarkHost {
	listMarks(vodId: number): Promise<MarkRecord[]>;
	editMarks(editId: number): Promise<MarkRecord[]>;
	addMark(vodId: number, time: number, kind: MarkRecord['kind'], text: string | null): Promise<MarkRecord>;
	addEditMark(editId: number, time: number, kind: MarkRecord['kind'], text: string | null): Promise<MarkRecord>;
	moveMark(id: number, time: number): Promise<unknown>;
	setMarkText(id: number, text: string | null): Promise<unknown>;
	deleteMark(id: number): Promise<unknown>;
	cancelMark(id: number): Promise<unknown>;
	/** Shows an error toast that stays; answers its number. */
	showError(message: string): number;
	dropToast(seq: number): void;
}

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
