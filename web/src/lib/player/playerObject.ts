// The one interface every player gives the VOD view, whatever shows the
// picture (the native screen, the page's own video element, a site's
// player): the player bar, the keys and the play clock drive them alike.
import type { VodRecord } from '$contract/page_types';

export interface VolumeControls {
	get(): number;
	muted(): boolean;
	set(volume: number): void;
	setMuted(muted: boolean): void;
}

export interface RateControls {
	get(): number;
	set(rate: number): void;
}

/** Volume and speed, of a player or of the placeholder before one exists. */
export interface SoundControls {
	volume?: VolumeControls;
	rate?: RateControls;
}

export interface PlayerObject extends SoundControls {
	seek(time: number, play: boolean): void;
	time(): number;
	/** The time of the picture on screen, or null when the player can't tell. */
	shown?(): number | null;
	/** The page's milliseconds at which the latest seek settled; null while one is under way. */
	settled?(): number | null;
	fps?(): number | null;
	playing(): boolean;
	togglePlay(): void;
	step?(frames: number): void;
	/** The media's own length, seconds (0 when unknown). */
	duration?(): number;
	drawsCaptions(): boolean;
	/** The sound-only flag the picture gave (a video element whose width is 0). */
	pictureless?(): boolean;
	/** A site's player: hides its own captions while the page shows its strip. */
	stripCaptions?(on: boolean): void;
	/** A site's player ignored a press of play (the user must press it there). */
	refused?(): boolean;
	destroy(): void;
}

/** Starts a player in `host`; `onerror` hears its failures (null: playing again). */
export type PlayerFunction = (
	host: HTMLElement,
	vod: VodRecord,
	start: number,
	autoplay: boolean,
	onerror: (text: string | null) => void,
) => Promise<PlayerObject>;
