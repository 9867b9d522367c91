// One method per back-end command. Components and stores call these and
// never name a command themselves. Names, arguments and answers are typed by
// the page contract (desktop/contract/page_contract.ts) through `call`.
import type { JobKind, Doc, Playable, SearchFilter, Settings, Timeline } from '$contract/page_types';
import { call } from './commands';

export const api = {
	libraryProblem: () => call('library_problem'),
	setLibraryAside: () => call('set_library_aside'),
	showLibrary: () => call('show_library'),
	/** Does not answer: the application ends. */
	quit: () => call('quit_app'),
	avatarBase: () => call('avatar_base'),
	/** Which tools and which speech model are there, and what setup can't download here. */
	setupStatus: () => call('setup_status'),
	/** Starts installing what is missing; the end comes as `setup-done`. */
	runSetup: () => call('run_setup'),
	cancelSetup: () => call('cancel_setup'),
	selfUpdatable: () => call('self_updatable'),
	/** The feed's update when it is newer than this copy and correctly signed, else null. */
	checkUpdate: () => call('check_update'),
	/** Downloads, verifies and installs the checked update (progress as `update-progress`). */
	installUpdate: () => call('install_update'),
	/** Every listed VOD. */
	listVods: () => call('list_vods'),
	/** The library's rows in the user's order. */
	libraryOrder: () => call('library_order'),
	reorderLibrary: (items: Doc[]) => call('reorder_library', { items }),
	/** Tells the back end which document the window shows (null: none). */
	setView: (view: Doc | null) => call('set_view', { view }),
	dataDir: () => call('data_dir'),
	openDataDir: () => call('open_data_dir'),
	/** The kept choices, an object of text values by key. */
	keptChoices: () => call('kept_choices'),
	keepChoice: (key: string, value: string) => call('keep_choice', { key, value }),
	/** A thumbnail's picture bytes, by its file name in the library. */
	thumbnail: (name: string) => call('thumbnail', { name }),
	/** An emote's picture bytes, by its address. */
	emote: (url: string) => call('emote', { url }),
	/** Hits of the query with how it was read; a typed search fails with
	 * "overtaken by a newer search" when a newer typed one began. */
	search: (query: string, filter: SearchFilter, typed?: boolean) => call('search', { query, filter, typed }),
	/** Channels, then the busiest chat authors, whose names begin with the prefix. */
	authorSuggestions: (prefix: string, vodId?: number | null) => call('author_suggestions', { prefix, vodId }),
	/** A VOD's transcript lines, all or those starting in [from, to). */
	transcript: (vodId: number, from?: number | null, to?: number | null) => call('transcript', { vodId, from, to }),
	/** A VOD's transcription requests with their states. */
	transcriptStretches: (vodId: number) => call('transcript_stretches', { vodId }),
	/** Asks to transcribe [start, end) of a VOD (to its end without one). */
	transcribeStretch: (vodId: number, start: number, end?: number | null) =>
		call('transcribe_stretch', { vodId, start, end }),
	cancelStretch: (id: number) => call('cancel_stretch', { id }),
	retryChat: (id: number) => call('retry_chat', { id }),
	/** Adds the VOD of a pasted link; `cancelAdd` with the same ticket stops it ("canceled"). */
	addVod: (url: string, ticket?: number | null) => call('add_vod', { url, ticket }),
	cancelAdd: (ticket: number) => call('cancel_add', { ticket }),
	/** Each usable file becomes a VOD; each other one gives one sentence in `errors`. */
	addFiles: (paths: string[]) => call('add_files', { paths }),
	mediaExtensions: () => call('media_extensions'),
	/** Where the media server serves the VOD's file. */
	mediaUrl: (id: number) => call('media_url', { id }),
	/** A JPEG of the VOD at the time, 240 pixels wide; no bytes when there is none. */
	frame: (id: number, time: number) => call('frame', { id, time }),
	frameRate: (id: number) => call('frame_rate', { id }),
	/** One level byte per 0.1 s of the VOD's sound; no bytes when there is none. */
	peaks: (id: number) => call('peaks', { id }),
	openFile: (id: number) => call('open_file', { id }),
	showFile: (id: number) => call('show_file', { id }),
	captions: (vodId: number) => call('captions', { vodId }),
	pauseVod: (id: number) => call('pause_vod', { id }),
	resumeVod: (id: number) => call('resume_vod', { id }),
	retryVod: (id: number) => call('retry_vod', { id }),
	cancelVod: (id: number) => call('cancel_vod', { id }),
	/** Only for a finished VOD: all of it again, or only what an old model made. */
	retranscribeVod: (id: number, outdated?: boolean) => call('retranscribe_vod', { id, outdated }),
	/** The job threads' list: clips, edits, erasing removed VODs, receiving files. */
	listJobs: () => call('list_jobs'),
	/** The waiting jobs' ids in their new order. */
	reorderJobs: (ids: number[]) => call('reorder_jobs', { ids }),
	cancelJob: (kind: JobKind, id: number) => call('cancel_job', { kind, id }),
	/** Removes a VOD; a text answer says why the stretches its edits use couldn't be kept. */
	deleteVod: (id: number, deleteVideo?: boolean, anyway?: boolean) => call('delete_vod', { id, deleteVideo, anyway }),
	/** Keeps the codecs this web view plays for later downloads meant for playback. */
	setPlayable: (playable: Playable) => call('set_playable', { playable }),
	getSettings: () => call('get_settings'),
	setSettings: (settings: Settings) => call('set_settings', { settings }),
	/** The default settings, which are now the user's. */
	resetSettings: () => call('reset_settings'),
	/** Which clip codecs the ffmpeg in use can't make, and whether it is Wrenquill's own. */
	missingClipCodecs: () => call('missing_clip_codecs'),
	gpuStatus: () => call('gpu_status'),
	/** Starts the GPU add-on's download; the end comes as `gpu-done`. */
	installGpuPack: () => call('install_gpu_pack'),
	cancelGpuInstall: () => call('cancel_gpu_install'),
	removeGpuPack: () => call('remove_gpu_pack'),
	/** Bytes of the parts Wrenquill downloaded to run. */
	cacheSize: () => call('cache_size'),
	/** Bytes of the kept videos. */
	mediaSize: () => call('media_size'),
	footageBytes: () => call('footage_bytes'),
	clearFootage: () => call('clear_footage'),
	/** A JPEG of the VOD at the time from its footage; no bytes when none covers it. */
	vodFrame: (vodId: number, at: number, width: number) => call('vod_frame', { vodId, at, width }),
	/** How many videos were kept because they are still being transcribed from. */
	deleteAllVideos: () => call('delete_all_videos'),
	openVideosDir: () => call('open_videos_dir'),
	/** One sentence saying what was done. */
	updateYtDlp: () => call('update_yt_dlp'),
	clearCache: () => call('clear_cache'),
	// The library's row actions.
	/** The site's fresh details of a VOD; null when the site gave nothing new. */
	refreshDetails: (vodId: number) => call('refresh_details', { vodId }),
	/** Downloads the whole video to keep (at the height, else the setting's); progress as `video-progress`. */
	keepVideo: (id: number, height?: number | null) => call('keep_video', { id, height }),
	stopVideo: (id: number) => call('stop_video', { id }),
	/** The VODs whose video download runs. */
	videoDownloads: () => call('video_downloads'),
	/** Deletes the kept video; the transcript stays. */
	deleteVideo: (id: number) => call('delete_video', { id }),
	showEdit: (id: number) => call('show_edit', { id }),
	/** The edit's picture; no bytes when there is none yet. */
	editThumb: (id: number) => call('edit_thumb', { id }),
	deleteEdit: (id: number) => call('delete_edit', { id }),
	listMarks: (vodId: number) => call('list_marks', { vodId }),
	chatOverview: (vodId: number, duration: number, bins: number, events?: boolean) =>
		call('chat_overview', { vodId, duration, bins, events }),
	chatWindows: (vodId: number, ranges: [number, number][], cap: number) => call('chat_windows', { vodId, ranges, cap }),
	/** The emotes a VOD's stored chat uses, as [name, picture address] pairs. */
	chatEmotes: (vodId: number) => call('chat_emotes', { vodId }),
	/** Per group of terms (one per timeline layer), the [message id, time] pairs of the messages matching any. */
	chatMatches: (vodId: number, terms: string[][]) => call('chat_matches', { vodId, terms }),
	/** The timeline layers, event kinds and mark sources of the layers file. */
	getTimeline: () => call('get_timeline'),
	setTimeline: (timeline: Timeline) => call('set_timeline', { timeline }),
};

/** The bytes of a storyboard frame: a little-endian 64-bit time, then the
 * JPEG; fewer than 8 bytes means no frame. */
export function readStoryboardFrame(bytes: ArrayBuffer): { time: number; jpeg: Uint8Array } | null {
	if (bytes.byteLength < 8) return null;
	return { time: new DataView(bytes).getFloat64(0, true), jpeg: new Uint8Array(bytes, 8) };
}

/** The bytes of a player preview: 32-bit width and height, a 64-bit time, a
 * 32-bit exact flag, then RGBA; fewer than 20 bytes means no preview. */
export function readPlayerPreview(
	bytes: ArrayBuffer,
): { time: number; exact: boolean; width: number; height: number; pixels: Uint8ClampedArray } | null {
	if (bytes.byteLength < 20) return null;
	const view = new DataView(bytes);
	const width = view.getUint32(0, true);
	const height = view.getUint32(4, true);
	return {
		width,
		height,
		time: view.getFloat64(8, true),
		exact: view.getUint32(16, true) === 1,
		pixels: new Uint8ClampedArray(bytes, 20, Math.min(width * height * 4, bytes.byteLength - 20)),
	};
}
