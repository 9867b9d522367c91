// A user's mark record of a VOD, for the tests of the marks and the timeline.
import type { MarkRecord } from '$contract/page_types';

export const markRecord = (id: number, kind: MarkRecord['kind'], start: number, extra: Partial<MarkRecord> = {}): MarkRecord => ({
	id,
	vod_id: 1,
	kind,
	start,
	end: null,
	text: null,
	category: null,
	note: null,
	icon: null,
	source: 'user',
	...extra,
});
