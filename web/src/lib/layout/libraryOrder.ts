// The order of the library's rows: item keys ("vod:12", "edit:3") that the
// back end keeps. New items go in front; keys of items that are not listed
// stay in the order but show no row.
import type { Doc } from '$contract/page_types';

export const itemKey = (item: Doc) => `${item.kind}:${item.id}`;

/** The order with every listed key it lacks put in front, VODs first. */
export function withNewItemsFirst(order: readonly string[], vodIds: readonly number[], editIds: readonly number[]): string[] {
	const known = new Set(order);
	const fresh = [...vodIds.map((id) => `vod:${id}`), ...editIds.map((id) => `edit:${id}`)].filter((key) => !known.has(key));
	return [...fresh, ...order];
}

/** After a reorder: the rows that were not passed keep their place in front,
 * then the passed items in their new order. */
export function reordered(rows: readonly string[], passed: readonly Doc[]): string[] {
	const moved = passed.map(itemKey);
	const movedSet = new Set(moved);
	return [...rows.filter((key) => !movedSet.has(key)), ...moved];
}

/** Sorts records to the order; an id missing from it sorts first. */
export function sortedByOrder<T extends { id: number }>(records: readonly T[], order: readonly string[], kind: 'vod' | 'edit'): T[] {
	const place = new Map(order.map((key, at) => [key, at]));
	const at = (record: T) => place.get(`${kind}:${record.id}`) ?? -1;
	return [...records].sort((a, b) => at(a) - at(b));
}
