// The native player bridge over a stand-in back end: the commands answer
// what the test says, and `player-time` events are delivered by the test.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { PlayerTime } from '$contract/page_types';
import { markStore } from '$lib/marks/markStore.svelte';
import { navHistory } from '$lib/nav/nav.svelte';
import { PlayClock } from '$lib/time/playClock';
import { OpenQueue } from './openQueue';
import { drivePlayClock } from './playerFor';
import { PlayerDriver, type DriverCommands } from './playerDriver';
import { PlayerProbe } from './playerProbe';
import { ScreenPlacer, holeBackground, overlaps, type Box } from './screenPlacement';

const record = (fields: Partial<PlayerTime>): PlayerTime => ({
	seq: 1,
	time: 0,
	playing: false,
	running: false,
	speed: 1,
	shown: null,
	waiting: false,
	fps: 25,
	...fields,
});

/** A promise with its resolve and reject in hand. */
function deferred<T>() {
	let resolve!: (value: T) => void;
	let reject!: (reason: unknown) => void;
	const promise = new Promise<T>((yes, no) => {
		resolve = yes;
		reject = no;
	});
	return { promise, resolve, reject };
}

const settle = () => new Promise((done) => setTimeout(done, 0));

describe('player probe', () => {
	beforeEach(() => vi.useFakeTimers());
	afterEach(() => vi.useRealTimers());

	it.each([
		['no at first, yes 2 s later', [false, false, false, true], [false, true], 4],
		['a failure, then yes', ['fail', true], [false, true], 2],
		['never yes: five asks in all', [false, false, false, false, false, false], [false, false], 5],
		['yes at once', [true], [true, true], 1],
	])('%s', async (_, answers, seen, asks) => {
		let asked = 0;
		const probe = new PlayerProbe(async () => {
			const answer = answers[Math.min(asked++, answers.length - 1)];
			if (answer === 'fail') throw 'no such command';
			return answer;
		});
		const first = await probe.ask();
		// A view that heard no waits for the asks again (the edit view does).
		let final: boolean | null = null;
		void probe.eventually().then((yes) => (final = yes));
		await vi.advanceTimersByTimeAsync(500 + 1500 + 3000 + 10000 + 100);
		// An ask made before keeps its answer; a later one hears the retry's yes.
		expect([first, await probe.ask()]).toEqual(seen);
		expect(final).toBe(seen[1]);
		expect(asked).toBe(asks);
	});
});

describe('open queue', () => {
	it('sends an open only after the close asked before it answered, even when it fails', async () => {
		const queue = new OpenQueue();
		const order: string[] = [];
		const closing = deferred<void>();
		queue.close(() => {
			order.push('close sent');
			return closing.promise;
		});
		const opened = queue.open(async () => order.push('open sent'));
		await settle();
		expect(order).toEqual(['close sent']);
		closing.reject('the player was gone');
		await opened;
		expect(order).toEqual(['close sent', 'open sent']);
	});
});

