import { describe, expect, it } from 'vitest';
import { measurePlayable, type DecoderHost } from './playableProbe';

/** A web view that knows the listed types; `smooth` types decode in hardware. */
function host(known: Record<string, 'probably' | 'maybe' | ''>, smooth: string[] = [], failing = false): DecoderHost {
	const answer = (type: string) => {
		for (const [needle, value] of Object.entries(known)) if (type.includes(needle)) return value;
		return '';
	};
	return {
		canPlayType: (type) => (type.includes(',') ? (known[type] ?? '') : answer(type)),
		decodingInfo: async (_kind, type) => {
			if (failing) throw new Error('no media capabilities');
			const supported = answer(type) !== '';
			const fast = smooth.some((needle) => type.includes(needle));
			return { supported, smooth: fast, powerEfficient: fast };
		},
	};
}

describe('playable probe', () => {
	it('finds only H.264 with AAC in a web view that has nothing else', async () => {
		const found = await measurePlayable(host({ avc1: 'probably', 'mp4a.40.2': 'probably', 'audio/mpeg': 'maybe' }));
		expect(found).toEqual({ video: [['h264', 'aac']], audio: ['aac', 'mp3'] });
	});

	it('puts hardware-decoded HEVC before software AV1 although AV1 is probed first', async () => {
		const found = await measurePlayable(
			host({ av01: 'maybe', hvc1: 'probably', 'mp4a.40.2': 'probably', opus: 'probably' }, ['hvc1']),
		);
		expect(found.video).toEqual([
			['hevc', 'aac'],
			['hevc', 'opus'],
			['av1', 'opus'],
			['av1', 'aac'],
		]);
		expect(found.audio).toEqual(['opus', 'aac']);
	});

	it('scores by the "probably" answer alone when the capabilities query fails', async () => {
		const found = await measurePlayable(host({ avc1: 'probably', vp09: 'maybe', 'mp4a.40.2': 'probably' }, [], true));
		expect(found).toEqual({ video: [['h264', 'aac']], audio: ['aac'] });
	});
});
