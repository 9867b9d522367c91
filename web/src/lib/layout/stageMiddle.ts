// Where the edge strips' chevrons sit: at the vertical middle of the
// player's stage, which the player marks with a `data-stage` attribute. The
// stage is looked up again whenever the main column is resized or its
// content changes, at most once per animation frame.

/** The stage's middle in pixels from the grid's top, or null without a stage of some height. */
export function stageMiddle(stage: { top: number; height: number } | null, gridTop: number): number | null {
	if (!stage || stage.height <= 0) return null;
	return Math.round(stage.top + stage.height / 2 - gridTop);
}

/** Calls `onchange` with the stage's middle now and after every change; answers the stop. */
export function watchStageMiddle(main: HTMLElement, grid: HTMLElement, onchange: (mid: number | null) => void): () => void {
	let frame = 0;
	let last: number | null | undefined;
	let watched: HTMLElement | null = null;
	let boxes: IntersectionObserver | null = null;
	const report = (mid: number | null) => {
		if (mid !== last) onchange((last = mid));
	};
	const measure = () => {
		frame = 0;
		const stage = main.querySelector<HTMLElement>('[data-stage]');
		if (stage !== watched) {
			// The stage's own size changes (a picture's shape arrives) move the middle too.
			if (watched) resized.unobserve(watched);
			if (stage) resized.observe(stage);
			watched = stage;
		}
		boxes?.disconnect();
		boxes = null;
		// Without a stage nothing is read, so content drawn in slices (search
		// hits, library rows) doesn't force a layout every frame.
		if (!stage) return report(null);
		// The boxes come from an intersection observer's first report, made
		// after the browser's own layout of this frame: reading them here
		// forced a layout of a view still being built, in the same task.
		const seen = new Map<Element, DOMRectReadOnly>();
		const observer = new IntersectionObserver((entries) => {
			for (const entry of entries) seen.set(entry.target, entry.boundingClientRect);
			const stageBox = seen.get(stage);
			const gridBox = seen.get(grid);
			if (!stageBox || !gridBox) return;
			observer.disconnect();
			if (boxes === observer) boxes = null;
			report(stageMiddle(stageBox, gridBox.top));
		});
		observer.observe(stage);
		observer.observe(grid);
		boxes = observer;
	};
	const schedule = () => {
		if (!frame) frame = requestAnimationFrame(measure);
	};
	const resized = new ResizeObserver(schedule);
	resized.observe(main);
	const changed = new MutationObserver(schedule);
	changed.observe(main, { childList: true, subtree: true });
	schedule();
	return () => {
		resized.disconnect();
		changed.disconnect();
		boxes?.disconnect();
		if (frame) cancelAnimationFrame(frame);
	};
}
