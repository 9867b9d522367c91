// What a VOD row says about downloading and deleting a VOD's whole video.
import type { VodRecord } from '$contract/page_types';
import { hourSizeText, isSiteVod, joinAnd, siteName } from '$lib/text/text';

type VideoVod = Pick<VodRecord, 'platform' | 'platform_id' | 'url' | 'duration'>;

/** "about 1.5 to 2.5 GB" of a video of that height; null without a duration. */
export function sizeEstimate(height: number, duration: number | null): string | null {
	return duration ? hourSizeText(height, duration / 3600) : null;
}

/** The download button's tooltip. */
export function downloadTooltip(
	vod: VideoVod,
	state: { progress: number | null; error: string | null; height: number },
): string {
	if (state.progress !== null) return `Downloading the video, ${Math.round(state.progress * 100)}%. Click to stop.`;
	if (state.error) return `Couldn't download the video: ${state.error} Click to try again.`;
	const estimate = sizeEstimate(state.height, vod.duration);
	const opening = `Download the video, up to ${state.height}p${estimate ? `, about ${estimate}` : ''}.`;
	return isSiteVod(vod) ? `${opening} It then plays here, exact to the frame.` : `${opening} It plays here as it downloads.`;
}

/** The question before deleting a kept video, naming the edits that use it. */
export function deleteVideoQuestion(vod: VideoVod & Pick<VodRecord, 'title'>, editTitles: string[]): string {
	const consequence = isSiteVod(vod)
		? `the video plays on ${siteName(vod)} instead`
		: `the video plays here again once it's downloaded again (${siteName(vod)} has no player Wrenquill can show)`;
	const edits = editTitles.length
		? ` Its clips in ${editTitles.length === 1 ? 'the edit' : 'the edits'} ${joinAnd(editTitles.map((t) => `“${t}”`))}` +
			" stay as they are, but can't be made longer without downloading again."
		: '';
	return `Delete the video of “${vod.title}” to free up space? The transcript stays, and ${consequence}.${edits}`;
}
