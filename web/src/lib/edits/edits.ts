// The page's one edit store, on the real commands, events and toasts; it also
// offers itself to the "Add to edit…" chooser and to carries.
import { api, appEvents } from '$lib/ipc';
import { provideEditCutter } from '$lib/history/copyPaste';
import { undoView } from '$lib/history/history';
import { markStore } from '$lib/marks/markStore.svelte';
import { provideEditPlace } from '$lib/menu/putInEdit';
import { navHistory } from '$lib/nav/nav.svelte';
import { toastStore } from '$lib/toast/toastStore.svelte';
import { EditStore } from './editStore.svelte';

export const editStore = new EditStore({
	listEdits: () => api.listEdits(),
	getEdit: (id) => api.getEdit(id),
	createEdit: () => api.createEdit(),
	deleteEdit: (id) => api.deleteEdit(id),
	renameEdit: (id, title) => api.renameEdit(id, title),
	addToEdit: (editId, clipId, index) => api.addToEdit(editId, clipId, index),
	addRangeToEdit: (editId, range, index) =>
		api.addRangeToEdit(editId, range.vodId, range.start, range.end, range.title, index),
	putInEdit: (editId, items, bar, index) => api.putInEdit(editId, items, bar, index),
	movePiece: (id, index) => api.movePiece(id, index),
	trimPiece: (id, start, end) => api.trimPiece(id, start, end),
	removePiece: (id) => api.removePiece(id),
	splitPiece: (id, at) => api.splitPiece(id, at),
	removeStretch: (id, from, to) => api.removeStretch(id, from, to),
	removeFromEdit: (id, pieces, stretches, clips, cut) => api.removeFromEdit(id, pieces, stretches, clips, cut),
	renderEditNow: (id) => api.renderEditNow(id),
	stopRender: (id) => api.stopRender(id),
	listen: (on) => {
		void appEvents.edit(on.edit);
		void appEvents.editProgress(on.editProgress);
		void appEvents.editRemoved(on.editRemoved);
		void appEvents.clip(on.clip);
		void appEvents.clipProgress(on.clipProgress);
		void appEvents.clipRemoved(on.clipRemoved);
		void appEvents.footageProgress((payload) => on.footageProgress(payload));
		void appEvents.footage(on.footage);
		void appEvents.vodRemoved(on.vodRemoved);
	},
	showError: (message) => toastStore.error(message),
	showNote: (message) => void toastStore.show(message),
	dropToast: (seq) => toastStore.drop(seq),
	clearMarkSelection: (editId) => {
		const doc = markStore.doc;
		if (doc?.kind === 'edit' && (editId === null || doc.id === editId)) markStore.clearSelection();
	},
	forget: (doc) => navHistory.forget(doc),
});

provideEditPlace({
	get edits() {
		return editStore.list.map((edit) => ({ id: edit.id, title: edit.title }));
	},
	get error() {
		return editStore.error;
	},
	create: () => editStore.create(),
	put: (editId, items, bar) => editStore.put(editId, items, bar),
	undoLast: (editId) => void undoView({ kind: 'edit', id: editId }),
});

provideEditCutter({
	cut: (editId, stretches, clips) =>
		editStore.openId === editId ? editStore.removeFrom([], stretches, clips, true) : Promise.resolve(false),
	took: (view, since) => editStore.took(view, since),
	get news() {
		return editStore.news;
	},
	showTime: (time) => (editStore.wanted = { time, play: false }),
});
