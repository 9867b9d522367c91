// One method per back-end command. Components and stores call these and
// never name a command themselves. Names, arguments and answers are typed by
// the page contract (desktop/contract/page_contract.ts) through `call`.
import type { JobKind, Doc, Playable, Put, Rect, SearchFilter, Settings, Timeline } from '$contract/page_types';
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
	/** The VOD's record with its site's fresh details; null while a refresh of it already runs. */
	refreshDetails: (vodId: number) => call('refresh_details', { vodId }),
	// The sites' players.
	/** A Twitch clip's playable video address. */
	twitchClipVideo: (slug: string) => call('twitch_clip_video', { slug }),
	/** A Kick VOD's HLS variants, in playlist order. */
	kickStream: (url: string) => call('kick_stream', { url }),
	/** Downloads the whole video to keep (at the height, else the setting's); progress as `video-progress`. */
	keepVideo: (id: number, height?: number | null) => call('keep_video', { id, height }),
	stopVideo: (id: number) => call('stop_video', { id }),
	/** The VODs whose video download runs. */
	videoDownloads: () => call('video_downloads'),
	/** Deletes the kept video; the transcript stays. */
	deleteVideo: (id: number) => call('delete_video', { id }),
	// Clips on the bar of a VOD or an edit.
	/** The clips of a VOD's bar, hidden ones too, in bar order. */
	listClips: (vodId: number) => call('list_clips', { vodId }),
	/** The clips of an edit's bar. */
	editClips: (id: number) => call('edit_clips', { id }),
	/** The bar's clip of the range, made (and queued) when there is none; `shown` false keeps it off the bar. */
	addClip: (vodId: number, start: number, end: number, shown?: boolean) => call('add_clip', { vodId, start, end, shown }),
	/** As `addClip`, reusing only a plain copy of the range. */
	addPieceClip: (vodId: number, start: number, end: number, shown?: boolean) =>
		call('add_piece_clip', { vodId, start, end, shown }),
	addClips: (vodId: number, ranges: [number, number][]) => call('add_clips', { vodId, ranges }),
	addPieceClips: (vodId: number, ranges: [number, number][]) => call('add_piece_clips', { vodId, ranges }),
	addEditClip: (editId: number, from: number, to: number, shown?: boolean) =>
		call('add_edit_clip', { editId, from, to, shown }),
	addEditClips: (editId: number, ranges: [number, number][]) => call('add_edit_clips', { editId, ranges }),
	/** Shows a hidden clip on its bar. */
	keepClip: (id: number) => call('keep_clip', { id }),
	renameClip: (id: number, title: string) => call('rename_clip', { id, title }),
	/** Moves the clip's ends; it is made again. */
	setClipRange: (id: number, start: number, end: number) => call('set_clip_range', { id, start, end }),
	deleteClip: (id: number) => call('delete_clip', { id }),
	deleteClips: (ids: number[]) => call('delete_clips', { ids }),
	/** Starts the system drag of the clips' files, with a PNG drag picture; true once it began. */
	dragClip: (clipIds: number[], drag: number, picture: Uint8Array | null) =>
		call('drag_clip', { body: picture ?? new Uint8Array(), headers: { clip: clipIds.join(','), drag: String(drag) } }),
	/** Whether a drag may start before its files are made. */
	dragBeforeMade: () => call('drag_before_made'),
	/** Starts the system drag of the edit's rendered file; true once it began. */
	dragEdit: (id: number, drag: number) => call('drag_edit', { id, drag }),
	/** Takes the clips off their bars; those whose files the app clipboard holds wait there to be pasted. */
	cutClips: (ids: number[]) => call('cut_clips', { ids }),
	/** Copies the items into the app clipboard; one summary each. */
	copyItems: (items: Put[]) => call('copy_items', { items }),
	/** The text written to the system clipboard for the last copy. */
	copiedText: (text: string) => call('copied_text', { text }),
	/** Pastes the app clipboard when `text` is still what was written for it (else null). */
	pasteItems: (target: Doc, bar: boolean, at: number | null, after: number | null, text: string) =>
		call('paste_items', { target, bar, at, after, text }),
	/** Takes back, or does again, the newest change of the view; null when there is none. */
	undo: (view: Doc) => call('undo', { view }),
	redo: (view: Doc) => call('redo', { view }),
	/** Removes the bar's clips whose files were deleted outside Wrenquill. */
	forgetGoneClips: (bar: { vodId: number } | { editId: number }) => call('forget_gone_clips', bar),
	/** Shows the clip's file, under a readable name, in the file manager. */
	showClip: (id: number) => call('show_clip', { id }),
	/** The folder that holds the clips' files, the home written "~". */
	clipsFolder: () => call('clips_folder'),
	// Edits.
	listEdits: () => call('list_edits'),
	createEdit: () => call('create_edit'),
	/** The edit with its pieces. */
	getEdit: (id: number) => call('get_edit', { id }),
	renameEdit: (id: number, title: string) => call('rename_edit', { id, title }),
	addToEdit: (editId: number, clipId: number, index?: number) => call('add_to_edit', { editId, clipId, index }),
	addRangeToEdit: (editId: number, vodId: number, start: number, end: number, title?: string, index?: number) =>
		call('add_range_to_edit', { editId, vodId, start, end, title, index }),
	putInEdit: (editId: number, items: Put[], bar: boolean, index?: number) => call('put_in_edit', { editId, items, bar, index }),
	movePiece: (id: number, index: number) => call('move_piece', { id, index }),
	trimPiece: (id: number, start: number, end: number) => call('trim_piece', { id, start, end }),
	removePiece: (id: number) => call('remove_piece', { id }),
	/** Splits the piece at a time of its VOD. */
	splitPiece: (id: number, at: number) => call('split_piece', { id, at }),
	/** Takes [from, to) of the edit's time out. */
	removeStretch: (id: number, from: number, to: number) => call('remove_stretch', { id, from, to }),
	removeFromEdit: (id: number, pieces: number[], stretches: [number, number][], clips: number[], cut?: boolean) =>
		call('remove_from_edit', { id, pieces, stretches, clips, cut }),
	renderEditNow: (id: number) => call('render_edit_now', { id }),
	stopRender: (id: number) => call('stop_render', { id }),
	editCaptions: (id: number) => call('edit_captions', { id }),
	/** The edit's transcript lines in edit time. */
	editLines: (id: number) => call('edit_lines', { id }),
	showEdit: (id: number) => call('show_edit', { id }),
	/** The edit's picture; no bytes when there is none yet. */
	editThumb: (id: number) => call('edit_thumb', { id }),
	deleteEdit: (id: number) => call('delete_edit', { id }),
	// Marks: cuts, chapters and highlights of a VOD or an edit.
	/** A VOD's marks by time, then id. */
	listMarks: (vodId: number) => call('list_marks', { vodId }),
	/** An edit's marks, at their places on its timeline. */
	editMarks: (id: number) => call('edit_marks', { id }),
	/** A mark at a time of the VOD (a cut without a kind); it answers the stored mark. */
	addMark: (vodId: number, time: number, kind?: string | null, text?: string | null) =>
		call('add_mark', { vodId, time, kind, text }),
	addEditMark: (editId: number, time: number, kind: string, text?: string | null) =>
		call('add_edit_mark', { editId, time, kind, text }),
	/** Moves a mark; one over a range keeps its length. */
	moveMark: (id: number, time: number) => call('move_mark', { id, time }),
	/** No text clears it. */
	setMarkText: (id: number, text: string | null) => call('set_mark_text', { id, text }),
	deleteMark: (id: number) => call('delete_mark', { id }),
	/** Takes back a mark just placed: its undo step goes too when nothing came after it. */
	cancelMark: (id: number) => call('cancel_mark', { id }),
	/** The storyboard picture nearest the time, as `readStoryboardFrame` reads it. */
	storyboardFrame: (doc: Doc, time: number, within: number) => call('storyboard_frame', { doc, time, within }),
	chatOverview: (vodId: number, duration: number, bins: number, events?: boolean) =>
		call('chat_overview', { vodId, duration, bins, events }),
	chatWindows: (vodId: number, ranges: [number, number][], cap: number) => call('chat_windows', { vodId, ranges, cap }),
	/** The chat of an edit's VODs as it plays in the edit, in edit time. */
	editChatOverview: (id: number, duration: number, bins: number, events?: boolean) =>
		call('edit_chat_overview', { id, duration, bins, events }),
	editChatWindows: (id: number, ranges: [number, number][], cap: number) => call('edit_chat_windows', { id, ranges, cap }),
	/** The emotes a VOD's stored chat uses, as [name, picture address] pairs. */
	chatEmotes: (vodId: number) => call('chat_emotes', { vodId }),
	/** The word emotes of a Twitch or Kick VOD's channel on the given emote services, the most preferred first. */
	chatWordEmotes: (vodId: number, providers: string[]) => call('chat_word_emotes', { vodId, providers }),
	/** Per group of terms (one per timeline layer), the [message id, time] pairs of the messages matching any. */
	chatMatches: (vodId: number, terms: string[][]) => call('chat_matches', { vodId, terms }),
	/** A VOD's stored cast, activity, other points of view and context tags; null before its first import. */
	vodAnnotations: (vodId: number) => call('vod_annotations', { vodId }),
	/** Whether the file host has a Wrenquilling for the VOD, as last looked up. */
	annotationsOffer: (vodId: number) => call('annotations_offer', { vodId }),
	/** Asks the file host now (when the settings allow) and answers the offer. */
	checkAnnotations: (vodId: number) => call('check_annotations', { vodId }),
	/** Looks up every VOD of the library that can have a Wrenquilling. */
	checkLibraryAnnotations: () => call('check_library_annotations'),
	/** Downloads the VOD's Wrenquilling and imports it. */
	fetchAnnotations: (vodId: number) => call('fetch_annotations', { vodId }),
	/** The file host's streamer card of that id, unchecked; null when there is none. */
	streamerCard: (id: string) => call('streamer_card', { id }),
	/** The file host's index of accounts to streamer ids, unchecked. */
	streamerIndex: () => call('streamer_index'),
	/** Imports an annotations file from disk, with the chat file beside it when there is one. */
	importAnnotationsFile: (path: string) => call('import_annotations_file', { path }),
	/** The timeline layers, event kinds and mark sources of the layers file. */
	getTimeline: () => call('get_timeline'),
	setTimeline: (timeline: Timeline) => call('set_timeline', { timeline }),
	// The native player.
	/** Whether the player's screen exists; never fails. */
	playerAvailable: () => call('player_available'),
	/** Whether the screen can lie under the page. */
	screenUnder: () => call('screen_under'),
	/** Puts the screen at a rectangle of the window (CSS pixels), or hides it (null). */
	setScreen: (rect: Rect, under: boolean, view: [number, number]) => call('set_screen', { rect, under, view }),
	/** Draws RGBA pixels over the picture at `rect` (relative to the screen); no pixels: no overlay. */
	setScreenOverlay: (pixels: Uint8Array | null, overlay?: { rect: Rect; size: [number, number] }) =>
		call('set_screen_overlay', {
			body: pixels ?? new Uint8Array(),
			headers: overlay && pixels ? { overlay: JSON.stringify(overlay) } : {},
		}),
	/** Opens a VOD at `at` (seconds); the answer holds its frame rate, length and first state. */
	playerOpen: (id: number, at: number, play: boolean) => call('player_open', { id, at, play }),
	/** Opens the edit in the native player, at a time of its own timeline. */
	playerOpenEdit: (id: number, at: number, play: boolean) => call('player_open_edit', { id, at, play }),
	/** What the open edit's player plays, entry by entry. */
	playerPlan: (id: number) => call('player_plan', { id }),
	playerClose: () => call('player_close'),
	playerPlay: () => call('player_play'),
	playerPause: () => call('player_pause'),
	playerSeek: (time: number, play: boolean) => call('player_seek', { time, play }),
	/** Pauses and moves by whole frames (negative: back). */
	playerStep: (frames: number) => call('player_step', { frames }),
	playerSetSpeed: (speed: number) => call('player_set_speed', { speed }),
	playerSetVolume: (volume: number) => call('player_set_volume', { volume }),
	/** The last picture shown, as `readPlayerStill` reads it. */
	playerStill: () => call('player_still'),
	/** The newest picture scaled to fit the size, unless it is frame `since`; `readPlayerFrame` reads it. */
	playerFrame: (since: number | null, width: number, height: number) => call('player_frame', { since, width, height }),
	/** The picture of a document at a time, as `readPlayerPreview` reads it. */
	playerPreview: (doc: Doc, time: number, width: number, height: number) =>
		call('player_preview', { doc, time, width, height }),
};

