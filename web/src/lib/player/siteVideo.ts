// Sites' media played by the page's own video element: a Kick VOD's HLS
// stream (through hls.js, loaded on first use, or the element's own HLS
// where the page has no Media Source Extensions) and a Twitch clip's file.
import type { VodRecord } from '$contract/page_types';
import { api } from '$lib/ipc/api';
import { mediaErrorText } from '$lib/time/frames';
import { volumeControl } from '$lib/time/playClock';
import type { PlayerObject } from './playerObject';
import { playerChoices } from './playerChoices.svelte';
import { seekKeeper } from './seekKeeper';

export const KICK_NO_STREAM = "Kick didn't return a playable stream for this VOD.";

export type Variant = { url: string; name: string; height: number };

/** The tallest variant at most 720 lines high, else the first. */
export function kickVariant(variants: Variant[]): Variant | null {
	let best: Variant | null = null;
	for (const variant of variants) if (variant.height <= 720 && (!best || variant.height > best.height)) best = variant;
	return best ?? variants[0] ?? null;
}

/** A video element in the host fed by `attach` (which answers how to let
 * go of it), with the player object the VOD view drives. */
export function videoElementPlayer(
	host: HTMLElement,
	start: number,
	autoplay: boolean,
	attach: (video: HTMLVideoElement) => (() => void) | void,
	onerror: (text: string | null) => void,
): PlayerObject {
	const video = document.createElement('video');
	video.playsInline = true;
	video.setAttribute('style', 'display: block; width: 100%; height: 100%; background: black');
	video.volume = playerChoices.volume() ?? 1;
	video.addEventListener('click', () => (video.paused ? void video.play().catch(() => undefined) : video.pause()));
	video.addEventListener('error', () => onerror(mediaErrorText(video.error)));
	video.addEventListener('playing', () => onerror(null));
	host.appendChild(video);
	const keeper = seekKeeper(video);
	const detach = attach(video);
	if (start > 0) keeper.seek(start);
	if (autoplay) video.play().catch(() => undefined);
	return {
		seek(time, play) {
			if (!Number.isFinite(time)) return;
			keeper.seek(Math.max(0, time));
			if (play) video.play().catch(() => undefined);
		},
		time: () => keeper.wanted() ?? video.currentTime,
		shown: () => (keeper.wanted() === null ? video.currentTime : null),
		playing: () => !video.paused && !video.ended,
		togglePlay: () => (video.paused ? void video.play().catch(() => undefined) : video.pause()),
		duration: () => (Number.isFinite(video.duration) ? video.duration : 0),
		volume: volumeControl(
			() => video,
			(volume) => playerChoices.setVolume(volume),
		),
		rate: {
			get: () => video.playbackRate || 1,
			set(rate) {
				if (rate > 0) video.playbackRate = rate;
			},
		},
		// The element shows the site's picture alone: the page's strip draws the captions.
		drawsCaptions: () => false,
		destroy() {
			keeper.stop();
			detach?.();
			video.removeAttribute('src');
			video.load();
			video.remove();
		},
	};
}

/** A Kick VOD: its variant of at most 720 lines through hls.js. */
export async function kickPlayer(
	host: HTMLElement,
	vod: VodRecord,
	start: number,
	autoplay: boolean,
	onerror: (text: string | null) => void,
): Promise<PlayerObject> {
	const variant = kickVariant(await api.kickStream(vod.url));
	if (!variant) throw KICK_NO_STREAM;
	const { default: Hls } = await import('hls.js');
	return videoElementPlayer(
		host,
		start,
		autoplay,
		(video) => {
			if (!Hls.isSupported()) {
				video.src = variant.url;
				video.currentTime = start;
				return;
			}
			const hls = new Hls({ startPosition: start });
			hls.loadSource(variant.url);
			hls.attachMedia(video);
			return () => hls.destroy();
		},
		onerror,
	);
}

/** A Twitch clip: its video file from Twitch. */
export async function twitchClipPlayer(
	host: HTMLElement,
	vod: VodRecord,
	start: number,
	autoplay: boolean,
	onerror: (text: string | null) => void,
): Promise<PlayerObject> {
	const address = await api.twitchClipVideo(vod.platform_id);
	return videoElementPlayer(host, start, autoplay, (video) => void (video.src = address), onerror);
}