describe('player driver', () => {
	let now = 0;
	let sent: string[];
	let answers: Map<string, ReturnType<typeof deferred<PlayerTime>>>;
	let deliver: (value: unknown) => void;
	let closed: number;

	function driver(start = 0) {
		sent = [];
		answers = new Map();
		closed = 0;
		const command = (name: string) => () => {
			sent.push(name);
			const answer = deferred<PlayerTime>();
			answers.set(name, answer);
			return answer.promise;
		};
		const commands: DriverCommands = {
			play: command('play'),
			pause: command('pause'),
			seek: (time, play) => command(`seek ${time} ${play}`)(),
			step: (frames) => command(`step ${frames}`)(),
			setSpeed: (speed) => command(`speed ${speed}`)(),
			setVolume: async (volume) => sent.push(`volume ${volume}`),
			close: async () => closed++,
		};
		return new PlayerDriver(
			commands,
			async (handler) => {
				deliver = handler;
				return () => (deliver = () => {});
			},
			new OpenQueue(),
			start,
			() => now,
		);
	}

	beforeEach(() => (now = 1000));

	it('applies what was asked while opening once the open answers: the seek with its play, the speed, the volume', async () => {
		const player = driver(10);
		player.opening(10);
		player.volume.set(0.4);
		player.speed.set(1.5);
		player.togglePlay();
		player.seek(42, false);
		expect(player.time()).toBe(42);
		expect(sent).toEqual([]);
		player.opened({ fps: 25, duration: 600, status: record({ seq: 3, time: 10 }) });
		// The last seek keeps the play the toggle asked for.
		expect(sent).toEqual(['volume 0.4', 'speed 1.5', 'seek 42 true']);
		expect(player.time()).toBe(42);
		expect(player.playing()).toBe(true);
		expect(player.fps()).toBe(25);
	});

	it('refuses a report older than the newest taken', async () => {
		const player = driver();
		player.opening(0);
		player.opened({ fps: 30, duration: 100, status: record({ seq: 7, time: 5 }) });
		deliver(record({ seq: 5, time: 50 }));
		expect(player.time()).toBe(5);
		deliver(record({ seq: 8, time: 6, shown: 6 }));
		expect([player.time(), player.shown()]).toEqual([6, 6]);
	});

	it('keeps the newest report heard while opening and takes it when it is newer than the open', async () => {
		const player = driver();
		player.opening(0);
		deliver(record({ seq: 9, time: 3 }));
		deliver(record({ seq: 4, time: 1 }));
		player.opened({ fps: null, duration: 100, status: record({ seq: 6, time: 2 }) });
		expect(player.time()).toBe(3);
		// A frame rate of 0 or below is unknown.
		deliver(record({ seq: 10, time: 3, fps: 0 }));
		expect(player.fps()).toBeNull();
	});

	it('ignores reports while a seek is answered, lets the answer set the clock, and marks when the seek settled', async () => {
		const player = driver();
		player.opening(0);
		player.opened({ fps: 30, duration: 100, status: record({ seq: 1, time: 0, playing: true, running: true }) });
		player.seek(20, false);
		expect(player.settled()).toBeNull();
		deliver(record({ seq: 2, time: 0.5, playing: true, running: true }));
		expect(player.time()).toBe(20);
		now = 1500;
		answers.get('seek 20 false')?.resolve(record({ seq: 3, time: 20, playing: true, running: true }));
		await settle();
		expect(player.settled()).toBe(1500);
		now = 2500;
		// The clock runs from the answer: one second at speed 1.
		expect(player.time()).toBeCloseTo(21, 6);
		deliver(record({ seq: 4, time: 30 }));
		expect(player.time()).toBe(30);
	});

	it('guesses a stopped clock until the player reacts, and drops the answers of an open that was replaced', async () => {
		const player = driver();
		player.opening(0);
		player.opened({ fps: 30, duration: 100, status: record({ seq: 1, time: 4, playing: true, running: true }) });
		player.togglePlay();
		now = 5000;
		expect([player.time(), player.playing(), player.running()]).toEqual([4, false, false]);
		player.opening(0);
		answers.get('pause')?.resolve(record({ seq: 2, time: 9 }));
		await settle();
		expect(player.time()).toBe(0);
		player.destroy();
		player.destroy();
		await settle();
		expect(closed).toBe(1);
		deliver(record({ seq: 50, time: 77 }));
		expect(player.time()).toBe(0);
	});
});

