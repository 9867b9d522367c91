// The page's reading of one player (the time it shows, playing or not, the
// sound) and a volume controller over a media element.
import { DEFAULT_FPS, usableFps } from './frames';

/** What a player reports, as the clock reads it. */
export interface PlayerReport {
	time(): number;
	/** The time of the frame on screen, or null when the player can't tell. */
	shownTime?(): number | null;
	frameRate?(): number | null;
	playing(): boolean;
	/** The page's monotonic milliseconds at which the player last settled. */
	settledAt?(): number | null;
	volumeControl?: { get(): number; muted(): boolean };
	rate?(): number;
}

/** How long the asked time is shown over a picture that hasn't caught up. */
const HOLD_PLAYING_MS = 1000;
const HOLD_PAUSED_MS = 250;

export class PlayClock {
	now = 0;
	shown: number | null = null;
	actual = 0;
	playing = false;
	volume = 1;
	muted = false;
	rate = 1;
	fps = DEFAULT_FPS;
	/** The frame time on screen when the last seek was asked. */
	left: number | null = null;
	#clock: () => number;

	constructor(clock: () => number = () => performance.now()) {
		this.#clock = clock;
	}

	/** A seek to t was asked. */
	at(t: number): void {
		this.left = this.shown;
		this.now = t;
		this.actual = t;
	}

	read(player: PlayerReport): void {
		this.now = player.time();
		this.shown = player.shownTime?.() ?? null;
		this.fps = usableFps(player.frameRate?.());
		if (this.holds(player)) {
			this.actual = this.now;
		} else {
			this.left = null;
			this.actual = this.shown ?? this.now;
		}
		this.playing = player.playing();
		this.readSound(player);
	}

	readSound(player: PlayerReport): void {
		if (player.volumeControl) {
			this.volume = player.volumeControl.get();
			this.muted = player.volumeControl.muted();
		}
		this.rate = player.rate?.() ?? 1;
	}

	/** Right after a seek the page shows the asked time until the picture
	 * catches up, but never for long on a player that stopped reporting. */
	holds(player: PlayerReport): boolean {
		if (this.left === null || this.shown === null) return false;
		const frame = 1 / this.fps;
		if (Math.abs(this.shown - this.now) < frame / 2) return false;
		const settled = player.settledAt?.() ?? null;
		const age = settled === null ? 0 : this.#clock() - settled;
		const stillOld = this.shown === this.left;
		if (player.playing()) return (stillOld || Math.abs(this.shown - this.now) > frame + 0.001) && age < HOLD_PLAYING_MS;
		return stillOld && settled !== null && age < HOLD_PAUSED_MS;
	}
}

export interface VolumeControl {
	get(): number;
	muted(): boolean;
	set(volume: number): void;
	setMuted(muted: boolean): void;
}

/** Mutes by setting the element's volume to 0 and remembering the old one;
 * the element's own muted flag stays false so that one place holds the state. */
export function volumeControl(
	getMedia: () => HTMLMediaElement | null | undefined,
	onChange: (volume: number) => void,
): VolumeControl {
	let remembered = 1;
	let muted = false;
	return {
		get() {
			if (muted) return remembered;
			return getMedia()?.volume ?? 1;
		},
		muted: () => muted,
		set(volume) {
			const media = getMedia();
			if (media) {
				media.muted = false;
				media.volume = volume;
			}
			muted = volume === 0;
			remembered = volume;
			onChange(volume);
		},
		setMuted(mute) {
			if (mute === muted) return;
			const media = getMedia();
			if (mute) {
				remembered = media?.volume ?? remembered;
				if (media) media.volume = 0;
			} else if (media) {
				media.volume = remembered;
			}
			muted = mute;
			if (media) media.muted = false;
		},
	};
}
