// The sites' own players in a frame, YouTube's and Twitch's, talked to with
// window messages: the frame with its sandbox and permissions, the handshake
// that takes messages only from that frame's window and the site's origin,
// and each site's message protocol over a `SiteClock`. Commands are posted
// to the site's origin only; reports that can't be read, and times that
// aren't finite or are negative, move nothing.
import type { VodRecord } from '$contract/page_types';
import type { PlayerObject, VolumeControls } from './playerObject';
import { playerChoices } from './playerChoices.svelte';
import { SiteClock } from './siteClock';

/** The embedded players' hosts (the page's policy allows them as frames). */
export const YOUTUBE_EMBED = 'https://www.youtube-nocookie.com';
export const TWITCH_PLAYER = 'https://player.twitch.tv';

const HANDSHAKE_MS = 10_000;
const LISTENING_MS = 250;
const TWITCH_NAMESPACE = 'twitch-embed-player-proxy';

/** A frame for a site's player, appended to the host. */
export function siteFrame(host: HTMLElement, address: string, plain = true): HTMLIFrameElement {
	const frame = document.createElement('iframe');
	frame.setAttribute('sandbox', 'allow-scripts allow-same-origin allow-presentation');
	frame.setAttribute('allow', 'autoplay; fullscreen; encrypted-media; picture-in-picture');
	frame.allowFullscreen = true;
	frame.referrerPolicy = 'strict-origin-when-cross-origin';
	frame.setAttribute('style', 'display: block; width: 100%; height: 100%; border: 0');
	if (plain) frame.name = 'wrenquill-plain';
	frame.src = address;
	host.appendChild(frame);
	return frame;
}

/** Listens to the frame's own messages from the site's origin for the
 * player's whole life; resolves with the player on the first message
 * `onMessage` answers true for, or after 10 s at the latest. */
export function frameHandshake<T>(
	frame: HTMLIFrameElement,
	origin: string,
	onMessage: (data: unknown) => boolean,
	build: (cleanup: () => void) => T,
	keepAlive?: () => void,
): Promise<T> {
	return new Promise((resolve) => {
		let done = false;
		let pinger: ReturnType<typeof setInterval> | null = null;
		const finish = () => {
			if (done) return;
			done = true;
			clearTimeout(timer);
			if (pinger) clearInterval(pinger);
			resolve(build(cleanup));
		};
		const listener = (event: MessageEvent) => {
			if (event.source !== frame.contentWindow || event.origin !== origin) return;
			if (onMessage(event.data)) finish();
		};
		const cleanup = () => {
			window.removeEventListener('message', listener);
			if (pinger) clearInterval(pinger);
			frame.remove();
		};
		window.addEventListener('message', listener);
		const timer = setTimeout(finish, HANDSHAKE_MS);
		if (keepAlive) {
			keepAlive();
			pinger = setInterval(keepAlive, LISTENING_MS);
		}
	});
}

/** A finite, non-negative number, else none. */
function time(value: unknown): number | undefined {
	return typeof value === 'number' && Number.isFinite(value) && value >= 0 ? value : undefined;
}

/** A volume from 0 to `top`, as 0 to 1; else none. */
function level(value: unknown, top: number): number | undefined {
	return typeof value === 'number' && Number.isFinite(value) && value >= 0 && value <= top ? value / top : undefined;
}

function post(frame: HTMLIFrameElement, origin: string, message: unknown) {
	frame.contentWindow?.postMessage(message, origin);
}

/** The volume of a site's player: remembered from its reports, set by commands. */
function siteVolume(send: (volume: number) => void, sendMute: (muted: boolean) => void) {
	const state = { volume: playerChoices.volume() ?? 1, muted: false };
	const controls: VolumeControls = {
		get: () => state.volume,
		muted: () => state.muted,
		set(volume) {
			if (!(volume >= 0 && volume <= 1)) return;
			if (state.muted && volume > state.volume) controls.setMuted(false);
			state.volume = volume;
			send(volume);
			playerChoices.setVolume(volume);
		},
		setMuted(muted) {
			state.muted = muted;
			sendMute(muted);
		},
	};
	return { state, controls };
}

