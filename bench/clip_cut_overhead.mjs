// What the clips job adds to FFmpeg's own work: a 10 s H.264 clip of a 1080p
// test pattern (30 frames a second, with sound) made through the real
// program (add_clip, queued, then the `clip` event that says it is ready,
// its picture made on the way), against the bare FFmpeg command with the
// same arguments the cut uses. Five pairs, interleaved so load changes hit
// both alike, each of another range; prints each pair, the medians and
// their ratio, and the machine's load. With WRENQUILL_OTHER_PROGRAM another
// build's program makes the same clips in the same turns, for figures side
// by side; PAIRS sets the number of turns (5).
//
//   WRENQUILL_PROGRAM=build/desktop/wrenquill node bench/clip_cut_overhead.mjs
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { loadavg, tmpdir } from 'node:os';
import { join } from 'node:path';
import { openBrowser, openPage, placeModel, startProgram } from '../web/e2e/program.mjs';

const PAIRS = Number(process.env.PAIRS ?? 5);
const CLIP = 10;
const load = () => loadavg().map((v) => v.toFixed(1)).join(' ');
const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const p99 = (values) => [...values].sort((a, b) => a - b)[Math.min(values.length - 1, Math.floor(values.length * 0.99))];

// The decoders and containers every read of a clip's media is allowed.
const CONTAINERS = 'mov,mp4,m4a,3gp,3g2,mj2,matroska,webm,avi,mpegts,flv,mp3,aac,wav,flac,ogg';
const DECODERS =
	'aac,aac_fixed,aac_latm,mp3,mp3float,mp2,mp2float,mp1,mp1float,opus,libopus,vorbis,libvorbis,flac,alac,' +
	'ac3,ac3_fixed,eac3,dca,truehd,mlp,pcm_s16le,pcm_s16be,pcm_s24le,pcm_s24be,pcm_s32le,pcm_s32be,pcm_f32le,' +
	'pcm_f32be,pcm_f64le,pcm_u8,pcm_alaw,pcm_mulaw,h264,hevc,vp8,libvpx,vp9,libvpx-vp9,av1,libdav1d,' +
	'libaom-av1,mpeg4,msmpeg4v3,msmpeg4v2,mpeg2video,mpeg1video,mjpeg,png,theora,vc1,wmv3,prores,dnxhd';

/** The cut's command line as the clips job runs it (H.264 at standard). */
function cutArgs(source, start, output) {
	return [
		'-hide_banner', '-nostdin', '-loglevel', 'error', '-ss', (start - 0.0005).toFixed(6),
		'-format_whitelist', CONTAINERS, '-codec_whitelist', DECODERS, '-protocol_whitelist', 'file',
		'-i', source, '-t', CLIP.toFixed(6),
		'-map', '0:v:0', '-map', '0:a:0?', '-vf', 'scale=trunc(iw/2)*2:trunc(ih/2)*2',
		'-map_metadata', '-1', '-map_chapters', '-1',
		'-c:v', 'libx264', '-preset', 'veryfast', '-crf', '18', '-pix_fmt', 'yuv420p',
		'-force_key_frames', 'expr:gte(t,n_forced*1)',
		'-c:a', 'aac', '-b:a', '192k', '-movflags', '+faststart', '-f', 'mp4',
		'-progress', 'pipe:1', '-y', output,
	];
}

const folder = mkdtempSync(join(tmpdir(), 'wrenquill-clip-bench-'));
const source = join(folder, 'Pattern.mp4');
const length = 20 + PAIRS * 2 * (CLIP + 1);
execFileSync('ffmpeg', [
	'-v', 'error', '-f', 'lavfi', '-i', `testsrc2=size=1920x1080:rate=30:duration=${length}`,
	'-f', 'lavfi', '-i', `sine=frequency=440:duration=${length}`,
	'-c:v', 'libx264', '-preset', 'ultrafast', '-g', '60', '-c:a', 'aac', '-shortest', source,
]);
/** A program with the pattern added, its page noting when each clip's
 * `clip` event says it is ready; `cut(start)` makes the clip of
 * [start, start + CLIP] and answers the milliseconds until then. */
