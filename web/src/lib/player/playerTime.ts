// The native player's `player-time` records: read from an event or an
// answer, and kept in order by their sequence numbers.
import type { PlayerTime } from '$contract/page_types';
import { knownFps } from '$lib/time/frames';

/** A record as the page tells it: a guess of its own has no `seq`. */
export type TimeRecord = Omit<PlayerTime, 'seq'> & { seq?: number };

const finiteOr = (value: unknown, otherwise: number | null) =>
	typeof value === 'number' && Number.isFinite(value) ? value : otherwise;

/** A record of the player's time, or null when the value isn't one. */
export function readPlayerTime(value: unknown): TimeRecord | null {
	if (!value || typeof value !== 'object') return null;
	const record = value as Record<string, unknown>;
	const time = finiteOr(record.time, null);
	if (time === null) return null;
	const seq = finiteOr(record.seq, null);
	return {
		...(seq === null ? {} : { seq }),
		time,
		playing: record.playing === true,
		running: record.running === true,
		speed: finiteOr(record.speed, null) ?? 1,
		shown: finiteOr(record.shown, null),
		waiting: record.waiting === true,
		fps: knownFps(record.fps as number | null),
	};
}

/** Takes records in the order of their `seq`: one that isn't newer than
 * the newest taken is refused; a record without `seq` (a guess) is always taken. */
export class PlayerTimeFilter {
	newest = 0;
	last: TimeRecord | null = null;

	take(record: TimeRecord): boolean {
		if (typeof record.seq === 'number') {
			if (record.seq <= this.newest) return false;
			this.newest = record.seq;
		}
		this.last = record;
		return true;
	}

	shown(): number | null {
		return this.last?.shown ?? null;
	}

	fps(): number | null {
		return this.last?.fps ?? null;
	}
}
