// The words of copy and paste: the text a copy writes to the system
// clipboard, and the toasts of a copy and a paste.
import type { CopySummary, PasteAnswer, VodRecord } from '$contract/page_types';
import { countPhrase } from '$lib/selection/selection.svelte';
import { clockText, momentLink, rangeText } from '$lib/text/text';

export type VodLookup = (id: number) => VodRecord | undefined;

const plural = (count: number, one: string, many: string) => `${count} ${count === 1 ? one : many}`;

/** One line per copied document: its title, its first piece's range and
 * where that comes from (a link at that moment for a site's VOD). */
export function clipboardText(summaries: CopySummary[], vodOf: VodLookup): string {
	return summaries
		.map((summary) => {
			const first = summary.first;
			if (!first) return summary.title;
			const vod = vodOf(first.vodId);
			const where =
				vod && !vod.source_path ? momentLink(vod, first.start) : `— “${vod?.title ?? first.vodTitle}”`;
			let line = `${summary.title} (${rangeText(first.start, first.end)}) ${where}`;
			if (summary.pieces > 1) line += ` + ${plural(summary.pieces - 1, 'more piece', 'more pieces')}`;
			return line;
		})
		.join('\n');
}

export function copiedToast(summaries: CopySummary[], vodOf: VodLookup): string {
	if (summaries.length === 1) {
		const [one] = summaries;
		if (one.kind === 'clip') return `Copied “${one.title}”`;
		const title = one.first ? (vodOf(one.first.vodId)?.title ?? one.first.vodTitle) : null;
		return `Copied ${clockText(one.length)}${title !== null ? ` of “${title}”` : ''}`;
	}
	const clips = summaries.filter((summary) => summary.kind === 'clip').length;
	return `Copied ${countPhrase([
		[clips, 'clip', 'clips'],
		[summaries.length - clips, 'stretch', 'stretches'],
	])}`;
}

export function pastedToast(answer: PasteAnswer): string {
	let text = answer.span
		? `Pasted ${clockText(answer.span[1] - answer.span[0])}`
		: `Pasted ${plural(answer.clips.length, 'clip', 'clips')}`;
	if (answer.dropped > 0) text += `, less ${plural(answer.dropped, 'piece', 'pieces')} whose VOD is gone`;
	if (answer.refused > 0) text += `; ${answer.refused} of another VOD left out (those go in an edit)`;
	return text;
}
