// The records that cross the page boundary, as the page sees them in JSON:
// argument records, answers and event payloads. Keys are written as they
// travel. A record whose subsystem is not built yet carries the fields the
// page reads; refine it when its subsystem lands.

export type Doc = { kind: 'vod' | 'edit'; id: number };
export type JobKind = 'clip' | 'edit' | 'erase' | 'receive';
export type Pair = [number, number];

// Argument records (each has a reader on the back end).
export type Put =
	| { kind: 'vod'; vodId: number }
	| { kind: 'range'; vodId: number; start: number; end: number; title?: string }
	| { kind: 'highlight'; vodId: number; start: number; end: number; title: string }
	| { kind: 'clip'; id: number }
	| { kind: 'span'; clip: number; from: number; to: number };
export type LibraryItem = Doc;
export type SearchFilter = {
	vodId: number | null;
	speech: boolean;
	chat: boolean;
	within: number | null;
	from: string | null;
};
export type Settings = {
	device: 'cpu' | 'gpu';
	theme: 'system' | 'light' | 'dark';
	emote_providers: { id: string; on: boolean }[];
	video_height: number | null;
	clip_format: 'mp4' | 'mov';
	clip_codec: ClipCodec | null;
	clip_quality: ClipQuality | null;
	key_bindings: Record<string, string[]>;
	show_keys: boolean;
	ask_for_annotations: boolean;
	load_cast_pictures: boolean;
	ask_before_downloading: boolean;
	suggest_mov_for_resolve: boolean;
	[key: string]: unknown;
};
/** A word or emote name, with the emote's picture address when it names one. */
export type LayerTerm = { text: string; emote: string | null };
export type Layer = {
	id: string;
	name: string;
	color: string;
	terms: LayerTerm[];
	visible: boolean;
	channel: { platform: string; channel: string } | null;
};
export type Timeline = {
	layers: Layer[];
	events: ('message' | 'sub' | 'gift' | 'tip')[];
	marks: { user: boolean; imported: boolean };
};
/** One list of terms per timeline layer. */
export type TermGroups = string[][];
export type VideoCodec = 'av1' | 'vp9' | 'hevc' | 'h264';
export type AudioCodec = 'opus' | 'aac' | 'mp3' | 'vorbis' | 'flac';
/** The codecs the web view plays: video and sound pairs best first, and sound-only codecs. */
export type Playable = { video: [VideoCodec, AudioCodec][]; audio: AudioCodec[] };
export type Rect = { x: number; y: number; width: number; height: number } | null;

// Answers and payloads.
export type ClipCodec = 'h264' | 'h265' | 'dnxhr' | 'prores';
export type ClipQuality = 'proxy' | 'standard' | 'high';
export type ClipEncoding = { codec: ClipCodec; quality: ClipQuality };
export type RenderStatus = 'waiting' | 'cutting' | 'ready' | 'error';
export type VodStatus = 'none' | 'queued' | 'downloading' | 'ready' | 'transcribing' | 'paused' | 'done' | 'error';

export type VodRecord = {
	id: number;
	platform: string;
	platform_id: string;
	url: string;
	title: string;
	channel: string | null;
	channel_login: string | null;
	channel_url: string | null;
	duration: number | null;
	thumbnail: string | null;
	published: string | null;
	started_at: string | null;
	status: VodStatus;
	progress: number;
	error: string | null;
	stretch: number | null;
	transcribed: 'none' | 'some' | 'all';
	waiting: number;
	added_at: number;
	note: string | null;
	thumb: string | null;
	source_path: string | null;
	received: boolean;
	media: boolean;
	audio_only: boolean;
	outdated: boolean;
	chat: 'pending' | 'done' | 'none' | 'failed';
	chat_error: string | null;
	listed: boolean;
	annotations: 'none' | 'unknown' | 'available';
	annotations_newer: boolean;
	partial: boolean;
};
export type ClipRecord = {
	id: number;
	vod_id: number;
	start: number;
	end: number;
	title: string;
	status: RenderStatus;
	file_path: string | null;
	error: string | null;
	shown: boolean;
	revision: number;
	bar: Doc | null;
	length: number;
	encoding: ClipEncoding | null;
	plain: boolean;
};
export type EditRecord = {
	id: number;
	title: string;
	status: RenderStatus;
	file_path: string | null;
	error: string | null;
	revision: number;
	current: boolean;
	encoding: ClipEncoding | null;
	pieces: number;
	length: number;
	vod_ids: number[];
	ranges: { vod_id: number; start: number; end: number }[];
	snippet_of: Doc | null;
};
export type EditPiece = {
	id: number;
	edit_id: number;
	vod_id: number;
	start: number;
	end: number;
	title: string | null;
	struck: Pair[];
	vod_title: string;
	hole: boolean;
	group: { id: number; title: string } | null;
};
export type EditView = { edit: EditRecord; pieces: EditPiece[] };
export type MarkRecord = {
	id: number;
	vod_id: number;
	kind: 'cut' | 'chapter' | 'highlight';
	start: number;
	end: number | null;
	text: string | null;
	category: string | null;
	note: string | null;
	cast?: string[];
	icon: string | null;
	source: 'annotations' | 'user';
};
export type Caption = { start: number; end: number; text: string };
export type TranscriptLine = { start: number; end: number; text: string; speaker?: string };
export type Stretch = {
	id: number;
	vod_id: number;
	start: number;
	end: number | null;
	status: string;
	progress: number;
	reached: number | null;
	error: string | null;
	model: string | null;
};
export type JobEntry = { kind: JobKind; id: number; label: string; running: boolean; progress: number | null };
export type HitPart = { text: string; hit: boolean };
export type SearchHit = {
	vod_id: number;
	source: 'speech' | 'chat';
	id: number;
	time: number;
	end: number;
	lines: number;
	parts: HitPart[];
	author: string | null;
	color: string | null;
};
export type QueryNode =
	| { kind: 'or' | 'and'; items: QueryNode[] }
	| { kind: 'not'; item: QueryNode }
	| { kind: 'phrase'; text: string; strict: boolean; prefix: boolean }
	| { kind: 'filter'; key: 'from' | 'in' | 'within' | 'after' | 'before'; value: string };
