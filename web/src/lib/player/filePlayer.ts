// The player of every VOD that has a file: the native player when it can
// be used and the VOD has a picture, else the page's own video element over
// the media server.
import { mount, unmount } from 'svelte';
import type { VodRecord } from '$contract/page_types';
import { api } from '$lib/ipc/api';
import { hasLocalMedia } from '$lib/text/text';
import { knownFps } from '$lib/time/frames';
import LocalPlayer from './LocalPlayer.svelte';
import ScreenPlayer from './ScreenPlayer.svelte';
import type { PlayerObject } from './playerObject';
import { playerProbe, type PlayerProbe } from './playerProbe';

export const NOT_DOWNLOADED = "The video plays here once it's downloaded.";

/** The frame rate of a VOD's file, or null when it is unknown (stepping then assumes 30). */
function localFrameRate(id: number): Promise<number | null> {
	return api.frameRate(id).then(knownFps, () => {
		console.warn('frame rate');
		return null;
	});
}

/** The rate asked for a VOD's file before its player started, kept for that VOD until taken. */
let early: { id: number; rate: Promise<number | null> } | null = null;

/** Asks for a VOD's frame rate while its view still shows the poster: the
 * page's own player waits for it, and the FFmpeg run behind it takes a
 * while on a busy machine, so the press on Play need not wait as long. */
export function askFrameRateEarly(vod: VodRecord): void {
	if (vod.audio_only || early?.id === vod.id) return;
	early = { id: vod.id, rate: localFrameRate(vod.id) };
}

function frameRateOf(id: number): Promise<number | null> {
	const rate = early?.id === id ? early.rate : localFrameRate(id);
	early = null;
	return rate;
}

export async function filePlayer(
	host: HTMLElement,
	vod: VodRecord,
	start: number,
	autoplay: boolean,
	onerror: (text: string | null) => void,
	probe: PlayerProbe = playerProbe,
): Promise<PlayerObject> {
	const native = await probe.ask();
	if (!hasLocalMedia(vod) && !native) throw NOT_DOWNLOADED;
	if (!vod.audio_only && native) {
		const screen = mount(ScreenPlayer, { target: host, props: { vod, start, autoplay, onerror } });
		return {
			seek: screen.seek,
			time: screen.currentTime,
			shown: screen.shownTime,
			settled: screen.seekSettled,
			fps: screen.frameRate,
			playing: screen.isPlaying,
			togglePlay: screen.togglePlay,
			step: screen.step,
			duration: screen.mediaDuration,
			volume: screen.sound,
			rate: screen.speed,
			drawsCaptions: () => true,
			destroy: () => void unmount(screen),
		};
	}
	// The page's own player starts with the file's frame rate in hand, as the
	// native player does: frames counted and stepped at a guessed rate until
	// a slow answer came would change their numbers under the user.
	const [src, fps] = await Promise.all([api.mediaUrl(vod.id), vod.audio_only ? null : frameRateOf(vod.id)]);
	const local = mount(LocalPlayer, { target: host, props: { vod, src, fps, start, autoplay, audio: vod.audio_only, onerror } });
	return {
		seek: local.seek,
		time: local.currentTime,
		fps: local.frameRate,
		playing: local.isPlaying,
		togglePlay: local.togglePlay,
		step: local.step,
		duration: local.mediaDuration,
		volume: local.sound,
		rate: local.speed,
		drawsCaptions: () => true,
		pictureless: local.isPictureless,
		destroy: () => void unmount(local),
	};
}
