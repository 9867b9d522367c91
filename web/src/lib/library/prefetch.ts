// Warming what opening a VOD will ask for, while the user is about to open
// it: its transcript and its stretches, through the per-VOD caches that the
// transcript reads from. Failures are left for the views to meet.
import { loadWhole } from '$lib/transcript/transcriptLoad';

export function prefetchVod(vodId: number): void {
	void loadWhole(vodId).catch(() => undefined);
}
