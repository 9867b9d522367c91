// Measures which video and audio formats this web view decodes, and how
// well, and tells the back end with `set_playable` so it prepares media the
// page can play. Runs once per start; nothing is cached between starts.
import type { AudioCodec, Playable, VideoCodec } from '$contract/page_types';
import { api } from '$lib/ipc/api';

type Kind = 'video' | 'audio';

/** The web view's two ways of answering "can you play this?". */
export interface DecoderHost {
	canPlayType(type: string): string;
	decodingInfo(kind: Kind, type: string): Promise<{ supported: boolean; smooth: boolean; powerEfficient: boolean }>;
}

const VIDEO: { name: VideoCodec; codec: string; partners: AudioCodec[] }[] = [
	{ name: 'av1', codec: 'av01.0.05M.08', partners: ['opus', 'aac'] },
	{ name: 'vp9', codec: 'vp09.00.31.08', partners: ['opus', 'aac'] },
	{ name: 'hevc', codec: 'hvc1.1.6.L93.B0', partners: ['aac', 'opus'] },
	{ name: 'h264', codec: 'avc1.64001F', partners: ['aac', 'opus'] },
];

const MP4_AUDIO: Partial<Record<AudioCodec, string>> = { aac: 'mp4a.40.2', opus: 'opus' };

const AUDIO: { name: AudioCodec; type: string }[] = [
	{ name: 'opus', type: 'audio/webm; codecs="opus"' },
	{ name: 'aac', type: 'audio/mp4; codecs="mp4a.40.2"' },
	{ name: 'mp3', type: 'audio/mpeg' },
	{ name: 'vorbis', type: 'audio/ogg; codecs="vorbis"' },
	{ name: 'flac', type: 'audio/flac' },
];

/** 2: decoded smoothly and power-efficiently; 1: decoded; 0: not at all. */
async function score(host: DecoderHost, kind: Kind, type: string): Promise<number> {
	const probably = host.canPlayType(type) === 'probably';
	try {
		const info = await host.decodingInfo(kind, type);
		if (info.supported) return info.smooth && info.powerEfficient ? 2 : 1;
	} catch {
		// A failed query counts as "not supported".
	}
	return probably ? 1 : 0;
}

export async function measurePlayable(host: DecoderHost): Promise<Playable> {
	const pairs: { pair: [VideoCodec, AudioCodec]; score: number }[] = [];
	for (const video of VIDEO) {
		const videoScore = await score(host, 'video', `video/mp4; codecs="${video.codec}"`);
		if (videoScore <= 0) continue;
		for (const audio of video.partners) {
			const audioCodec = MP4_AUDIO[audio] as string;
			const together = host.canPlayType(`video/mp4; codecs="${video.codec}, ${audioCodec}"`) === 'probably';
			if (together || (await score(host, 'audio', `audio/mp4; codecs="${audioCodec}"`)) > 0) {
				pairs.push({ pair: [video.name, audio], score: videoScore });
			}
		}
	}
	// A stable sort: equal scores keep the table's order.
	pairs.sort((a, b) => b.score - a.score);
	const audio: AudioCodec[] = [];
	for (const each of AUDIO) if ((await score(host, 'audio', each.type)) > 0) audio.push(each.name);
	return { video: pairs.map((each) => each.pair), audio };
}

function pageHost(): DecoderHost {
	return {
		canPlayType: (type) => document.createElement('video').canPlayType(type),
		decodingInfo: async (kind, contentType) => {
			const configuration: MediaDecodingConfiguration =
				kind === 'video'
					? { type: 'file', video: { contentType, width: 1280, height: 720, bitrate: 2_500_000, framerate: 30 } }
					: { type: 'file', audio: { contentType } };
			return navigator.mediaCapabilities.decodingInfo(configuration);
		},
	};
}

/** Measures and reports; a failure only reaches the console. */
export async function playableProbe(host: DecoderHost = pageHost()): Promise<void> {
	try {
		await api.setPlayable(await measurePlayable(host));
	} catch (error) {
		console.error('playable', error);
	}
}
