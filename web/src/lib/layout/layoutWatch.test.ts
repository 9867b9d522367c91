import { describe, expect, it } from 'vitest';
import { scrollBack, type Frames } from './scrollBack';
import { stageMiddle } from './stageMiddle';
import { readPaneTab, swapOffered } from './layoutRules';

/** Animation frames run by hand, 16 ms apart. */
function manualFrames() {
	let clock = 0;
	let queued: (() => void) | null = null;
	const frames: Frames = {
		request: (run) => {
			queued = run;
			return 1;
		},
		cancel: () => (queued = null),
		now: () => clock,
	};
	return {
		frames,
		get pending() {
			return queued !== null;
		},
		tick() {
			clock += 16;
			const run = queued;
			queued = null;
			run?.();
		},
	};
}

/** An element whose offset is clamped to its content, like a real one. */
function scroller(contentRoom: number) {
	let top = 0;
	return {
		room: contentRoom,
		get scrollTop() {
			return top;
		},
		set scrollTop(value: number) {
			top = Math.max(0, Math.min(value, this.room));
		},
	};
}

describe('scrolling back', () => {
	it('keeps setting the offset while the content arrives, then stops once it sticks', () => {
		const run = manualFrames();
		const body = scroller(100);
		scrollBack(() => body, 900, run.frames);
		expect(body.scrollTop).toBe(100);
		run.tick();
		body.room = 5000; // the transcript's lines came in
		run.tick();
		expect(body.scrollTop).toBe(900);
		run.tick();
		expect(run.pending).toBe(false);
	});

	it('waits for a view that is not there yet, and gives up after two seconds', () => {
		const run = manualFrames();
		let body: ReturnType<typeof scroller> | null = null;
		scrollBack(() => body, 400, run.frames);
		run.tick();
		body = scroller(0);
		for (let i = 0; i < 200 && run.pending; i++) run.tick();
		expect(run.pending).toBe(false);
		expect(body.scrollTop).toBe(0);
	});

	it('stops when asked', () => {
		const run = manualFrames();
		const stop = scrollBack(() => scroller(0), 50, run.frames);
		stop();
		expect(run.pending).toBe(false);
	});
});

describe('layout inputs', () => {
	it.each([
		[null, 0, null],
		[{ top: 100, height: 0 }, 0, null],
		[{ top: 152, height: 300 }, 0, 302],
		[{ top: 152, height: 301 }, 52, 251],
	])('stage %o under a grid at %d: chevrons at %s', (stage, gridTop, mid) => expect(stageMiddle(stage, gridTop)).toBe(mid));

	it('reads the kept narrow tab', () => {
		expect(readPaneTab('annotations')).toBe('annotations');
		expect(readPaneTab(null)).toBe('transcript');
		expect(readPaneTab('chapters')).toBe('transcript');
	});

	const playable = { short: true, editShown: false, resultsUp: false, record: { audio_only: false }, hasPlayer: true };
	it.each([
		[playable, true],
		[{ ...playable, short: false }, false],
		[{ ...playable, editShown: true }, false],
		[{ ...playable, resultsUp: true }, false],
		[{ ...playable, record: null }, false],
		[{ ...playable, hasPlayer: false }, false],
		[{ ...playable, record: { audio_only: true } }, false],
	])('swap offered for %o: %s', (inputs, offered) => expect(swapOffered(inputs)).toBe(offered));
});