/** The bytes of a storyboard frame: a little-endian 64-bit time, then the
 * JPEG; fewer than 8 bytes means no frame. */
export function readStoryboardFrame(bytes: ArrayBuffer): { time: number; jpeg: Uint8Array } | null {
	if (bytes.byteLength < 8) return null;
	return { time: new DataView(bytes).getFloat64(0, true), jpeg: new Uint8Array(bytes, 8) };
}

/** Neither side of a player's picture is ever wider than this. */
const MAX_PICTURE_SIDE = 8192;

/** The picture of a player's byte answer: 32-bit width and height at the
 * start, `header` bytes in all, then `channels` bytes per pixel. An answer
 * shorter than its header or than the pixels its header announces, or with
 * a side of 0 or above 8192, is no picture. */
function pictureOf(bytes: ArrayBuffer, header: number, channels: number) {
	if (bytes.byteLength < header) return null;
	const view = new DataView(bytes);
	const width = view.getUint32(0, true);
	const height = view.getUint32(4, true);
	if (width === 0 || height === 0 || width > MAX_PICTURE_SIDE || height > MAX_PICTURE_SIDE) return null;
	const size = width * height * channels;
	if (bytes.byteLength - header < size) return null;
	return { width, height, view, pixels: new Uint8ClampedArray(bytes, header, size) };
}

