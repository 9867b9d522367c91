// The page's one streamer store, over the file host's cards and index.
import { api } from '$lib/ipc/api';
import { StreamerStore } from './streamers';

export const streamerStore = new StreamerStore(
	(id) => api.streamerCard(id),
	() => api.streamerIndex(),
);