/** Site-clock controls every frame player shares. */
function clockControls(clock: SiteClock, send: { seek(t: number): void; play(): void; pause(): void }) {
	return {
		seek(t: number, play: boolean) {
			if (!Number.isFinite(t)) return;
			const to = Math.max(0, t);
			send.seek(to);
			if (play) send.play();
			clock.asked(to, play);
		},
		time: () => clock.now(),
		shown: () => clock.shown(),
		fps: () => null,
		playing: () => clock.isPlaying,
		togglePlay() {
			if (clock.isPlaying) send.pause();
			else send.play();
			clock.want(!clock.isPlaying);
		},
	};
}

/** YouTube's privacy-enhanced embed, driven through its JSON messages. */
export async function youtubePlayer(
	host: HTMLElement,
	vod: VodRecord,
	start: number,
	autoplay: boolean,
): Promise<PlayerObject> {
	const query = new URLSearchParams({
		enablejsapi: '1',
		origin: window.location.origin,
		start: String(Math.floor(Math.max(0, start))),
		autoplay: autoplay ? '1' : '0',
		playsinline: '1',
		rel: '0',
		controls: '0',
		disablekb: '1',
		fs: '0',
	});
	const frame = siteFrame(host, `${YOUTUBE_EMBED}/embed/${encodeURIComponent(vod.platform_id)}?${query}`);
	const clock = new SiteClock(start, autoplay, true);
	const send = (message: Record<string, unknown>) => post(frame, YOUTUBE_EMBED, JSON.stringify({ ...message, id: 1, channel: 'widget' }));
	const command = (func: string, args: unknown[] = []) => send({ event: 'command', func, args });
	const sound = siteVolume(
		(volume) => command('setVolume', [Math.round(volume * 100)]),
		(muted) => command(muted ? 'mute' : 'unMute'),
	);
	let rate = 1;
	let captionsKnown = false;
	let stripWanted = false;
	let stripped = false;
	const strip = () => {
		if (stripped || !captionsKnown || !stripWanted) return;
		stripped = true;
		command('setOption', ['captions', 'track', {}]);
		command('unloadModule', ['captions']);
	};
	const onMessage = (data: unknown): boolean => {
		let message: { event?: unknown; info?: unknown };
		try {
			message = typeof data === 'string' ? JSON.parse(data) : null;
		} catch {
			return false;
		}
		if (!message || typeof message !== 'object') return false;
		const info = message.info && typeof message.info === 'object' ? (message.info as Record<string, unknown>) : null;
		if (info) {
			const state = info.playerState;
			const known = typeof state === 'number';
			clock.report(info.currentTime, known ? state === 1 : undefined, known ? state === 1 || state === 3 : undefined);
			const volume = level(info.volume, 100);
			if (volume !== undefined) sound.state.volume = volume;
			if (typeof info.muted === 'boolean') sound.state.muted = info.muted;
			const speed = time(info.playbackRate);
			if (speed) {
				rate = speed;
				clock.changeSpeed(speed);
			}
		}
		if (message.event === 'onReady') {
			command('addEventListener', ['onVolumeChange']);
			const kept = playerChoices.volume();
			if (kept !== null) command('setVolume', [Math.round(kept * 100)]);
		}
		if (message.event === 'apiInfoDelivery' && Array.isArray(info?.namespaces) && info.namespaces.includes('captions')) {
			captionsKnown = true;
			strip();
		}
		return message.event === 'onReady' || message.event === 'initialDelivery';
	};
	return frameHandshake(
		frame,
		YOUTUBE_EMBED,
		onMessage,
		(cleanup) => ({
			...clockControls(clock, {
				seek: (t) => command('seekTo', [t, true]),
				play: () => command('playVideo'),
				pause: () => command('pauseVideo'),
			}),
			volume: sound.controls,
			rate: {
				get: () => rate,
				set(speed: number) {
					if (speed > 0) command('setPlaybackRate', [speed]);
				},
			},
			drawsCaptions: () => false,
			stripCaptions(on: boolean) {
				if (on === stripWanted) return;
				stripWanted = on;
				if (on) strip();
				else stripped = false;
			},
			destroy: cleanup,
		}),
		() => send({ event: 'listening' }),
	);
}

/** Twitch's mute wish: set before the player is ready, it is sent once it
 * is, and reports in the next 3 s don't undo it. */
export class MuteEcho {
	muted = false;
	#wish: boolean | null = null;
	#until = 0;
	#ready = false;
	constructor(private readonly clock: () => number = () => performance.now()) {}

	set(muted: boolean) {
		this.muted = muted;
		if (!this.#ready || this.#standing()) {
			this.#wish = muted;
			this.#until = this.clock() + 3000;
		}
	}

