// The page contract: every command the page can call and every event the back
// end sends it, written once. The back end's command table (names, where each
// runs, argument shapes) is generated from this file at build time
// (generate_command_table.mjs); the page's `api` and `appEvents` take their
// types from it directly.
//
// A command: where its body runs ('main' thread or a 'task' on the runtime),
// the arguments it reads in reading order, and its answer. Argument kinds:
// integer (signed 64-bit), unsigned (64-bit), u32, number (64-bit float), f32,
// bool, text, pair ([start, end]), Doc, JobKind and the records of
// `RecordName`; "[X]" is a list of X and a trailing "?" an optional argument
// (absent when missing or null). 'none' reads nothing; 'raw' takes the call's
// bytes and headers whole. Answers are `json<T>()` or `bytes`.
//
// Commands are listed in the stored order of the "app" permission set, which
// is generated from this list (grouped by feature).
import type * as T from './page_types';

export type Runs = 'main' | 'task';
// Records read by a reader of their own on the back end.
export const recordNames = ['Put', 'LibraryItem', 'SearchFilter', 'Settings', 'Timeline', 'TermGroups', 'Playable', 'Rect'] as const;
export type RecordName = (typeof recordNames)[number];
type BaseKind = 'integer' | 'unsigned' | 'u32' | 'number' | 'f32' | 'bool' | 'text' | 'pair' | 'Doc' | 'JobKind' | RecordName;
export type ArgKind = BaseKind | `[${BaseKind}]` | `${BaseKind}?` | `[${BaseKind}]?`;
export type ArgShapes = 'none' | 'raw' | { readonly [key: string]: ArgKind };

declare const answerType: unique symbol;
/** What a command answers: JSON of type T, or bytes (an ArrayBuffer). */
export type Answer<T> = { readonly bytes: boolean; readonly [answerType]?: T };
export type CommandEntry = { readonly runs: Runs; readonly args: ArgShapes; readonly answer: Answer<unknown>; readonly testOnly?: true };

const json = <T>(): Answer<T> => ({ bytes: false });
const bytes: Answer<ArrayBuffer> = { bytes: true };
const nothing = json<null>();
const main = <const A extends ArgShapes, R>(args: A, answer: Answer<R>) => ({ runs: 'main' as const, args, answer });
const task = <const A extends ArgShapes, R>(args: A, answer: Answer<R>) => ({ runs: 'task' as const, args, answer });
/** Answered only by builds with the test commands; absent from a normal build. */
const testOnly = <E extends CommandEntry>(entry: E) => ({ ...entry, testOnly: true as const });

