// A smooth time between a player's reports: an anchor (a media time and the
// page's clock when it was set) that runs at the speed while the player
// plays. A clock that waits for reports runs only while the last report
// says the media moves; the native player's driver sets it from each report
// and so never waits. A site's player reports now and then, late and out of
// order: `heardAt` takes its reports so that the time never jumps back for
// a stale one, and a seek the page asked for holds until a report near its
// target arrives.

/** Reports are carried forward at most this long past their arrival. */
const CARRY_S = 1.5;
/** A report this close to where the clock shows is drift, not a jump. */
const DRIFT_S = 0.3;
/** A report further than this from a seek's target is not the seek's yet. */
const NOT_YET_S = 2;
/** A seek is waited for at most this long. */
const SEEK_WAIT_MS = 15_000;

type Heard = { seconds: number; at: number; moving: boolean };
type Seeking = { target: number; play: boolean; until: number; seen: boolean };

export class SiteClock {
	seconds: number;
	/** The page's milliseconds when `seconds` was set. */
	at: number;
	speed = 1;
	isPlaying: boolean;
	/** Whether the last report said the media moves (for a clock that waits). */
	moving = false;
	/** The last report, rebased as the clock moved on. */
	heard: Heard | null = null;
	/** The last time value a report gave. */
	said: number | null = null;
	seeking: Seeking | null = null;
	/** Something changed since the last report that set the clock. */
	changed = true;

	constructor(
		start: number,
		playing: boolean,
		readonly waits: boolean,
		private readonly clock: () => number = () => performance.now(),
	) {
		this.seconds = start;
		this.isPlaying = playing;
		this.at = clock();
	}

	running(): boolean {
		return this.isPlaying && (!this.waits || this.moving);
	}

	now(): number {
		if (!this.running()) return this.seconds;
		return this.seconds + ((this.clock() - this.at) / 1000) * this.speed;
	}

	/** Puts the clock at t, running or not, at a speed. */
	set(t: number, playing: boolean, speed = this.speed) {
		this.seconds = t;
		this.at = this.clock();
		this.isPlaying = playing;
		if (Number.isFinite(speed) && speed > 0) this.speed = speed;
	}

	/** A new speed from now on: the time does not jump. */
	setSpeed(speed: number) {
		if (!(Number.isFinite(speed) && speed > 0) || speed === this.speed) return;
		this.set(this.now(), this.isPlaying, speed);
	}

	/** Runs a change that may start or stop the clock without a jump. */
	#update(change: () => void) {
		const t = this.now();
		const was = this.running();
		change();
		if (this.running() !== was) {
			this.seconds = t;
			this.at = this.clock();
		}
	}

	#hear(seconds: number, moving: boolean) {
		this.#update(() => {
			this.heard = { seconds, at: this.clock(), moving };
			this.moving = moving;
		});
	}

	/** The time of the picture the site shows: its last report carried
	 * forward while it said the media moves; null before any report. */
	shown(): number | null {
		const heard = this.heard;
		if (!heard) return null;
		if (!heard.moving) return heard.seconds;
		return heard.seconds + Math.min((this.clock() - heard.at) / 1000, CARRY_S) * this.speed;
	}

	/** A new speed from now on, the last report rebased so it doesn't jump either. */
	changeSpeed(speed: number) {
		if (!(Number.isFinite(speed) && speed > 0) || speed === this.speed) return;
		const shown = this.shown();
		if (this.heard && shown !== null) this.heard = { ...this.heard, seconds: shown, at: this.clock() };
		this.setSpeed(speed);
	}

	/** Wanted playing, or not. */
	want(playing: boolean) {
		this.#update(() => (this.isPlaying = playing));
	}

	/** The page sought to t: the clock waits there for the site's report of it. */
	asked(t: number, play: boolean) {
		const shown = this.shown();
		this.#update(() => {
			if (this.heard && shown !== null) this.heard = { seconds: shown, at: this.clock(), moving: false };
			this.moving = false;
			if (play) this.isPlaying = true;
		});
		this.seconds = t;
		this.at = this.clock();
		this.seeking = { target: t, play, until: this.clock() + SEEK_WAIT_MS, seen: false };
	}

	/** A report of the site's time, and whether its media moves (when it says). */
	heardAt(t: number, moving?: boolean) {
		const repeat = this.said !== null && t === this.said;
		this.said = t;
		const nowMs = this.clock();
		if (this.seeking && nowMs > this.seeking.until) this.seeking = null;
		const wasMoving = this.heard?.moving ?? false;
		const movingNow = moving ?? wasMoving;
		const seeking = this.seeking;
		if (seeking) {
			if (repeat || Math.abs(t - seeking.target) > NOT_YET_S) {
				this.#hear(seeking.seen ? (this.shown() ?? seeking.target) : seeking.target, movingNow);
				if (!movingNow) {
					this.seconds = seeking.target;
					this.at = nowMs;
				}
				return;
			}
			seeking.seen = true;
			if (!(seeking.play && !movingNow)) this.seeking = null;
		}
		if (repeat) {
			if (movingNow && moving !== false) return;
			const at = this.shown() ?? t;
			this.#hear(at, false);
			this.seconds = at;
			this.at = nowMs;
			return;
		}
		const shown = this.shown();
		if (!this.changed && !this.seeking && wasMoving && movingNow && shown !== null && Math.abs(t - shown) <= DRIFT_S) {
			this.heard = { seconds: shown, at: nowMs, moving: true };
			return;
		}
		this.#hear(t, movingNow);
		this.seconds = t;
		this.at = nowMs;
		this.changed = false;
	}

	/** A report that says only whether the media moves. */
	heardMoving(moving: boolean) {
		if ((this.heard?.moving ?? this.moving) !== moving) this.changed = true;
		this.#hear(this.shown() ?? this.now(), moving);
	}

	/** A site's report: the wanted playing state from `active` (playing or
	 * buffering) when known, then the time, else whether it moves. Times
	 * that aren't finite or are negative are ignored. */
	report(time: unknown, playingNow?: boolean, active?: boolean) {
		if (active !== undefined) this.want(active);
		if (typeof time === 'number' && Number.isFinite(time) && time >= 0) this.heardAt(time, playingNow);
		else if (playingNow !== undefined) this.heardMoving(playingNow);
	}
}