	ready(): boolean | null {
		this.#ready = true;
		this.#until = this.clock() + 3000;
		return this.#wish;
	}

	reported(muted: boolean) {
		if (this.#ready && this.#standing()) {
			if (muted === this.#wish || this.clock() > this.#until) this.#wish = null;
			return;
		}
		this.muted = muted;
	}

	#standing(): boolean {
		return this.#wish !== null && this.clock() <= this.#until;
	}
}

/** Whether Twitch's player ignored a press of play (the page can't start
 * it without the user's gesture in the frame). */
export class AutoplayWatch {
	#asked: number | null = null;
	#state: string | null = null;
	#since = 0;
	#active = false;
	constructor(private readonly clock: () => number = () => performance.now()) {}

	play() {
		if (this.#state !== 'Playing' && this.#asked === null) this.#asked = this.clock();
	}
	pause() {
		this.#asked = null;
	}
	state(name: string) {
		if (name !== this.#state) {
			this.#state = name;
			this.#since = this.clock();
		}
		if (name !== 'Idle') this.#active = true;
		if (name === 'Playing') this.#asked = null;
	}
	reload() {
		this.#state = null;
		this.#active = false;
	}
	refused(): boolean {
		if (this.#asked === null) return false;
		const stuck = this.#state === 'Ready' || (this.#state === 'Idle' && this.#active);
		return stuck && this.clock() - Math.max(this.#asked, this.#since) >= 5000;
	}
}

/** "1h2m3s" of whole seconds. */
function twitchStart(seconds: number): string {
	const total = Math.floor(Math.max(0, seconds));
	return `${Math.floor(total / 3600)}h${Math.floor((total % 3600) / 60)}m${total % 60}s`;
}

/** Twitch's embedded player for a VOD, driven through its proxy messages. */
export async function twitchFramePlayer(
	host: HTMLElement,
	vod: VodRecord,
	start: number,
	autoplay: boolean,
): Promise<PlayerObject> {
	const query = new URLSearchParams({
		video: vod.platform_id.replace(/^v/, ''),
		parent: window.location.hostname || 'localhost',
		referrer: window.location.href,
		time: twitchStart(start),
		autoplay: autoplay ? 'true' : 'false',
	});
	const frame = siteFrame(host, `${TWITCH_PLAYER}/?${query}`);
	const clock = new SiteClock(start, autoplay, true);
	clock.asked(start, autoplay);
	const watch = new AutoplayWatch();
	if (autoplay) watch.play();
	const echo = new MuteEcho();
	const send = (eventName: number, params?: unknown) => post(frame, TWITCH_PLAYER, { eventName, params, namespace: TWITCH_NAMESPACE });
	const sound = siteVolume(
		(volume) => send(11, volume),
		(muted) => {
			echo.set(muted);
			send(10, muted);
		},
	);
	let readied = false;
	const onMessage = (data: unknown): boolean => {
		if (!data || typeof data !== 'object') return false;
		const { namespace, eventName, params } = data as { namespace?: unknown; eventName?: unknown; params?: unknown };
		if (namespace === 'twitch-embed' && (eventName === 'ready' || eventName === 'video.ready')) {
			if (!readied) {
				readied = true;
				const kept = playerChoices.volume();
				if (kept !== null) send(11, kept);
				const wish = echo.ready();
				if (wish !== null) send(10, wish);
			}
			return true;
		}
		if (namespace !== TWITCH_NAMESPACE || eventName !== 'UPDATE_STATE' || !params || typeof params !== 'object') return false;
		const state = params as Record<string, unknown>;
		const playback = typeof state.playback === 'string' ? state.playback : undefined;
		if (playback) watch.state(playback);
		const volume = level(state.volume, 1);
		if (volume !== undefined) sound.state.volume = volume;
		if (typeof state.muted === 'boolean') {
			echo.reported(state.muted);
			sound.state.muted = echo.muted;
		}
		clock.report(state.currentTime, playback ? playback === 'Playing' : undefined, playback ? playback === 'Playing' || playback === 'Buffering' : undefined);
		return true;
	};
	return frameHandshake(frame, TWITCH_PLAYER, onMessage, (cleanup) => ({
		...clockControls(clock, {
			seek: (t) => send(4, t),
			play: () => {
				watch.play();
				send(3);
			},
			pause: () => {
				watch.pause();
				send(2);
			},
		}),
		volume: sound.controls,
		drawsCaptions: () => false,
		refused: () => watch.refused(),
		destroy: cleanup,
	}));
}
