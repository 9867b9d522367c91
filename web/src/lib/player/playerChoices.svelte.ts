// The player choices the user keeps between runs: captions on or off, the
// volume, the speed, and whether the bar shows the time by frame. Every
// player reads them when it starts and writes volume and speed back when the
// user changes them. Kept as text in the page's kept choices; a kept volume
// or speed outside its range (or no number at all) is ignored.
import { keptChoices } from '$lib/ipc/keptChoices';

export interface ChoiceHost {
	get(key: string): string | null;
	set(key: string, value: string): void;
}

const CAPTIONS = 'wrenquill.captions';
const VOLUME = 'wrenquill.volume';
const SPEED = 'wrenquill.speed';
const TIME_BY_FRAME = 'wrenquill.timeByFrame';

export const MIN_SPEED = 0.25;
export const MAX_SPEED = 4;

/** The number a kept text holds when it lies in [low, high]; else null. */
export function keptNumber(text: string | null, low: number, high: number): number | null {
	if (text === null || text.trim() === '') return null;
	const value = Number(text);
	return Number.isFinite(value) && value >= low && value <= high ? value : null;
}

/** Reads the kept text each time (the kept choices load before the page
 * renders, after this store is made); a change bumps a version so views
 * that read a choice follow it. */
export class PlayerChoices {
	#host: ChoiceHost;
	#version = $state(0);

	constructor(host: ChoiceHost) {
		this.#host = host;
	}

	#read(key: string): string | null {
		void this.#version;
		return this.#host.get(key);
	}

	#write(key: string, value: string) {
		this.#host.set(key, value);
		this.#version++;
	}

	get captions(): boolean {
		return this.#read(CAPTIONS) !== 'false';
	}

	set captions(on: boolean) {
		this.#write(CAPTIONS, on ? 'true' : 'false');
	}

	toggleCaptions() {
		this.captions = !this.captions;
	}

	get timeByFrame(): boolean {
		return this.#read(TIME_BY_FRAME) === '1';
	}

	set timeByFrame(on: boolean) {
		this.#write(TIME_BY_FRAME, on ? '1' : '0');
	}

	volume(): number | null {
		return keptNumber(this.#read(VOLUME), 0, 1);
	}

	setVolume(volume: number) {
		if (volume >= 0 && volume <= 1) this.#write(VOLUME, String(volume));
	}

	speed(): number | null {
		return keptNumber(this.#read(SPEED), MIN_SPEED, MAX_SPEED);
	}

	setSpeed(speed: number) {
		if (speed >= MIN_SPEED && speed <= MAX_SPEED) this.#write(SPEED, String(speed));
	}
}

export const playerChoices = new PlayerChoices(keptChoices);
