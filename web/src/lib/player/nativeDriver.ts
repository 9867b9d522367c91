// The driver of the program's native player, on the real transport commands
// and `player-time` events, starting from the kept volume and speed.
import { api } from '$lib/ipc/api';
import { appEvents } from '$lib/ipc/appEvents';
import { openQueue } from './openQueue';
import { playerChoices } from './playerChoices.svelte';
import { PlayerDriver } from './playerDriver';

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
