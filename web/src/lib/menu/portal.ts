// Moves an element to the end of the document body, so that it is drawn
// above everything else on the page.
export function portal(node: HTMLElement) {
	document.body.appendChild(node);
	return {
		destroy() {
			node.remove();
		},
	};
}
