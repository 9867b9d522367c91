// The player bar's rules, the kept choices, the hold menu, the caption
// drawing's sizes and wrapping, and the seek keeper.
import { describe, expect, it } from 'vitest';
import { volumeControl } from '$lib/time/playClock';
import { captionOverlay, captionSizes, wrapWords, type DrawHost } from './captionDrawing';
import { HoldMenu, type HoldHost } from './holdMenu.svelte';
import { PlayerChoices } from './playerChoices.svelte';
import { readPlayerTime } from './playerTime';
import { seekKeeper, type SeekMedia } from './seekKeeper';
import { nextSpeed, toggleMute } from './sound';
import { captionLines } from './vodCaptions.svelte';

describe('player choices', () => {
	const choices = (kept: Record<string, string>) => {
		const written: [string, string][] = [];
		const store = new PlayerChoices({ get: (key) => kept[key] ?? null, set: (key, value) => written.push([key, value]) });
		return { store, written };
	};

	it.each([
		[{}, true, null, null],
		[{ 'wrenquill.captions': 'false', 'wrenquill.volume': '0.3', 'wrenquill.speed': '1.5' }, false, 0.3, 1.5],
		[{ 'wrenquill.volume': '1.5', 'wrenquill.speed': '0.2' }, true, null, null],
		[{ 'wrenquill.volume': 'abc', 'wrenquill.speed': '' }, true, null, null],
		[{ 'wrenquill.volume': ' ', 'wrenquill.speed': 'Infinity' }, true, null, null],
		[{ 'wrenquill.volume': '0', 'wrenquill.speed': '4' }, true, 0, 4],
	])('reads %j as captions %s, volume %s, speed %s', (kept, captions, volume, speed) => {
		const { store } = choices(kept);
		expect([store.captions, store.volume(), store.speed()]).toEqual([captions, volume, speed]);
	});

	it('writes each change as text and ignores values out of range', () => {
		const { store, written } = choices({});
		store.toggleCaptions();
		store.setVolume(0.55);
		store.setVolume(2);
		store.setSpeed(8);
		store.setSpeed(0.5);
		store.timeByFrame = true;
		expect(written).toEqual([
			['wrenquill.captions', 'false'],
			['wrenquill.volume', '0.55'],
			['wrenquill.speed', '0.5'],
			['wrenquill.timeByFrame', '1'],
		]);
	});
});

describe('speed and mute', () => {
	it.each([
		[1, 1.25],
		[2, 0.5],
		[0.75, 1],
		[3, 1],
	])('a click on %s× goes to %s×', (from, to) => expect(nextSpeed(from)).toBe(to));

	it('unmutes at full volume when muted at 0, else flips muted', () => {
		const media = { volume: 0.6, muted: false } as HTMLMediaElement;
		const volume = volumeControl(() => media, () => {});
		volume.set(0);
		toggleMute({ volume });
		expect([volume.muted(), media.volume]).toEqual([false, 1]);
		toggleMute({ volume });
		expect([volume.muted(), media.volume]).toEqual([true, 0]);
		toggleMute({ volume });
		expect(media.volume).toBe(1);
	});
});

describe('hold menu', () => {
	/** The window's listeners and timers, driven by hand. */
	function page(entries: Record<string, Element>) {
		const listeners = new Map<string, (event: PointerEvent) => void>();
		let timers: { run: () => void; at: number }[] = [];
		let clock = 0;
		const host: HoldHost = {
			listen(type, handler) {
				listeners.set(type, handler);
				return () => listeners.delete(type);
			},
			elementAt: (x, y) => entries[`${x},${y}`] ?? null,
			setTimeout(run, ms) {
				const timer = { run, at: clock + ms };
				timers.push(timer);
				return timer;
			},
			clearTimeout(timer) {
				timers = timers.filter((each) => each !== timer);
			},
		};
		const pass = (ms: number) => {
			clock += ms;
			const due = timers.filter((timer) => timer.at <= clock);
			timers = timers.filter((timer) => timer.at > clock);
			for (const timer of due) timer.run();
		};
		const fire = (type: string, x: number, y: number, buttons = 1) =>
			listeners.get(type)?.({ clientX: x, clientY: y, buttons } as PointerEvent);
		return { host, pass, fire, listening: () => listeners.size };
	}
	const entry = (speed: string) => ({ closest: () => ({ speed }) }) as unknown as Element;

	it('opens after a 400 ms press, points at the entry slid to, picks it on release and swallows the click after', () => {
		const picked: unknown[] = [];
		const { host, pass, fire, listening } = page({ '10,90': entry('1.5') });
		const menu = new HoldMenu('[data-speed]', (element) => picked.push(element), () => {}, host);
		menu.down({ button: 0, clientX: 10, clientY: 10 });
		pass(399);
		expect(menu.open).toBe(false);
		pass(1);
		expect([menu.open, menu.held]).toEqual([true, true]);
		fire('pointermove', 10, 90);
		expect(menu.pointed).toEqual({ speed: '1.5' });
		fire('pointerup', 10, 90);
		expect(picked).toEqual([{ speed: '1.5' }]);
		expect([menu.open, menu.held, listening()]).toEqual([false, true, 0]);
		pass(0);
		expect(menu.held).toBe(false);
	});

	it('opens nothing for a press that moves 5 px, and opens on a right-click', () => {
		const { host, pass, fire } = page({});
		let opened = 0;
		const menu = new HoldMenu('[data-speed]', () => {}, () => opened++, host);
		menu.down({ button: 0, clientX: 10, clientY: 10 });
		fire('pointermove', 13, 14);
		pass(500);
		expect([menu.open, opened]).toEqual([false, 0]);
		menu.down({ button: 2, clientX: 10, clientY: 10 });
		pass(500);
		expect(menu.open).toBe(false);
		menu.menu({ preventDefault: () => {} });
		expect([menu.open, menu.held, opened]).toEqual([true, false, 1]);
	});
});

