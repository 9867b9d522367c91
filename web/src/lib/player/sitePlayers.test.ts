import { describe, expect, it } from 'vitest';
import { AutoplayWatch, MuteEcho } from './siteFrames';
import { SiteClock } from './siteClock';
import { kickVariant } from './siteVideo';

/** A clock whose page time the test moves. */
function manual(start: number, playing = true) {
	const page = { ms: 0 };
	return { page, clock: new SiteClock(start, playing, true, () => page.ms) };
}

describe('a site clock', () => {
	it('runs between reports while the site plays and freezes where it showed on a pause', () => {
		const { page, clock } = manual(0);
		clock.report(100, true, true);
		page.ms = 1000;
		expect(clock.now()).toBeCloseTo(101);
		clock.report(100, true, true); // the same time again while playing: no stop
		page.ms = 2000;
		expect(clock.now()).toBeCloseTo(102);
		expect(clock.shown()).toBeCloseTo(101.5); // carried at most 1.5 s past the report
		clock.report(100, false, false); // the repeat says it stopped
		page.ms = 5000;
		expect(clock.now()).toBeCloseTo(101.5);
		expect(clock.isPlaying).toBe(false);
	});

	it('keeps a seek from 10:00 to 40:00 against late reports of 10:00', () => {
		const { page, clock } = manual(0);
		clock.report(600, true, true);
		page.ms = 500;
		clock.asked(2400, true);
		for (const late of [600.4, 600.9, 601.3]) {
			page.ms += 250;
			clock.report(late, true, true);
			expect(clock.now()).toBeGreaterThanOrEqual(2400);
			expect(clock.now()).toBeLessThan(2401);
		}
		page.ms += 250;
		clock.report(2400.1, true, true);
		page.ms += 1000;
		expect(clock.now()).toBeGreaterThan(2401);
		expect(clock.now()).toBeLessThan(2402);
		// Reports that are no longer the seek's take over as usual.
		clock.report(2405, true, true);
		expect(clock.now()).toBeCloseTo(2405);
	});

	it('ignores times that are not finite or are negative', () => {
		const { clock } = manual(30, false);
		for (const bad of [Number.NaN, Infinity, -1, '12', null]) clock.report(bad);
		expect(clock.now()).toBe(30);
		expect(clock.shown()).toBeNull();
	});
});

describe("Twitch's player", () => {
	it('asks for play again when it stays Ready 5 s after play, until it plays', () => {
		const page = { ms: 0 };
		const watch = new AutoplayWatch(() => page.ms);
		watch.play();
		watch.state('Ready');
		page.ms = 4900;
		expect(watch.refused()).toBe(false);
		page.ms = 5000;
		expect(watch.refused()).toBe(true);
		watch.state('Playing');
		expect(watch.refused()).toBe(false);
	});

	it('sends a mute set before it was ready once it is, and a report soon after does not undo it', () => {
		const page = { ms: 0 };
		const echo = new MuteEcho(() => page.ms);
		echo.set(true);
		page.ms = 5000;
		expect(echo.ready()).toBe(true);
		page.ms = 6000;
		echo.reported(false);
		expect(echo.muted).toBe(true);
		echo.reported(true);
		page.ms = 20_000;
		echo.reported(false);
		expect(echo.muted).toBe(false);
	});
});

describe("Kick's variants", () => {
	const v = (height: number) => ({ url: `https://x/${height}.m3u8`, name: `${height}p`, height });
	it.each([
		[[v(1080), v(720), v(480)], 720],
		[[v(1080)], 1080],
		[[v(480), v(720), v(360)], 720],
	])('%#', (variants, height) => {
		expect(kickVariant(variants)?.height).toBe(height);
	});
	it('has none without variants', () => expect(kickVariant([])).toBeNull());
});

describe("a site's video in the page's own element", () => {
	it('draws no captions of its own, so the caption strip shows them', async () => {
		const { videoElementPlayer } = await import('./siteVideo');
		// The element the player makes, as far as it uses one.
		class FakeVideo extends EventTarget {
			playsInline = false;
			volume = 1;
			muted = false;
			currentTime = 0;
			seeking = false;
			readyState = 0;
			paused = true;
			ended = false;
			duration = NaN;
			playbackRate = 1;
			error = null;
			setAttribute() {}
			removeAttribute() {}
			load() {}
			remove() {}
			play = async () => void (this.paused = false);
			pause() {
				this.paused = true;
			}
		}
		const original = globalThis.document;
		globalThis.document = { createElement: () => new FakeVideo() } as unknown as Document;
		try {
			const host = { appendChild: () => undefined } as unknown as HTMLElement;
			const player = videoElementPlayer(host, 0, false, () => undefined, () => undefined);
			expect(player.drawsCaptions()).toBe(false);
			player.destroy();
		} finally {
			globalThis.document = original;
		}
	});
});
