// The page's scripts link its stylesheets as they load them, and the
// framework may start a view before the stylesheet it brought has come: on a
// busy machine the page was then laid out, measured and shown without its
// styles. The links are watched from before the first is made, so a
// stylesheet that failed is known as surely as one that came, and nothing
// waits for one forever.

const arrivals: Promise<void>[] = [];

function watch(link: HTMLLinkElement) {
	if (link.sheet) return;
	arrivals.push(
		new Promise((done) => {
			link.addEventListener('load', () => done(), { once: true });
			link.addEventListener('error', () => done(), { once: true });
		}),
	);
}

/** Watches the stylesheet links added to `head` from now on. A link's load
 * or error comes in a later task than its adding, so none is missed. */
export function watchStylesheets(head: HTMLElement = document.head): () => void {
	const observer = new MutationObserver((records) => {
		for (const record of records)
			for (const node of record.addedNodes)
				if (node instanceof HTMLLinkElement && node.rel === 'stylesheet') watch(node);
	});
	observer.observe(head, { childList: true });
	return () => observer.disconnect();
}

/** Settles once every stylesheet linked so far has loaded or failed. */
export function stylesheetsIn(): Promise<void> {
	return Promise.all(arrivals).then(() => undefined);
}