async function clipMaker(browser, program) {
	const page = await openPage(browser, program, { width: 1000, height: 700 });
	const added = await page.evaluate((path) => window.__wrenquillClient.api.addFiles([path]), source);
	if (added.errors.length) throw new Error(added.errors.join('; '));
	const vod = added.vods[0].id;
	await page.evaluate(() => {
		window.__readyAt = new Map();
		return window.__wrenquillClient.appEvents.clip((clip) => {
			if (clip.status === 'ready' && !window.__readyAt.has(clip.id)) window.__readyAt.set(clip.id, performance.now());
		});
	});
	return (start) =>
		page.evaluate(
			async ([vod, start, end]) => {
				const { api } = window.__wrenquillClient;
				const began = performance.now();
				const clip = await api.addClip(vod, start, end);
				while (!window.__readyAt.has(clip.id)) await new Promise((resolve) => setTimeout(resolve, 5));
				const ready = window.__readyAt.get(clip.id) - began;
				// The job's run, whatever follows the ready clip in it, ends before
				// the next cut starts, so none of it runs beside another's cut.
				while ((await api.listJobs()).some((job) => job.kind === 'clip' && job.id === clip.id))
					await new Promise((resolve) => setTimeout(resolve, 20));
				return ready;
			},
			[vod, start, start + CLIP],
		);
}

const programs = [await startProgram({ prepare: ({ dataDir }) => placeModel(dataDir) })];
if (process.env.WRENQUILL_OTHER_PROGRAM)
	programs.push(
		await startProgram({ program: process.env.WRENQUILL_OTHER_PROGRAM, prepare: ({ dataDir }) => placeModel(dataDir) }),
	);
const browser = await openBrowser();
try {
	const makers = [];
	for (const program of programs) makers.push(await clipMaker(browser, program));
	console.log(`load average at the start ${load()}`);
	const job = programs.map(() => []);
	const bare = [];
	for (let i = 0; i < PAIRS; i++) {
		const start = 10 + i * 2 * (CLIP + 1);
		// The programs take turns going first.
		const through = [];
		const order = makers.map((_, k) => k);
		if (i % 2) order.reverse();
		for (const k of order) through[k] = await makers[k](start);
		for (const [k, ms] of through.entries()) job[k].push(ms);
		const began = performance.now();
		execFileSync('ffmpeg', cutArgs(source, start + CLIP + 1, join(folder, `bare-${i}.mp4`)), { stdio: 'ignore' });
		const alone = performance.now() - began;
		bare.push(alone);
		const jobs = through.map((ms, k) => `${k ? 'other program' : 'clips job'} ${ms.toFixed(0)} ms`).join(', ');
		console.log(`pair ${i + 1}: ${jobs}, bare ffmpeg ${alone.toFixed(0)} ms, load ${load()}`);
	}
	for (const [k, times] of job.entries()) {
		const name = k ? `other program (${programs[k].program})` : `clips job (${programs[k].program})`;
		const ratios = times.map((ms, i) => ms / bare[i]);
		console.log(
			`${name}: median ${median(times).toFixed(0)} ms, p99 ${p99(times).toFixed(0)} ms; ` +
				`pair ratio to bare median ${median(ratios).toFixed(3)}, p99 ${p99(ratios).toFixed(3)}; ` +
				`ratio of medians ${(median(times) / median(bare)).toFixed(3)}`,
		);
	}
	console.log(`bare ffmpeg: median ${median(bare).toFixed(0)} ms, p99 ${p99(bare).toFixed(0)} ms`);
	console.log(`load average at the end ${load()}`);
} finally {
	await browser.close();
	for (const program of programs) await program.stop();
	rmSync(folder, { recursive: true, force: true });
}