export const commands = {
	library_problem: main('none', json<string | null>()),
	set_library_aside: main('none', json<string>()),
	show_library: main('none', nothing),
	setup_status: task('none', json<T.SetupStatus>()),
	self_updatable: task('none', json<boolean>()),
	check_update: task('none', json<T.AvailableUpdate | null>()),
	install_update: task('none', nothing),
	data_dir: task('none', json<string>()),
	open_data_dir: task('none', nothing),
	run_setup: task('none', nothing),
	cancel_setup: task('none', nothing),
	add_vod: task({ url: 'text', ticket: 'unsigned?' }, json<{ vod: T.VodRecord; created: boolean }>()),
	import_annotations_file: task({ path: 'text' }, json<{ vod: T.VodRecord; created: boolean }>()),
	check_annotations: task({ vodId: 'integer' }, json<{ asked: boolean; can_have: boolean; offer: T.AnnotationsOffer }>()),
	check_library_annotations: task('none', json<{ asked: boolean; confirmed: number; found: number[]; newer: number[] }>()),
	annotations_offer: task({ vodId: 'integer' }, json<T.AnnotationsOffer>()),
	fetch_annotations: task({ vodId: 'integer' }, json<{ vod: T.VodRecord; created: boolean }>()),
	vod_annotations: task({ vodId: 'integer' }, json<T.VodAnnotations | null>()),
	avatar_base: main('none', json<string | null>()),
	streamer_card: task({ id: 'text' }, json<unknown>()),
	streamer_index: task('none', json<unknown>()),
	cancel_add: task({ ticket: 'unsigned' }, nothing),
	refresh_details: task({ vodId: 'integer' }, json<T.VodRecord | null>()),
	list_vods: task('none', json<T.VodRecord[]>()),
	add_files: task({ paths: '[text]' }, json<{ vods: T.VodRecord[]; errors: string[] }>()),
	media_extensions: task('none', json<string[]>()),
	show_file: task({ id: 'integer' }, nothing),
	open_file: task({ id: 'integer' }, nothing),
	media_url: task({ id: 'integer' }, json<string>()),
	peaks: task({ id: 'integer' }, bytes),
	frame_rate: task({ id: 'integer' }, json<number>()),
	frame: task({ id: 'integer', time: 'number' }, bytes),
	captions: task({ vodId: 'integer' }, json<T.Caption[]>()),
	list_clips: task({ vodId: 'integer' }, json<T.ClipRecord[]>()),
	add_clip: task({ vodId: 'integer', start: 'number', end: 'number', shown: 'bool?' }, json<T.ClipRecord>()),
	add_piece_clip: task({ vodId: 'integer', start: 'number', end: 'number', shown: 'bool?' }, json<T.ClipRecord>()),
	add_piece_clips: task({ vodId: 'integer', ranges: '[pair]' }, json<T.ClipRecord[]>()),
	add_clips: task({ vodId: 'integer', ranges: '[pair]' }, json<T.ClipRecord[]>()),
	set_clip_range: task({ id: 'integer', start: 'number', end: 'number' }, json<T.ClipRecord>()),
	rename_clip: task({ id: 'integer', title: 'text' }, json<T.ClipRecord>()),
	keep_clip: task({ id: 'integer' }, json<T.ClipRecord>()),
	delete_clip: task({ id: 'integer' }, nothing),
	delete_clips: task({ ids: '[integer]' }, nothing),
	cut_clips: task({ ids: '[integer]' }, nothing),
	forget_gone_clips: task({ vodId: 'integer?', editId: 'integer?' }, nothing),
	show_clip: task({ id: 'integer' }, nothing),
	clips_folder: task('none', json<string>()),
	drag_clip: task('raw', json<boolean>()),
	drag_before_made: main('none', json<boolean>()),
	list_marks: task({ vodId: 'integer' }, json<T.MarkRecord[]>()),
	add_mark: task({ vodId: 'integer', time: 'number', kind: 'text?', text: 'text?' }, json<T.MarkRecord>()),
	move_mark: task({ id: 'integer', time: 'number' }, json<unknown>()),
	set_mark_text: task({ id: 'integer', text: 'text?' }, json<unknown>()),
	list_edits: task('none', json<T.EditRecord[]>()),
	create_edit: task('none', json<T.EditRecord>()),
	get_edit: task({ id: 'integer' }, json<T.EditView>()),
	edit_captions: task({ id: 'integer' }, json<T.Caption[]>()),
	edit_lines: task({ id: 'integer' }, json<T.TranscriptLine[]>()),
	edit_marks: task({ id: 'integer' }, json<T.MarkRecord[]>()),
	add_edit_mark: task({ editId: 'integer', time: 'number', kind: 'text', text: 'text?' }, json<T.MarkRecord>()),
	edit_clips: task({ id: 'integer' }, json<T.ClipRecord[]>()),
	add_edit_clip: task({ editId: 'integer', from: 'number', to: 'number', shown: 'bool?' }, json<T.ClipRecord>()),
	add_edit_clips: task({ editId: 'integer', ranges: '[pair]' }, json<T.ClipRecord[]>()),
	edit_chat_overview: task({ id: 'integer', duration: 'number', bins: 'unsigned', events: 'bool?' }, json<T.ChatOverview>()),
	edit_chat_windows: task({ id: 'integer', ranges: '[pair]', cap: 'unsigned' }, json<T.ChatWindow[]>()),
	remove_stretch: task({ id: 'integer', from: 'number', to: 'number' }, json<T.EditView>()),
	rename_edit: task({ id: 'integer', title: 'text' }, json<T.EditView>()),
	delete_edit: task({ id: 'integer' }, nothing),
	add_to_edit: task({ editId: 'integer', clipId: 'integer', index: 'unsigned?' }, json<T.EditView>()),
	add_range_to_edit: task(
		{ editId: 'integer', vodId: 'integer', start: 'number', end: 'number', title: 'text?', index: 'unsigned?' },
		json<T.EditView>(),
	),
	put_in_edit: task({ editId: 'integer', items: '[Put]', bar: 'bool', index: 'unsigned?' }, json<T.EditView>()),
	copy_items: task({ items: '[Put]' }, json<T.CopySummary[]>()),
	copied_text: main({ text: 'text' }, nothing),
	paste_items: task(
		{ target: 'Doc', bar: 'bool', at: 'number?', after: 'integer?', text: 'text' },
		json<T.PasteAnswer | null>(),
	),
	edit_thumb: task({ id: 'integer' }, bytes),
	storyboard_frame: task({ doc: 'Doc', time: 'number', within: 'number' }, bytes),
	vod_frame: task({ vodId: 'integer', at: 'number', width: 'u32' }, bytes),
	footage_bytes: task('none', json<number>()),
	clear_footage: task('none', nothing),
	set_view: main({ view: 'Doc?' }, nothing),
	undo: task({ view: 'Doc' }, json<T.HistoryStep | null>()),
	redo: task({ view: 'Doc' }, json<T.HistoryStep | null>()),
	set_screen: main({ rect: 'Rect?', under: 'bool?', view: 'pair?' }, nothing),
	set_screen_overlay: main('raw', nothing),
	player_available: main('none', json<boolean>()),
	player_open: task({ id: 'integer', at: 'number', play: 'bool' }, json<T.PlayerStatus>()),
	player_open_edit: task({ id: 'integer', at: 'number', play: 'bool' }, json<T.PlayerStatus>()),
	player_plan: task({ id: 'integer' }, json<T.PlanPiece[]>()),
	player_close: main('none', nothing),
	embed_takeover: main('none', json<boolean>()),
	embed_open: task({ vodId: 'integer', at: 'number' }, json<number>()),
	// The page sends the media as raw bytes with headers; the body reads none of it.
	embed_append: task('raw', nothing),
	embed_close: task({ token: 'unsigned' }, nothing),
	player_still: main('none', bytes),
	player_frame: task({ since: 'unsigned?', width: 'u32', height: 'u32' }, bytes),
	player_preview: task({ doc: 'Doc', time: 'number', width: 'u32', height: 'u32' }, bytes),
	player_decoders_started: testOnly(task('none', json<unknown>())),
	e2e_player_state: testOnly(task('none', json<unknown>())),
	e2e_set_inner_size: testOnly(task('none', json<unknown>())),
	e2e_work_busy: testOnly(task('none', json<unknown>())),
	e2e_drag_event: testOnly(main({ event: 'text', paths: '[text]?', x: 'number?', y: 'number?' }, nothing)),
	screen_under: main('none', json<boolean>()),
	player_play: main('none', json<T.PlayerTime>()),
	player_pause: main('none', json<T.PlayerTime>()),
	player_seek: main({ time: 'number', play: 'bool' }, json<T.PlayerTime>()),
	player_step: main({ frames: 'integer' }, json<T.PlayerTime>()),
	player_set_speed: main({ speed: 'number' }, json<T.PlayerTime>()),
	player_set_volume: main({ volume: 'f32' }, json<unknown>()),
	move_piece: task({ id: 'integer', index: 'unsigned' }, json<T.EditView>()),
	trim_piece: task({ id: 'integer', start: 'number', end: 'number' }, json<T.EditView>()),
	remove_piece: task({ id: 'integer' }, json<T.EditView>()),
	remove_from_edit: task(
		{ id: 'integer', pieces: '[integer]', stretches: '[pair]', clips: '[integer]', cut: 'bool?' },
		json<T.EditView>(),
	),
	split_piece: task({ id: 'integer', at: 'number' }, json<T.EditView>()),
	render_edit_now: task({ id: 'integer' }, nothing),
	stop_render: task({ id: 'integer' }, nothing),
	list_jobs: task('none', json<T.JobEntry[]>()),
	reorder_jobs: task({ ids: '[integer]' }, nothing),
	cancel_job: task({ kind: 'JobKind', id: 'integer' }, nothing),
	show_edit: task({ id: 'integer' }, nothing),
	drag_edit: task({ id: 'integer', drag: 'unsigned?' }, json<boolean>()),
	delete_mark: task({ id: 'integer' }, nothing),
	cancel_mark: task({ id: 'integer' }, nothing),
	keep_video: task({ id: 'integer', height: 'u32?' }, nothing),
	stop_video: task({ id: 'integer' }, nothing),
	video_downloads: task('none', json<number[]>()),
	delete_all_videos: task('none', json<number>()),
	open_videos_dir: task('none', nothing),
	thumbnail: task({ name: 'text' }, bytes),
	library_order: task('none', json<T.Doc[]>()),
	reorder_library: task({ items: '[LibraryItem]' }, nothing),
	delete_vod: task({ id: 'integer', deleteVideo: 'bool?', anyway: 'bool?' }, json<string | null>()),
	retry_vod: task({ id: 'integer' }, nothing),
	pause_vod: task({ id: 'integer' }, nothing),
	retranscribe_vod: task({ id: 'integer', outdated: 'bool?' }, nothing),
	resume_vod: task({ id: 'integer' }, nothing),
	cancel_vod: task({ id: 'integer' }, nothing),
	cancel_stretch: task({ id: 'integer' }, nothing),
	search: task({ query: 'text', filter: 'SearchFilter', typed: 'bool?' }, json<T.SearchAnswer>()),
	author_suggestions: task({ prefix: 'text', vodId: 'integer?' }, json<T.AuthorSuggestion[]>()),
	transcript: task({ vodId: 'integer', from: 'number?', to: 'number?' }, json<T.TranscriptLine[]>()),
	transcript_stretches: task({ vodId: 'integer' }, json<T.Stretch[]>()),
	transcribe_stretch: task({ vodId: 'integer', start: 'number', end: 'number?' }, json<T.Stretch>()),
	chat_overview: task({ vodId: 'integer', duration: 'number', bins: 'unsigned', events: 'bool?' }, json<T.ChatOverview>()),
	chat_windows: task({ vodId: 'integer', ranges: '[pair]', cap: 'unsigned' }, json<T.ChatWindow[]>()),
	chat_emotes: task({ vodId: 'integer' }, json<[string, string][]>()),
	chat_word_emotes: task({ vodId: 'integer', providers: '[text]' }, json<T.WordEmote[]>()),
	retry_chat: task({ id: 'integer' }, nothing),
	emote: task({ url: 'text' }, bytes),
	get_timeline: task('none', json<T.Timeline>()),
	set_timeline: task({ timeline: 'Timeline' }, nothing),
	chat_matches: task({ vodId: 'integer', terms: 'TermGroups' }, json<[number, number][][]>()),
	update_yt_dlp: task('none', json<string>()),
	kick_stream: task({ url: 'text' }, json<T.KickRendition[]>()),
	twitch_clip_video: task({ slug: 'text' }, json<string>()),
	get_settings: task('none', json<T.Settings>()),
	kept_choices: main('none', json<Record<string, string>>()),
	keep_choice: task({ key: 'text', value: 'text' }, nothing),
	set_settings: task({ settings: 'Settings' }, nothing),
	missing_clip_codecs: task('none', json<{ missing: T.ClipCodec[]; own: boolean }>()),
	reset_settings: task('none', json<T.Settings>()),
	gpu_status: task('none', json<T.GpuStatus>()),
	install_gpu_pack: task('none', nothing),
	cancel_gpu_install: task('none', nothing),
	remove_gpu_pack: task('none', nothing),
	cache_size: task('none', json<number>()),
	media_size: task('none', json<number>()),
	set_playable: task({ playable: 'Playable' }, nothing),
	delete_video: task({ id: 'integer' }, nothing),
	clear_cache: task('none', nothing),
	quit_app: main('none', nothing),
} as const satisfies Record<string, CommandEntry>;

