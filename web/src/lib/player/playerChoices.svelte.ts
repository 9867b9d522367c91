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

export class PlayerChoices {
	#host: ChoiceHost;
	#read = false;
	#captions = $state(true);
	#timeByFrame = $state(false);
	#volume = $state<number | null>(null);
	#speed = $state<number | null>(null);

	constructor(host: ChoiceHost) {
		this.#host = host;
	}

	/** Read on first use: the kept choices load before the page renders, after this module is made. */
	#load() {
		if (this.#read) return;
		this.#read = true;
		this.#captions = this.#host.get(CAPTIONS) !== 'false';
		this.#timeByFrame = this.#host.get(TIME_BY_FRAME) === '1';
		this.#volume = keptNumber(this.#host.get(VOLUME), 0, 1);
		this.#speed = keptNumber(this.#host.get(SPEED), MIN_SPEED, MAX_SPEED);
	}

	get captions(): boolean {
		this.#load();
		return this.#captions;
	}

	set captions(on: boolean) {
		this.#load();
		this.#captions = on;
		this.#host.set(CAPTIONS, on ? 'true' : 'false');
	}

	toggleCaptions() {
		this.captions = !this.captions;
	}

	get timeByFrame(): boolean {
		this.#load();
		return this.#timeByFrame;
	}

	set timeByFrame(on: boolean) {
		this.#load();
		this.#timeByFrame = on;
		this.#host.set(TIME_BY_FRAME, on ? '1' : '0');
	}

	volume(): number | null {
		this.#load();
		return this.#volume;
	}

	setVolume(volume: number) {
		this.#load();
		if (!(volume >= 0 && volume <= 1)) return;
		this.#volume = volume;
		this.#host.set(VOLUME, String(volume));
	}

	speed(): number | null {
		this.#load();
		return this.#speed;
	}

	setSpeed(speed: number) {
		this.#load();
		if (!(speed >= MIN_SPEED && speed <= MAX_SPEED)) return;
		this.#speed = speed;
		this.#host.set(SPEED, String(speed));
	}
}

export const playerChoices = new PlayerChoices(keptChoices);
