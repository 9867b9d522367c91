// Makes a seek of a media element stick: a time set before the metadata
// are in is set again when they arrive, and a seek the media rounds
// elsewhere is tried again, at most three times.

/** What the keeper needs of a media element. */
export type SeekMedia = Pick<HTMLMediaElement, 'currentTime' | 'seeking' | 'readyState' | 'addEventListener' | 'removeEventListener'>;

const STICKS = 0.05;
const RETRIES = 3;
const HAVE_CURRENT_DATA = 2;

export function seekKeeper(media: SeekMedia) {
	let wanted: number | null = null;
	let retries = 0;
	const sticks = () => wanted !== null && Math.abs(media.currentTime - wanted) <= STICKS;
	const put = () => {
		if (wanted !== null) media.currentTime = wanted;
	};
	const onMetadata = () => put();
	const onData = () => {
		if (wanted === null) return;
		if (sticks()) {
			if (!media.seeking) wanted = null;
		} else put();
	};
	const onSeeked = () => {
		if (wanted === null || media.readyState < HAVE_CURRENT_DATA) return;
		if (sticks() || retries >= RETRIES) wanted = null;
		else {
			retries++;
			put();
		}
	};
	media.addEventListener('loadedmetadata', onMetadata);
	media.addEventListener('loadeddata', onData);
	media.addEventListener('seeked', onSeeked);
	return {
		seek(time: number) {
			wanted = time;
			retries = 0;
			put();
		},
		wanted: () => wanted,
		stop() {
			media.removeEventListener('loadedmetadata', onMetadata);
			media.removeEventListener('loadeddata', onData);
			media.removeEventListener('seeked', onSeeked);
		},
	};
}