declare const payloadType: unique symbol;
/** An event's payload type. */
export type Payload<T> = { readonly [payloadType]?: T };
const payload = <T>(): Payload<T> => ({});

type Progress = { id: number; progress: number };
type DragPosition = { x: number; y: number };

export const events = {
	jobs: payload<T.JobEntry[]>(),
	vod: payload<T.VodRecord>(),
	'video-progress': payload<{ id: number; progress: number | null; error: string | null; streamed: boolean }>(),
	// VOD id, stretch id, the stretch's status, progress
	'vod-progress': payload<[number, number, string, number]>(),
	'vod-removed': payload<number>(),
	clip: payload<T.ClipRecord>(),
	'clip-progress': payload<Progress>(),
	'clip-removed': payload<number>(),
	edit: payload<T.EditRecord>(),
	'edit-progress': payload<Progress>(),
	'edit-removed': payload<number>(),
	restored: payload<{ kind: 'vod' | 'edit'; id: number; revision: number }>(),
	'footage-progress': payload<{ vod_id: number; from: number; to: number; progress: number; usable: number | null }>(),
	footage: payload<{ vod_id: number; error: string | null }>(),
	// VOD id, progress
	'chat-progress': payload<[number, number]>(),
	'chat-saved': payload<number>(),
	'annotations-found': payload<number>(),
	'annotations-imported': payload<number>(),
	received: payload<T.Received>(),
	'gpu-progress': payload<T.SetupProgress>(),
	'gpu-done': payload<string | null>(),
	'yt-dlp-progress': payload<T.SetupProgress>(),
	'update-progress': payload<T.UpdateProgress>(),
	'setup-progress': payload<T.SetupProgress & { item: 'yt-dlp' | 'ffmpeg' | 'deno' | 'model' }>(),
	'setup-done': payload<string | null>(),
	'player-time': payload<T.PlayerTime>(),
	// The native player plays without sound, the sound system having no output
	// device: the sentence to show, sent once a run.
	'sound-missing': payload<string>(),
	'drag-making': payload<{ drag: number; making: number }>(),
	'drag-ended': payload<T.DragEnded>(),
	// The pointer left the web view past its edge with the left button held.
	'left-by-edge': payload<null>(),
	// The window's drop target re-sends the shell's four drag events.
	'drag-enter': payload<{ paths: string[]; position: DragPosition }>(),
	'drag-over': payload<{ position: DragPosition }>(),
	'drag-drop': payload<{ paths: string[]; position: DragPosition }>(),
	'drag-leave': payload<null>(),
} as const;

