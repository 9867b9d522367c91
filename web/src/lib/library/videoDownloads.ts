// The page's one store of video downloads, on the real commands and events.
import { api, appEvents } from '$lib/ipc';
import { VideoDownloadStore } from './videoDownloadStore.svelte';

export const videoDownloadStore = new VideoDownloadStore({
	onProgress: (handler) => appEvents.videoProgress(handler),
	downloads: () => api.videoDownloads(),
	keep: (id, height) => api.keepVideo(id, height),
	stop: (id) => api.stopVideo(id),
});
