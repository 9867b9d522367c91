// The picture shown while a piece's edge is dragged: the VOD's frame at the
// new edge (its first frame, or the last one before a new end), with a label
// saying which edge and when. Only the latest wanted frame is fetched; a
// replaced picture is freed.
import { api } from '$lib/ipc';
import { LatestFetch } from '$lib/library/latestFetch';
import { clockTextFine } from '$lib/text/text';

export type EdgeFrameShown = { url: string | null; label: string; missing: boolean };
type Side = 'start' | 'end';
type Wanted = { vodId: number; at: number; side: Side };

/** "New first frame · 0:12.3", with a note when no frame could be had. */
export function edgeLabel(side: Side, at: number, missing: boolean): string {
	const label = `New ${side === 'start' ? 'first' : 'last'} frame · ${clockTextFine(at, 1)}`;
	return missing ? `${label} · not downloaded yet; it's fetched once you let go` : label;
}

/** The VOD time whose frame shows a new edge: the start itself, the frame before an end. */
export const edgeTime = (side: Side, at: number, fps: number) => (side === 'start' ? at : Math.max(0, at - 1 / fps));

export class EdgeFrames {
	frame = $state.raw<EdgeFrameShown | null>(null);
	#latest = new LatestFetch<Wanted, string | null>({
		fetch: async ({ vodId, at }) => {
			const bytes = await api.vodFrame(vodId, at, 960);
			return bytes && bytes.byteLength ? URL.createObjectURL(new Blob([bytes as BlobPart], { type: 'image/jpeg' })) : null;
		},
		got: (url, wanted) => (this.frame = { url, label: edgeLabel(wanted.side, wanted.at, !url), missing: !url }),
		free: (url) => url && URL.revokeObjectURL(url),
		failed: (_, wanted) => (this.frame = { url: null, label: edgeLabel(wanted.side, wanted.at, true), missing: true }),
		between: true,
	});

	want(vodId: number, side: Side, at: number, fps: number) {
		this.#latest.want({ vodId, at: edgeTime(side, at, fps), side });
	}

	clear() {
		this.#latest.clear();
		this.frame = null;
	}
}
