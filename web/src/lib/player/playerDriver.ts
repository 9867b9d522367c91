// The page's side of one opened native player: the transport commands, the
// `player-time` reports that come back, and the time the page shows between
// reports. Until the player is open, what the user asks is kept as wanted
// values and applied once it opens. While a command's answer is awaited,
// reports are ignored: the answer carries the state. Every change the page
// asks for is first guessed (the clock stops at the asked time until a
// report says the player runs), so the shown time never runs ahead of a
// player that has not reacted yet.
import type { PlayerStatus, PlayerTime } from '$contract/page_types';
import { knownFps, stepFrames } from '$lib/time/frames';
import { SiteClock } from './siteClock';
import { PlayerTimeFilter, readPlayerTime, type TimeRecord } from './playerTime';
import type { OpenQueue } from './openQueue';
import type { RateControls, VolumeControls } from './playerObject';

/** The transport commands of the open player. */
export interface DriverCommands {
	play(): Promise<PlayerTime>;
	pause(): Promise<PlayerTime>;
	seek(time: number, play: boolean): Promise<PlayerTime>;
	step(frames: number): Promise<PlayerTime>;
	setSpeed(speed: number): Promise<PlayerTime>;
	setVolume(volume: number): Promise<unknown>;
	close(): Promise<unknown>;
}

/** Subscribes to `player-time`; resolves with the unsubscribe. */
export type PlayerTimeEvents = (handler: (record: unknown) => void) => Promise<() => void>;

type Wanted = { time: number; play: boolean };

export class PlayerDriver {
	readonly clock: SiteClock;
	isPlaying = false;
	readonly status = new PlayerTimeFilter();
	gone = false;
	open = false;
	wanted: Wanted | null = null;
	wantedSpeed: number | null = null;
	loud = 1;
	quiet = false;
	length = 0;
	startFps: number | null = null;
	seeks = 0;
	seekSettled: number | null = -Infinity;
	pending = 0;
	opens = 0;
	held: TimeRecord | null = null;
	#unlisten: (() => void) | null = null;

	readonly speed: RateControls;
	readonly volume: VolumeControls;

	constructor(
		private readonly commands: DriverCommands,
		events: PlayerTimeEvents,
		private readonly queue: OpenQueue,
		start: number,
		private readonly now: () => number = () => performance.now(),
	) {
		this.clock = new SiteClock(start, false, false, now);
		void events((record) => this.#report(record)).then(
			(stop) => (this.gone ? stop() : (this.#unlisten = stop)),
			() => console.warn('player time'),
		);
		const driver = this;
		this.speed = {
			get: () => this.clock.speed,
			set(speed) {
				if (!(Number.isFinite(speed) && speed > 0)) return;
				driver.#guess(driver.time(), driver.isPlaying, speed);
				if (driver.open) driver.#command(() => driver.commands.setSpeed(speed));
				else driver.wantedSpeed = speed;
			},
		};
		this.volume = {
			get: () => this.loud,
			muted: () => this.quiet,
			set(volume) {
				if (!(volume >= 0 && volume <= 1)) return;
				driver.loud = volume;
				driver.quiet = volume === 0;
				driver.#sendVolume();
			},
			setMuted(muted) {
				driver.quiet = muted;
				driver.#sendVolume();
			},
		};
	}

	/** A new open starts at `at`. */
	opening(at: number) {
		this.open = false;
		this.opens++;
		this.pending = 0;
		this.held = null;
		this.wanted = null;
		this.#guess(at, false);
	}

	/** The open answered: the wanted volume, speed and seek go to the player now. */
	opened({ fps, duration, status }: PlayerStatus) {
		this.open = true;
		const first = readPlayerTime(status);
		if (first) this.#tell(first);
		if (this.held) this.#tell(this.held);
		this.held = null;
		this.startFps = knownFps(fps);
		this.length = Number.isFinite(duration) && duration > 0 ? duration : 0;
		this.#sendVolume();
		if (this.wantedSpeed !== null) this.speed.set(this.wantedSpeed);
		const wanted = this.wanted;
		this.wantedSpeed = null;
		this.wanted = null;
		if (wanted) this.seek(wanted.time, wanted.play);
	}

	time(): number {
		const now = this.clock.now();
		return this.length > 0 ? Math.min(now, this.length) : now;
	}

	running(): boolean {
		return this.clock.running();
	}

	playing(): boolean {
		return this.isPlaying;
	}

	shown(): number | null {
		return this.status.shown();
	}

	fps(): number | null {
		return this.status.fps() ?? this.startFps;
	}

	settled(): number | null {
		return this.seekSettled;
	}

	togglePlay() {
		const play = !this.isPlaying;
		this.#guess(this.time(), play);
		if (this.open) this.#command(() => (play ? this.commands.play() : this.commands.pause()));
		else this.wanted = { time: this.time(), play };
	}

	seek(time: number, play: boolean) {
		if (!Number.isFinite(time)) return;
		if (!this.open) {
			this.wanted = { time, play: play || (this.wanted?.play ?? false) };
			this.#guess(time, this.wanted.play);
			return;
		}
		this.#guess(time, play || this.isPlaying);
		const seek = ++this.seeks;
		this.seekSettled = null;
		this.#command(() => this.commands.seek(time, play)).then((answered) => {
			if (seek === this.seeks) this.seekSettled = answered ? this.now() : -Infinity;
		});
	}

	step(frames: number) {
		if (!this.open) return;
		// Paused, the player steps from its own frame, which is where the
		// page shows it: the steps typed at once each count before their
		// pictures come, as seeks do. Playing, the frame on screen is the
		// player's alone to tell.
		const fps = this.fps();
		if (!this.isPlaying && fps) this.#guess(stepFrames(this.time(), frames, fps, this.length || Infinity), false);
		this.#command(() => this.commands.step(frames));
	}

	destroy() {
		if (this.gone) return;
		this.gone = true;
		this.#unlisten?.();
		this.#unlisten = null;
		this.queue.close(() => this.commands.close());
	}

	#report(value: unknown) {
		if (this.gone) return;
		const record = readPlayerTime(value);
		if (!record) return;
		if (!this.open) {
			if (!this.held || (record.seq ?? 0) > (this.held.seq ?? 0)) this.held = record;
			return;
		}
		if (this.pending === 0) this.#tell(record);
	}

	#tell(record: TimeRecord) {
		if (!this.status.take(record)) return;
		// A player that wants to play but waits for its first picture doesn't advance.
		this.clock.set(record.time, record.running, record.speed);
		this.isPlaying = record.playing;
	}

	#guess(time: number, playing: boolean, speed = this.clock.speed) {
		this.#tell({
			time,
			playing,
			running: false,
			speed,
			shown: this.status.shown(),
			waiting: false,
			fps: this.status.fps(),
		});
	}

	/** Sends a transport command; its answer is the new state unless a new
	 * open started meanwhile. Answers whether it succeeded. */
	#command(send: () => Promise<unknown>): Promise<boolean> {
		const opens = this.opens;
		this.pending++;
		return send().then(
			(answer) => {
				if (opens !== this.opens) return false;
				this.pending--;
				// An answer with commands still behind it is already out of date.
				const record = readPlayerTime(answer);
				if (record && !this.gone && this.pending === 0) this.#tell(record);
				return true;
			},
			() => {
				if (opens === this.opens) this.pending--;
				return false;
			},
		);
	}

	#sendVolume() {
		if (!this.open || this.gone) return;
		this.commands.setVolume(this.quiet ? 0 : this.loud).catch(() => undefined);
	}
}
