// Stops a press that closed a panel from also acting on what lies under it:
// until the press ends, the document swallows its mouse and click events in
// the capture phase.
const SWALLOWED = ['mousedown', 'pointerup', 'mouseup', 'click'] as const;

let stop: (() => void) | null = null;

export function swallowPress(press: Event) {
	stop?.();
	const swallow = (event: Event) => {
		event.preventDefault();
		event.stopImmediatePropagation();
		if (event.type === 'click') end();
		else if (event.type === 'pointerup' || event.type === 'mouseup') setTimeout(end, 0);
	};
	const other = (event: Event) => {
		if (event !== press) end();
	};
	const end = () => {
		for (const type of SWALLOWED) document.removeEventListener(type, swallow, true);
		document.removeEventListener('pointerdown', other, true);
		document.removeEventListener('pointercancel', other, true);
		if (stop === end) stop = null;
	};
	stop = end;
	for (const type of SWALLOWED) document.addEventListener(type, swallow, true);
	document.addEventListener('pointerdown', other, true);
	document.addEventListener('pointercancel', other, true);
	press.preventDefault();
	press.stopImmediatePropagation();
}
