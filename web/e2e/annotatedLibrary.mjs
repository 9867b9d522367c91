// Libraries of VODs whose annotations were imported, written by the library
// generator from annotations files, and the files the page tests use.
import { execFileSync } from 'node:child_process';
import { cpSync, existsSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after } from 'node:test';
import { copyLibrary, readyProgram } from './program.mjs';

export const CAST = [
	{ name: 'Caster', aliases: [], role: 'streamer', account: { platform: 'twitch', login: 'caster' } },
	{ name: 'Tomo', aliases: ['T'], role: 'guest', player: 'Kai', account: { platform: 'twitch', login: 'tomo_kai' } },
	{ name: 'Bee', aliases: ['bumble'], role: 'guest' },
	{ name: 'Dee', aliases: [], role: 'guest' },
	{ name: 'Eve', aliases: [], role: 'guest' },
	{ name: 'Fay', aliases: [], role: 'guest' },
	{ name: 'Voice', aliases: [], role: 'tts' },
];

/** The annotations file of the played VOD: a highlight before the first
 * chapter, one starting exactly at a chapter with six people, one without
 * an end, and one with a text-to-speech voice. */
export function harbourFile() {
	return {
		format: 'wrenquill-annotations',
		version: 1,
		source: { platform: 'twitch', id: '1111', channel: 'Caster', title: 'Harbour night', duration: 60, recorded_at: '2024-05-01T20:00:00Z' },
		transcript: { segments: [] },
		chapters: [
			{ start: 10, title: 'Harbour' },
			{ start: 20, title: 'Ships' },
			{ start: 40, title: 'Dawn', icon: '🌅' },
		],
		highlights: [
			{ start: 5, end: 8, title: 'Early wave', kind: 'funny', why: 'A wave before anything starts', cast: ['Caster'] },
			{ start: 20, end: 26, title: 'Ship horn', kind: 'hype', why: 'Everyone jumped', cast: ['Caster', 't', 'bumble', 'Dee', 'Eve', 'Fay'] },
			{ start: 30, end: 30, title: 'Rope snap', kind: 'fail', why: '', cast: [] },
			{ start: 45, end: 50, title: 'Sunrise', kind: 'wholesome', why: 'The sun comes up', cast: ['Voice'] },
		],
		cast: CAST,
		activity: [
			{ start: 0, end: 30, kind: 'game', name: 'Chess' },
			{ start: 30, end: 60, kind: 'just chatting' },
		],
		// Tomo's own stream, in the library as the second VOD, began a minute earlier.
		povs: [{ player: 'Kai', account: { platform: 'twitch', login: 'tomo_kai' }, video: { platform: 'twitch', id: 'v2222' }, start: '2024-05-01T19:59:00Z', duration: 3600 }],
		contexts: ['nopixel'],
	};
}

/** The annotations file of Tomo's own stream of the same night. */
export function tomoFile() {
	return {
		format: 'wrenquill-annotations',
		version: 1,
		source: { platform: 'twitch', id: '2222', channel: 'tomo_kai', title: "Tomo's night", duration: 3600, recorded_at: '2024-05-01T19:59:00Z' },
		transcript: { segments: [] },
		chapters: [],
		highlights: [],
		cast: [],
		activity: [],
	};
}

/** A library in `folder` with one VOD per annotations file, the first
 * playing a 60 s test pattern: a local file, or with `siteVideo` its site's
 * VOD whose video was downloaded (lay it in place with `placeLibrary`). */
export function annotatedLibrary(folder, files, { siteVideo = false } = {}) {
	const media = join(folder, 'Harbour night.webm');
	execFileSync('ffmpeg', ['-v', 'error', '-y', '-f', 'lavfi', '-i', 'testsrc2=size=320x180:rate=25:duration=60', '-f', 'lavfi', '-i',
		'sine=frequency=330:duration=60', '-c:v', 'libvpx-vp9', '-deadline', 'realtime', '-cpu-used', '8', '-b:v', '120k', '-g', '25',
		'-c:a', 'libopus', '-b:a', '32k', media]);
	const paths = files.map((file, i) => {
		const path = join(folder, `annotations-${i}.json`);
		writeFileSync(path, JSON.stringify(file));
		return path;
	});
	const generator = process.env.WRENQUILL_LIBRARY_BENCH;
	if (!generator) throw new Error('WRENQUILL_LIBRARY_BENCH names library_bench, which writes the library');
	const flags = siteVideo ? ['--site-video'] : [];
	execFileSync(generator, ['--annotated', join(folder, 'library'), media, ...flags, ...paths], { stdio: 'ignore' });
	return join(folder, 'library');
}

/** Lays the library written above in a program's home: its database and
 * the downloaded videos. */
export function placeLibrary(library, { configDir, dataDir }) {
	copyLibrary(library, configDir);
	const media = join(library, 'data', 'media');
	if (existsSync(media)) cpSync(media, join(dataDir, 'media'), { recursive: true });
}

/** For a suite: the program started past setup with a library of `files`'
 * VODs (written in a folder of their own, removed after the suite) and a
 * browser in the light scheme, as `readyProgram` holds them. */
export function annotatedProgram(files) {
	let folder = null;
	after(() => folder && rmSync(folder, { recursive: true, force: true }));
	return readyProgram({
		prepare: ({ configDir }) => {
			folder = mkdtempSync(join(tmpdir(), 'wrenquill-annotated-'));
			copyLibrary(annotatedLibrary(folder, files), configDir);
		},
	});
}
