// Pictures answered as bytes, turned into object addresses that image
// elements can show. Addresses are kept for the life of the page.
import { api } from './api';

const thumbnails = new Map<string, Promise<string>>();
const emotes = new Map<string, Promise<string>>();
const readyEmotes = new Map<string, string>();

const PICTURE_TYPES: Record<string, string> = {
	jpg: 'image/jpeg',
	png: 'image/png',
	webp: 'image/webp',
	gif: 'image/gif',
};

export function pictureType(name: string): string {
	const dot = name.lastIndexOf('.');
	return dot < 0 ? '' : (PICTURE_TYPES[name.slice(dot + 1)] ?? '');
}

/** A failed picture is asked again next time, unless `keepFailure`. */
function cachedPicture(map: Map<string, Promise<string>>, key: string, make: () => Promise<string>, keepFailure = false) {
	const found = map.get(key);
	if (found) return found;
	const pending = make();
	map.set(key, pending);
	pending.catch(() => {
		if (!keepFailure && map.get(key) === pending) map.delete(key);
	});
	return pending;
}

export function thumbnailUrl(name: string): Promise<string> {
	return cachedPicture(thumbnails, name, async () => {
		const bytes = await api.thumbnail(name);
		const type = pictureType(name);
		return URL.createObjectURL(new Blob([bytes], type ? { type } : {}));
	});
}

/** An emote's picture, asked once per page: an address that was refused
 * (not an image host, not a picture) stays refused, so a chat full of it
 * doesn't ask again for every message. */
export function emoteUrl(url: string): Promise<string> {
	return cachedPicture(
		emotes,
		url,
		async () => {
			const bytes = await api.emote(url);
			const address = URL.createObjectURL(new Blob([bytes]));
			readyEmotes.set(url, address);
			return address;
		},
		true,
	);
}

/** The object address of an emote already fetched, or nothing. */
export function knownEmoteUrl(url: string): string | undefined {
	return readyEmotes.get(url);
}
