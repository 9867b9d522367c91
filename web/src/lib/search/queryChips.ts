// How the back end read a query, as chips, and cutting a filter out of the
// query text when its chip is removed.
import type { QueryNode } from '$contract/page_types';

export type Chip =
	| { kind: 'phrase'; text: string; strict: boolean }
	| { kind: 'not'; text: string; strict: boolean }
	| { kind: 'filter'; key: string; value: string; text: string }
	| { kind: 'or' }
	| { kind: 'open' }
	| { kind: 'close' };

/** "key:value", the value quoted when it holds white space and no quote. */
export function filterText(key: string, value: string): string {
	const quote = /\s/.test(value) && !value.includes('"');
	return `${key}:${quote ? `"${value}"` : value}`;
}

/** The chips of a parsed query in reading order; none for a lone phrase. */
export function chipsOf(tree: QueryNode | null | undefined): Chip[] {
	if (!tree || tree.kind === 'phrase') return [];
	const chips: Chip[] = [];
	const walk = (node: QueryNode, root: boolean) => {
		switch (node.kind) {
			case 'phrase':
				chips.push({ kind: 'phrase', text: node.text, strict: node.strict });
				break;
			case 'not':
				if (node.item.kind === 'phrase') chips.push({ kind: 'not', text: node.item.text, strict: node.item.strict });
				break;
			case 'filter':
				chips.push({ kind: 'filter', key: node.key, value: node.value, text: filterText(node.key, node.value) });
				break;
			case 'or':
			case 'and': {
				if (!root) chips.push({ kind: 'open' });
				node.items.forEach((item, index) => {
					if (index > 0 && node.kind === 'or') chips.push({ kind: 'or' });
					walk(item, false);
				});
				if (!root) chips.push({ kind: 'close' });
				break;
			}
		}
	};
	walk(tree, true);
	return chips;
}

const bounding = (ch: string | undefined) => ch === undefined || /\s/.test(ch) || ch === '(' || ch === ')';

/** Where `form` first stands on its own in `text` (case ignored), or -1. */
function standalone(text: string, form: string): number {
	const lower = text.toLowerCase();
	const wanted = form.toLowerCase();
	for (let at = lower.indexOf(wanted); at >= 0; at = lower.indexOf(wanted, at + 1)) {
		if (bounding(text[at - 1]) && bounding(text[at + form.length])) return at;
	}
	return -1;
}

/** The query without the filter whose text is `filter`; unchanged when the
 * filter does not stand in it. A filter typed with its value quoted although
 * the value needs no quotes is found through its quoted form too. */
export function removeFilter(query: string, filter: string): string {
	const forms = [filter];
	const colon = filter.indexOf(':');
	if (colon > 0 && !filter.includes('"')) forms.push(`${filter.slice(0, colon + 1)}"${filter.slice(colon + 1)}"`);
	let best: { at: number; length: number } | null = null;
	for (const form of forms) {
		const at = standalone(query, form);
		if (at >= 0 && (best === null || at < best.at)) best = { at, length: form.length };
	}
	if (!best) return query;
	const before = query.slice(0, best.at).trimEnd();
	const after = query.slice(best.at + best.length).trimStart();
	const space = before && after && !before.endsWith('(') && !after.startsWith(')') ? ' ' : '';
	return before + space + after;
}