describe('captions drawing', () => {
	/** Every character is 10 px wide. */
	const measure = (text: string) => text.length * 10;

	it.each([
		['a few words in a wide box', 'one two three', 200, ['one two three']],
		['words wrapped at the width', 'one two three four', 90, ['one two', 'three', 'four']],
		['a 60-character word in a narrow box', 'x'.repeat(60), 250, ['x'.repeat(25), 'x'.repeat(25), 'x'.repeat(10)]],
		['a long word after a short one, whose tail later words extend', 'go abcdefgh ij', 50, ['go', 'abcde', 'fgh', 'ij']],
		['a box narrower than one character', 'ab', 5, ['a', 'b']],
		['white space only', ' \n\t ', 100, []],
	])('wraps %s', (_, text, width, lines) => {
		expect(wrapWords(text, width, measure)).toEqual(lines);
	});

	it.each([
		[false, 1000, 22, 10],
		[false, 400, 13, 10],
		[false, 700, 16.8, 10],
		[true, 1000, 34, 40],
	])('sizes a caption (full screen %s) in a window %i px tall: %s px text, %s px from the bottom', (full, height, font, bottom) => {
		const sizes = captionSizes(full, height);
		expect(sizes.font).toBeCloseTo(font, 9);
		expect(sizes.bottom).toBeCloseTo(bottom, 9);
		expect(sizes.lineHeight).toBeCloseTo(font * 1.35, 9);
	});

	it('places a drawn caption centred above the bottom at device resolution, and draws nothing without a canvas', () => {
		const context = {
			font: '',
			measureText: (text: string) => ({ width: text.length * 10 }),
			scale() {},
			beginPath() {},
			moveTo() {},
			arcTo() {},
			closePath() {},
			fill() {},
			fillText() {},
		};
		const host: DrawHost = {
			canvas: (width, height) => ({ width, height, getContext: () => context }) as unknown as HTMLCanvasElement,
			ratio: 2,
			fontFamily: 'sans-serif',
			innerHeight: 1000,
		};
		const overlay = captionOverlay('hello there', 640, 360, false, 0, host);
		// 11 characters plus 8 px each side, one 22 × 1.35 px line, rounded up.
		expect(overlay?.rect).toEqual({ x: 257, y: 360 - 10 - 30, width: 126, height: 30 });
		expect([overlay?.canvas.width, overlay?.canvas.height]).toEqual([252, 60]);
		expect(captionOverlay('hello', 640, 360, false, 0, { ...host, canvas: () => null })).toBeNull();
	});

	it('keeps well-formed caption lines only, in order, as text', () => {
		const lines = captionLines([
			{ start: 5, end: 6, text: '<b>bold</b>' },
			{ start: 1, end: 2, text: 'first' },
			{ start: 3, end: 3, text: 'empty' },
			{ start: 'x', end: 4, text: 'bad' },
			null,
		]);
		expect(lines.map((line) => line.text)).toEqual(['first', '<b>bold</b>']);
		expect(captionLines({ lines: [] })).toEqual([]);
	});
});

describe('player time records', () => {
	it.each([
		[{ seq: 3, time: 2, playing: true, running: true, speed: 1.5, shown: 1.9, waiting: false, fps: 25 }, { seq: 3, fps: 25, speed: 1.5 }],
		[{ seq: 4, time: 2, speed: Number.NaN, fps: -1 }, { seq: 4, fps: null, speed: 1 }],
		[{ time: 2, fps: Infinity }, { fps: null }],
	])('reads %j', (value, want) => {
		expect(readPlayerTime(value)).toMatchObject(want);
	});

	it.each([[null], ['text'], [{ seq: 1 }], [{ seq: 1, time: Number.NaN }]])('reads %j as no record', (value) => {
		expect(readPlayerTime(value)).toBeNull();
	});
});

describe('seek keeper', () => {
	/** A media element that rounds every seek by `rounding`. */
	function media(rounding = 0) {
		const handlers = new Map<string, () => void>();
		let time = 0;
		const element = {
			seeking: false,
			readyState: 0,
			sets: 0,
			get currentTime() {
				return time;
			},
			set currentTime(value: number) {
				element.sets++;
				time = value + rounding;
			},
			addEventListener: (type: string, handler: () => void) => handlers.set(type, handler),
			removeEventListener: (type: string) => handlers.delete(type),
			fire: (type: string) => handlers.get(type)?.(),
		};
		return element;
	}

	it('sets a seek made before the metadata again when they arrive, until it sticks', () => {
		const element = media();
		const keeper = seekKeeper(element as unknown as SeekMedia);
		keeper.seek(12);
		element.fire('loadedmetadata');
		expect([element.currentTime, element.sets]).toEqual([12, 2]);
		element.readyState = 2;
		element.fire('loadeddata');
		expect(keeper.wanted()).toBeNull();
	});

	it('tries a seek the media rounds elsewhere at most three times', () => {
		const element = media(0.2);
		const keeper = seekKeeper(element as unknown as SeekMedia);
		element.readyState = 4;
		keeper.seek(30);
		for (let i = 0; i < 5; i++) element.fire('seeked');
		expect([element.sets, keeper.wanted()]).toEqual([4, null]);
		keeper.stop();
	});
});