export type SearchAnswer = {
	hits: SearchHit[];
	truncated: boolean;
	query: {
		tree: QueryNode | null;
		within: number | null;
		from: string | null;
		sources: { audio: boolean; chat: boolean } | null;
		after: number | null;
		before: number | null;
		error: string | null;
	};
};
export type AuthorSuggestion = { name: string; streamer: boolean; messages: number };
export type ChatPart = { type: 'text'; text: string } | { type: 'emote'; name: string; url: string };
export type ChatLine = {
	id: number;
	time: number;
	author: string;
	color?: string | null;
	parts: ChatPart[];
	kind: 'message' | 'sub' | 'gift' | 'tip';
	amount?: number | null;
	platform?: string;
};
export type ChatWindow = { messages: ChatLine[]; total: number };
/** `events` is null when the call asked for none. */
export type ChatOverview = { count: number; histogram: number[]; events: ChatLine[] | null };
export type WordEmote = { name: string; url: string; overlay: boolean };
export type SetupStatus = {
	ffmpeg: boolean;
	ffmpeg_managed: boolean;
	yt_dlp: boolean;
	yt_dlp_managed: boolean;
	js_runtime: boolean;
	js_runtime_managed: boolean;
	model: boolean;
	/** The model came from setup's checked download (not put there by hand). */
	model_managed: boolean;
	model_bytes: number;
	can_install_tools: boolean;
	running: boolean;
	/** Missing items that have no checked download for this system: install them with the system's packages. */
	not_downloadable: ('yt-dlp' | 'ffmpeg' | 'model' | 'deno')[];
	/** Where the speech model's files belong, and their names. */
	model_folder: string;
	model_files: string[];
};
/** An update the feed offers that is newer than this copy. */
export type AvailableUpdate = {
	version: string;
	current_version: string;
	notes: string | null;
	date: string | null;
	/** False where this copy can't replace itself (installed by the system's packages, or no update key). */
	installable: boolean;
};
/** The download of an update: its length first (0 when unknown), then each chunk. */
export type UpdateProgress = { event: 'Started'; contentLength: number } | { event: 'Progress'; chunkLength: number } | { event: 'Finished' };
export type SetupProgress = {
	step: string;
	done: number;
	total: number | null;
	file_done: number;
	file_size: number | null;
	part: number;
	parts: number;
};
export type GpuStatus = {
	gpu: { name: string; total_mb: number; free_mb: number } | null;
	supported: boolean;
	installed: boolean;
	installing: boolean;
	progress: SetupProgress | null;
	worker: boolean;
	min_free_mb: number;
	[key: string]: unknown;
};
export type PlayerTime = {
	seq: number;
	time: number;
	playing: boolean;
	running: boolean;
	speed: number;
	shown: number | null;
	waiting: boolean;
	fps: number | null;
};
export type PlayerStatus = { fps: number | null; duration: number; status: PlayerTime | null };
export type PlanPiece = { at: number; length: number; piece_id: number | null; footage: boolean };
export type HistoryStep = { doc: Doc; label: string; revision: number };
export type CopySummary = {
	kind: 'stretch' | 'clip' | 'piece';
	title: string;
	first: { vodId: number; vodTitle: string; start: number; end: number } | null;
	pieces: number;
	length: number;
};
export type PasteAnswer = {
	clips: ClipRecord[];
	found: ClipRecord[];
	view: EditView | null;
	span: Pair | null;
	dropped: number;
	refused: number;
};
export type AnnotationsOffer = {
	available: 'unknown' | 'none' | 'available';
	up_to_date: boolean;
	local_transcript: boolean;
	newer: boolean;
};
export type Account = { platform: string; login: string };
export type VodAnnotations = {
	cast: { name: string; aliases: string[]; role: string; player?: string; account?: Account; streamer?: string }[];
	activity: { start: number; end: number; kind: string; name?: string }[];
	povs: { player: string; account: Account; video: { platform: string; id: string }; start: string; duration: number }[];
	contexts: string[];
};
export type KickRendition = { name: string; height: number; url: string };
export type Received =
	| { kind: 'open'; vod: number }
	| { kind: 'failed'; name: string | null; why: string };
export type DragEnded = {
	drag: number;
	delivered: boolean;
	failed: string | null;
	finished_only: boolean;
	receiver: string | null;
	resolve: 'refused' | 'maybe' | null;
};