// Types the page derives from the contract.
type Scalars = {
	integer: number;
	unsigned: number;
	u32: number;
	number: number;
	f32: number;
	bool: boolean;
	text: string;
	pair: T.Pair;
	Doc: T.Doc;
	JobKind: T.JobKind;
	Put: T.Put;
	LibraryItem: T.LibraryItem;
	SearchFilter: T.SearchFilter;
	Settings: T.Settings;
	Timeline: T.Timeline;
	TermGroups: T.TermGroups;
	Playable: T.Playable;
	Rect: T.Rect;
};
type ValueOf<K> = K extends `${infer B}?`
	? ValueOf<B>
	: K extends `[${infer E}]`
		? ValueOf<E>[]
		: K extends keyof Scalars
			? Scalars[K]
			: never;
type Flat<O> = { [K in keyof O]: O[K] } & {};
type ArgRecord<A> = Flat<
	{ -readonly [K in keyof A as A[K] extends `${string}?` ? never : K]: ValueOf<A[K]> } & {
		-readonly [K in keyof A as A[K] extends `${string}?` ? K : never]?: ValueOf<A[K]> | null;
	}
>;

export type Commands = typeof commands;
export type CommandName = keyof Commands;
/** The commands that take the call's raw bytes and headers. */
export type RawCommandName = { [N in CommandName]: Commands[N]['args'] extends 'raw' ? N : never }[CommandName];
/** The argument record of a command ('none': an empty record). */
export type ArgsOf<N extends CommandName> = Commands[N]['args'] extends 'none' | 'raw'
	? Record<string, never>
	: ArgRecord<Commands[N]['args']>;
export type AnswerOf<N extends CommandName> = Commands[N]['answer'] extends Answer<infer R> ? R : never;

export type EventName = keyof typeof events;
export type PayloadOf<E extends EventName> = (typeof events)[E] extends Payload<infer P> ? P : never;
