// What a drop onto the window carries: a link list or plain text, one entry
// a line. Lines starting with "#" are a link list's comments. The web view
// hands files dragged from the system's file manager over as "file:" links;
// they become paths, to be added as files.

export function splitDrop(text: string): { links: string[]; paths: string[] } {
	const links: string[] = [];
	const paths: string[] = [];
	for (const raw of text.split(/\r?\n/)) {
		const line = raw.trim();
		if (!line || line.startsWith('#')) continue;
		const path = filePath(line);
		if (path) paths.push(path);
		else links.push(line);
	}
	return { links, paths };
}

/** The local path of a "file:" link, or null for anything else. */
function filePath(line: string): string | null {
	if (!/^file:\/\//i.test(line)) return null;
	try {
		const url = new URL(line);
		// Only this computer's files: a host other than localhost names another machine.
		if (url.host && url.host !== 'localhost') return null;
		return decodeURIComponent(url.pathname);
	} catch {
		return null;
	}
}
