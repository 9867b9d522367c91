// Warming what opening a VOD will ask for, while the user is about to open
// it: its transcript and its stretches, and when its chat is stored the
// chat's overview and the first rows' messages, all through the per-VOD
// caches that the transcript and its chat column read from. Failures are
// left for the views to meet.
import type { VodRecord } from '$contract/page_types';
import { cachedChatReads, FIRST_CAP, OVERVIEW_BINS } from '$lib/transcript/chatColumn.svelte';
import { gapsToShow, windowPlan } from '$lib/transcript/coverage';
import { loadWhole } from '$lib/transcript/transcriptLoad';

/** The rows whose messages are read ahead. */
const WARM_ROWS = 40;

type Warmed = Pick<VodRecord, 'id' | 'duration' | 'transcribed' | 'chat'>;

export async function prefetchVod(vod: Warmed): Promise<void> {
	const whole = loadWhole(vod.id);
	if (vod.chat !== 'done') {
		await whole.catch(() => undefined);
		return;
	}
	void cachedChatReads.overview(vod.id, vod.duration ?? 0, OVERVIEW_BINS, true).catch(() => undefined);
	let loaded;
	try {
		loaded = await whole;
	} catch {
		return;
	}
	const { lines, stretches } = loaded;
	const length = Math.max(vod.duration ?? 0, lines.at(-1)?.start ?? 0);
	const gaps = gapsToShow(stretches, vod.duration, vod.transcribed, lines.length);
	const rows = windowPlan(lines, gaps, length).slice(0, WARM_ROWS);
	if (!rows.length) return;
	await cachedChatReads
		.windows(
			vod.id,
			rows.map((row) => [row.from, row.to]),
			FIRST_CAP,
		)
		.catch(() => undefined);
}
