// The driver of the program's native player, on the real transport commands
// and `player-time` events, starting from the kept volume and speed.
import { api } from '$lib/ipc/api';
import { appEvents } from '$lib/ipc/appEvents';
import { openQueue } from './openQueue';
import { playerChoices } from './playerChoices.svelte';
import { PlayerDriver } from './playerDriver';
import type { RateControls, VolumeControls } from './playerObject';

export function nativeDriver(start: number): PlayerDriver {
	const driver = new PlayerDriver(
		{
			play: () => api.playerPlay(),
			pause: () => api.playerPause(),
			seek: (time, play) => api.playerSeek(time, play),
			step: (frames) => api.playerStep(frames),
			setSpeed: (speed) => api.playerSetSpeed(speed),
			setVolume: (volume) => api.playerSetVolume(volume),
			close: () => api.playerClose(),
		},
		appEvents.playerTime,
		openQueue,
		start,
	);
	const keptVolume = playerChoices.volume();
	if (keptVolume !== null) driver.volume.set(keptVolume);
	const keptSpeed = playerChoices.speed();
	if (keptSpeed !== null) driver.speed.set(keptSpeed);
	return driver;
}

/** The driver's volume and speed; each change is also kept as the user's choice. */
export function keptControls(driver: PlayerDriver): { sound: VolumeControls; speed: RateControls } {
	return {
		sound: {
			get: () => driver.volume.get(),
			muted: () => driver.volume.muted(),
			set(volume) {
				driver.volume.set(volume);
				playerChoices.setVolume(volume);
			},
			setMuted: (muted) => driver.volume.setMuted(muted),
		},
		speed: {
			get: () => driver.speed.get(),
			set(rate) {
				driver.speed.set(rate);
				playerChoices.setSpeed(rate);
			},
		},
	};
}
