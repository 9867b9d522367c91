// Which player serves a VOD, and the loop that reads a player into the
// view's play clock, the marks store and the navigation history.
import type { Doc, VodRecord } from '$contract/page_types';
import { markStore } from '$lib/marks/markStore.svelte';
import { navHistory } from '$lib/nav/nav.svelte';
import { isOtherSite } from '$lib/text/text';
import type { PlayClock, PlayerReport } from '$lib/time/playClock';
import { filePlayer } from './filePlayer';
import type { PlayerFunction, PlayerObject } from './playerObject';
import { twitchFramePlayer, youtubePlayer } from './siteFrames';
import { kickPlayer, twitchClipPlayer } from './siteVideo';

type PlayerVod = Pick<VodRecord, 'platform' | 'media' | 'audio_only'>;

/** A Twitch VOD whose id isn't digits (optionally after a "v") is a clip. */
export const isTwitchClip = (vod: Pick<VodRecord, 'platform_id'>) => !/^v?\d+$/.test(vod.platform_id);

/** The players of YouTube, Twitch and Kick, by platform. */
export const sitePlayers: Partial<Record<'youtube' | 'twitch' | 'kick', PlayerFunction>> = {
	youtube: youtubePlayer,
	twitch: (host, vod, start, autoplay, onerror) =>
		isTwitchClip(vod) ? twitchClipPlayer(host, vod, start, autoplay, onerror) : twitchFramePlayer(host, vod, start, autoplay),
	kick: kickPlayer,
};

/** The player function for a VOD: its own file, a site's player, or none.
 * `downloading` says another site's VOD is having its video downloaded. */
export function playerFor(vod: PlayerVod, downloading = false): PlayerFunction | null {
	if (vod.media || (isOtherSite(vod) && downloading)) return filePlayer;
	if (vod.platform === 'youtube' || vod.platform === 'twitch' || vod.platform === 'kick')
		return sitePlayers[vod.platform] ?? null;
	if (vod.platform === 'local') return filePlayer;
	return null;
}

export function hasPlayer(vod: PlayerVod, downloading = false): boolean {
	return playerFor(vod, downloading) !== null;
}

export function playsInApp(vod: PlayerVod, downloading = false): boolean {
	return playerFor(vod, downloading) === filePlayer;
}

/** The app's own players draw their captions; a site's player doesn't. */
export async function drawsOwnCaptions(vod: PlayerVod, downloading = false): Promise<boolean> {
	return playsInApp(vod, downloading);
}

export function startPlayer(
	host: HTMLElement,
	vod: VodRecord,
	time: number,
	play: boolean,
	onerror: (text: string | null) => void,
	downloading = false,
): Promise<PlayerObject> | null {
	const start = playerFor(vod, downloading);
	return start ? start(host, vod, time, play, onerror) : null;
}

/** The play clock's view of a player object. */
export function playerReport(player: PlayerObject): PlayerReport {
	return {
		time: () => player.time(),
		shownTime: () => player.shown?.() ?? null,
		frameRate: () => player.fps?.() ?? null,
		playing: () => player.playing(),
		settledAt: () => player.settled?.() ?? null,
		volumeControl: player.volume,
		rate: () => player.rate?.get() ?? 1,
	};
}

export type DriveOptions = {
	player: () => PlayerObject | null;
	/** Runs on a frame without a player. */
	idle?: () => void;
	/** Runs on a frame after the clock read the player. */
	each?: (player: PlayerObject) => void;
	/** False while the position isn't worth remembering (nothing started yet). */
	noted?: () => boolean;
	/** The document's length, for the marks store. */
	length?: () => number;
	/** After every frame, with the clock as read. */
	changed?: () => void;
};

/** Every animation frame: the clock reads the player, the marks store
 * follows it while it holds `doc`, and the position is noted in the
 * navigation history. A frame that throws is logged once; the loop goes on.
 * Answers the stop. */
export function drivePlayClock(clock: PlayClock, doc: Doc, options: DriveOptions): () => void {
	let frame = 0;
	let stopped = false;
	let failed = false;
	let reported: PlayerObject | null = null;
	let report: PlayerReport | null = null;
	let lastNow = Number.NaN;
	const everyFrame = () => {
		if (stopped) return;
		frame = requestAnimationFrame(everyFrame);
		try {
			const player = options.player();
			if (player) {
				if (player !== reported) {
					reported = player;
					report = playerReport(player);
				}
				clock.read(report as PlayerReport);
				options.each?.(player);
			} else {
				options.idle?.();
			}
			const worth = options.noted?.() ?? true;
			if (clock.now !== lastNow) {
				lastNow = clock.now;
				if (worth) navHistory.note(doc, { time: clock.now });
			}
			if (markStore.isOf(doc)) {
				markStore.now = clock.actual;
				markStore.playing = clock.playing;
				markStore.fps = clock.fps;
				const length = options.length?.() ?? 0;
				if (length > 0) markStore.length = length;
			}
			options.changed?.();
		} catch (failure) {
			if (!failed) console.error('play clock', failure);
			failed = true;
		}
	};
	frame = requestAnimationFrame(everyFrame);
	return () => {
		stopped = true;
		cancelAnimationFrame(frame);
	};
}
