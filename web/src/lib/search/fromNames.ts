// The names of the "from" text: finished names (separated by commas outside
// double quotes) and the name still being typed.

export type FromNames = { finished: string[]; typing: string };

const unquoted = (name: string) => name.replaceAll('"', '').trim();

export function readFromNames(text: string): FromNames {
	const finished: string[] = [];
	let current = '';
	let quoted = false;
	for (const ch of text) {
		if (ch === '"') quoted = !quoted;
		if (ch === ',' && !quoted) {
			const name = current.trim();
			if (unquoted(name)) finished.push(name);
			current = '';
		} else current += ch;
	}
	return { finished, typing: unquoted(current) };
}

/** The finished names in lower case without quotes, to leave out of the suggestions. */
export function finishedKeys(text: string): Set<string> {
	return new Set(readFromNames(text).finished.map((name) => unquoted(name).toLowerCase()));
}

/** The text with the name being typed replaced by `picked`. */
export function pickName(text: string, picked: string): string {
	const { finished } = readFromNames(text);
	return [...finished, picked.includes(',') ? `"${picked}"` : picked].join(', ');
}