/** The still of `player_still`: width, height, then RGB. */
export function readPlayerStill(bytes: ArrayBuffer): { width: number; height: number; rgb: Uint8ClampedArray } | null {
	const picture = pictureOf(bytes, 8, 3);
	return picture && { width: picture.width, height: picture.height, rgb: picture.pixels };
}

/** The answer of `player_frame`: width, height, a 64-bit frame number, then
 * RGBA. The frame number is read from any answer of 16 bytes or more; the
 * picture only when all of it is there. */
export function readPlayerFrame(
	bytes: ArrayBuffer,
): { frame: number; picture: { width: number; height: number; pixels: Uint8ClampedArray } | null } | null {
	if (bytes.byteLength < 16) return null;
	const frame = Number(new DataView(bytes).getBigUint64(8, true));
	const picture = pictureOf(bytes, 16, 4);
	return { frame, picture: picture && { width: picture.width, height: picture.height, pixels: picture.pixels } };
}

/** The bytes of a player preview: 32-bit width and height, a 64-bit time, a
 * 32-bit exact flag, then RGBA. */
export function readPlayerPreview(
	bytes: ArrayBuffer,
): { time: number; exact: boolean; width: number; height: number; pixels: Uint8ClampedArray } | null {
	const picture = pictureOf(bytes, 20, 4);
	if (!picture) return null;
	const time = picture.view.getFloat64(8, true);
	if (!Number.isFinite(time)) return null;
	return {
		width: picture.width,
		height: picture.height,
		time,
		exact: picture.view.getUint32(16, true) === 1,
		pixels: picture.pixels,
	};
}
