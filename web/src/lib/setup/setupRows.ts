// The rows of the setup page: the three parts the program needs and the
// optional YouTube helper, with what each row shows for a setup status.
import type { SetupStatus } from '$contract/page_types';
import { sizeText } from '$lib/text/text';

export type SetupKey = 'yt-dlp' | 'ffmpeg' | 'model' | 'deno';

export type SetupRow = {
	key: SetupKey;
	number: number;
	name: string;
	what: string;
	page: string;
	checked: string;
	done: boolean;
	installedByApp: boolean;
	downloads: boolean;
	optional: boolean;
	/** The command a Linux user types when the app can't download it. */
	packageName: string;
};

const SIGNED =
	"Wrenquill checked it against its makers' official signature, so it wasn't damaged or tampered with.";
const PUBLISHED = 'Wrenquill checked that this is exactly the file that was published, so it wasn\'t damaged or tampered with.';

export function setupRows(status: SetupStatus, platform: 'linux' | 'windows' | 'macos'): SetupRow[] {
	const blocked = new Set(status.not_downloadable ?? []);
	const rows: Omit<SetupRow, 'number'>[] = [
		{
			key: 'yt-dlp',
			name: 'Video downloader',
			what: 'gets VODs from Kick, Twitch, YouTube and other video sites',
			page: 'https://github.com/yt-dlp/yt-dlp',
			checked: SIGNED,
			done: status.yt_dlp,
			installedByApp: status.yt_dlp_managed,
			downloads: true,
			optional: false,
			packageName: 'yt-dlp',
		},
		{
			key: 'ffmpeg',
			name: 'Video reader',
			what: 'opens videos so Wrenquill can hear them',
			page: platform === 'macos' ? 'https://evermeet.cx/ffmpeg/' : 'https://ffmpeg.org/download.html',
			checked: PUBLISHED,
			done: status.ffmpeg,
			installedByApp: status.ffmpeg_managed,
			downloads: status.can_install_tools,
			optional: false,
			packageName: 'ffmpeg',
		},
		{
			key: 'model',
			name: 'Speech recognition',
			what: `turns speech into text, about ${sizeText(status.model_bytes)}`,
			page: 'https://huggingface.co/nvidia/parakeet-tdt-0.6b-v3',
			checked: PUBLISHED,
			done: status.model,
			// A model put in place by hand was never checked.
			installedByApp: status.model_managed,
			downloads: true,
			optional: false,
			packageName: '',
		},
		{
			key: 'deno',
			name: 'YouTube helper',
			what: 'some YouTube VODs need it',
			page: 'https://deno.com',
			checked: PUBLISHED,
			done: status.js_runtime,
			installedByApp: status.js_runtime_managed,
			downloads: status.can_install_tools,
			optional: true,
			packageName: 'nodejs',
		},
	];
	// A part this build has no checked download for is never fetched.
	return rows.map((row, at) => ({ ...row, number: at + 1, downloads: row.downloads && !blocked.has(row.key) }));
}

/** A setup run's failures, one sentence each: a run that tried several
 * parts sends them one per line. */
export function failureLines(text: string): string[] {
	return text.split('\n').filter((line) => line.trim() !== '');
}

/** The tools and the model are there and no setup runs; once the library
 * shows (`shown`), a run that leaves them there doesn't take it away. */
export function setupReady(status: SetupStatus | null, shown = false): boolean {
	return Boolean(status && status.model && status.yt_dlp && status.ffmpeg && (shown || !status.running));
}

/** "Download" is offered while some row is missing and can be downloaded. */
export function canDownloadSome(rows: readonly SetupRow[]): boolean {
	return rows.some((row) => !row.done && row.downloads);
}
