// The document a view shows: a VOD or an edit.
import type { Doc } from '$contract/page_types';
export type { Doc };

/** "vod:12": how stores compare documents. */
export function docKey(doc: Doc): string {
	return `${doc.kind}:${doc.id}`;
}

export function parseDocKey(key: string): Doc {
	const [kind, id] = key.split(':');
	return { kind: kind === 'edit' ? 'edit' : 'vod', id: Number(id) };
}