describe('screen placement', () => {
	const box = (x: number, y: number, width = 320, height = 180): Box => ({ x, y, width, height });

	function placer() {
		const calls: string[] = [];
		const still = deferred<void>();
		const placement = new ScreenPlacer({
			setScreen: (rect, under) => calls.push(`set ${rect ? `${rect.x},${rect.y}` : 'none'}${under ? ' under' : ''}`),
			showStill: () => {
				calls.push('still');
				return still.promise;
			},
			hideStill: () => calls.push('hide still'),
		});
		return { placement, calls, still };
	}

	it('sends one rect per change, and again when the window is resized', () => {
		const { placement, calls } = placer();
		for (const [x, view] of [
			[10, 800],
			[10, 800],
			[12.5, 800],
			[12.5, 800],
			[12.5, 900],
		] as const)
			placement.place('over', box(x, 40), [1200, view]);
		expect(calls.filter((call) => call.startsWith('set'))).toEqual(['set 10,40', 'set 12.5,40', 'set 12.5,40']);
	});

	it('shows a still before hiding the screen under a dialog, and no hide after a newer placement', async () => {
		const { placement, calls, still } = placer();
		placement.place('over', box(0, 0), [1200, 800]);
		placement.place('over', box(0, 0), [1200, 800], { covered: true });
		expect(calls).toEqual(['hide still', 'set 0,0', 'still']);
		still.resolve();
		await settle();
		expect(calls.at(-1)).toBe('set none');

		const second = placer();
		second.placement.place('over', box(0, 0), [1200, 800]);
		second.placement.place('over', box(0, 0), [1200, 800], { covered: true });
		second.placement.place('over', box(0, 0), [1200, 800]);
		second.still.resolve();
		await settle();
		expect(second.calls).toEqual(['hide still', 'set 0,0', 'still', 'hide still', 'set 0,0']);
	});

	it('hides once when the surface leaves, under the page or over it', () => {
		const { placement, calls } = placer();
		placement.place('under', box(5, 5), [1200, 800]);
		placement.leave('under', [1200, 800]);
		placement.leave('under', [1200, 800]);
		expect(calls).toEqual(['set 5,5 under', 'set none under']);
	});

	it('counts only real overlaps as covering, and paints an ancestor around the hole', () => {
		expect(overlaps(box(0, 0, 100, 100), box(100, 0, 50, 50))).toBe(false);
		expect(overlaps(box(0, 0, 100, 100), box(99.5, 99.5, 50, 50))).toBe(true);
		const layers = holeBackground('red', box(100, 50, 800, 600), box(120, 90, 320, 180)).split(', linear');
		expect(layers.map((layer) => layer.replace(/.*\) /, ''))).toEqual([
			'0px 0px / 100% 40px no-repeat',
			'0px 220px / 100% 380px no-repeat',
			'0px 40px / 20px 180px no-repeat',
			'340px 40px / 460px 180px no-repeat',
		]);
	});
});

describe('play clock loop', () => {
	it('follows the player into the marks store and the history, and goes on after a frame that throws', () => {
		const frames: (() => void)[] = [];
		vi.stubGlobal('requestAnimationFrame', (run: () => void) => frames.push(run));
		vi.stubGlobal('cancelAnimationFrame', () => {});
		const doc = { kind: 'vod' as const, id: 41 };
		markStore.openDoc(doc);
		let time = 3;
		let fail = false;
		const player = {
			seek() {},
			time: () => {
				if (fail) throw new Error('a bad frame');
				return time;
			},
			fps: () => -25,
			playing: () => true,
			togglePlay() {},
			drawsCaptions: () => true,
			destroy() {},
		};
		const clock = new PlayClock();
		const errors = vi.spyOn(console, 'error').mockImplementation(() => {});
		const stop = drivePlayClock(clock, doc, { player: () => player, length: () => 60 });
		const frame = () => frames.shift()?.();
		frame();
		expect([markStore.now, markStore.playing, markStore.length, markStore.fps]).toEqual([3, true, 60, 30]);
		fail = true;
		frame();
		fail = false;
		time = 4;
		frame();
		expect(markStore.now).toBe(4);
		expect(navHistory.lastSeen(doc)?.time).toBe(4);
		expect(errors).toHaveBeenCalledTimes(1);
		stop();
		frame();
		expect(frames).toEqual([]);
		vi.unstubAllGlobals();
		errors.mockRestore();
	});
});
