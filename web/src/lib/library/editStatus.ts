// What an edit's row says of it: its pieces, length and render state.
import type { EditRecord } from '$contract/page_types';
import { clockText } from '$lib/text/text';

type SummaryEdit = Pick<EditRecord, 'pieces' | 'length' | 'status' | 'current'>;

/** "Empty", or "2 pieces · 1:05" followed by the render state. `fraction`
 * is how far a running render has got, when known. */
export function editSummary(edit: SummaryEdit, fraction: number | null = null): string {
	if (!edit.pieces) return 'Empty';
	let text = `${edit.pieces} piece${edit.pieces === 1 ? '' : 's'} · ${clockText(edit.length)}`;
	// A new edit waits too, never rendered: it renders once it is cutting or a
	// render asked for has a fraction.
	const rendering = edit.status === 'cutting' || (edit.status === 'waiting' && fraction !== null);
	if (rendering) text += fraction === null ? ' · rendering…' : ` · rendering ${Math.round(fraction * 100)}%`;
	else if (edit.status === 'error') text += " · couldn't render";
	else if (edit.status === 'ready') text += edit.current ? ' · rendered' : ' · changed since rendered';
	return text;
}
