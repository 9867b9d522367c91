// The page's one clip store, on the real commands, events, settings and toast.
import { api, appEvents } from '$lib/ipc';
import { settingsStore } from '$lib/settings/settings.svelte';
import { toastStore } from '$lib/toast/toastStore.svelte';
import { ClipStore } from './clipStore.svelte';

export const clipStore = new ClipStore({
	listClips: (vodId) => api.listClips(vodId),
	editClips: (editId) => api.editClips(editId),
	forgetGoneClips: (bar) => api.forgetGoneClips(bar),
	addClip: (vodId, start, end, shown) => api.addClip(vodId, start, end, shown),
	addPieceClip: (vodId, start, end, shown) => api.addPieceClip(vodId, start, end, shown),
	addClips: (vodId, ranges) => api.addClips(vodId, ranges),
	addPieceClips: (vodId, ranges) => api.addPieceClips(vodId, ranges),
	addEditClip: (editId, from, to, shown) => api.addEditClip(editId, from, to, shown),
	addEditClips: (editId, ranges) => api.addEditClips(editId, ranges),
	renameClip: (id, title) => api.renameClip(id, title),
	setClipRange: (id, start, end) => api.setClipRange(id, start, end),
	deleteClip: (id) => api.deleteClip(id),
	showClip: (id) => api.showClip(id),
	onClip: (handler) => appEvents.clip(handler),
	onClipProgress: (handler) => appEvents.clipProgress(handler),
	onClipRemoved: (handler) => appEvents.clipRemoved(handler),
	onFocus: (handler) => window.addEventListener('focus', handler),
	askBeforeDownloading: () => settingsStore.value?.ask_before_downloading !== false,
	stopAsking: () => settingsStore.update({ ask_before_downloading: false }),
	showError: (message) => toastStore.error(message),
	dropToast: (seq) => toastStore.drop(seq),
	wait: (ms) => new Promise((resolve) => setTimeout(resolve, ms)),
});
