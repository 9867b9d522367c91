// The sound and speed rules the player bar and the keys share.
import type { SoundControls } from './playerObject';

/** The speeds in the order a click cycles through them. */
export const SPEEDS = [1, 1.25, 1.5, 2, 0.5, 0.75];

/** The speed after `current` in the cycle; a speed not in it goes to 1. */
export function nextSpeed(current: number): number {
	const at = SPEEDS.indexOf(current);
	return at < 0 ? 1 : SPEEDS[(at + 1) % SPEEDS.length];
}

/** Unmutes at full volume when muted at 0, else flips muted. */
export function toggleMute(player: SoundControls | null | undefined): void {
	const volume = player?.volume;
	if (!volume) return;
	if (volume.muted() && volume.get() === 0) volume.set(1);
	else volume.setMuted(!volume.muted());
}
