// A smooth time between a player's reports: an anchor (a media time and the
// page's clock when it was set) that runs at the speed while the player
// plays. A clock that waits for reports runs only while the last report
// says the media moves; the native player's driver sets it from each report
// and so never waits.

export class SiteClock {
	seconds: number;
	/** The page's milliseconds when `seconds` was set. */
	at: number;
	speed = 1;
	isPlaying: boolean;
	/** Whether the last report said the media moves (for a clock that waits). */
	moving = false;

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
}
