// Every keyboard shortcut of the page: an action with its label, the scope it
// acts in, the legend group it is shown in, and its default keys.
import type { Platform } from '$lib/platform';

export type Scope = 'app' | 'player' | 'edit' | 'mark';
export type LegendGroup = 'playing' | 'cutting' | 'marks' | 'more';

export const SCOPES: { id: Scope; heading: string }[] = [
	{ id: 'app', heading: 'Everywhere' },
	{ id: 'player', heading: 'Playing' },
	{ id: 'edit', heading: 'In an edit' },
	{ id: 'mark', heading: 'With a cut or mark selected' },
];

export const LEGEND_GROUPS: { id: LegendGroup; heading: string }[] = [
	{ id: 'playing', heading: 'Playing' },
	{ id: 'cutting', heading: 'Cutting' },
	{ id: 'marks', heading: 'Marks' },
	{ id: 'more', heading: 'More' },
];

export type Action = {
	id: string;
	label: string;
	scope: Scope;
	legend: LegendGroup | null;
	/** Linux, and Windows unless `windows` is given. */
	linux: string[];
	windows?: string[];
	mac?: string[];
};

function action(
	id: string,
	label: string,
	scope: Scope,
	legend: LegendGroup | null,
	linux: string[],
	mac?: string[],
): Action {
	return mac ? { id, label, scope, legend, linux, mac } : { id, label, scope, legend, linux };
}

const REMOVE = ['Delete', 'Backspace'];

export const ACTIONS: Action[] = [
	action('undo', 'Undo', 'app', 'more', ['Ctrl+z'], ['Meta+z']),
	action('redo', 'Redo', 'app', 'more', ['Ctrl+Shift+z', 'Ctrl+y'], ['Shift+Meta+z']),
	action('nav.back', 'Back', 'app', null, ['Alt+ArrowLeft'], ['Meta+[']),
	action('nav.forward', 'Forward', 'app', null, ['Alt+ArrowRight'], ['Meta+]']),
	action('search.focus', 'Search', 'app', null, ['Ctrl+f'], ['Meta+f']),
	action(
		'select.all',
		'Select the whole timeline, all the clips or all the library (where the pointer is)',
		'app',
		null,
		['Ctrl+a'],
		['Meta+a'],
	),
	action('view.library', 'Show or hide the library', 'app', null, ['Ctrl+Shift+b'], ['Shift+Meta+b']),
	action('view.pane', 'Show or hide the chapters and highlights column', 'app', null, ['Ctrl+Alt+b'], ['Alt+Meta+b']),
	action('app.quit', 'Quit Wrenquill', 'app', null, ['Ctrl+q'], ['Meta+q']),
	action('library.remove', 'Remove the selected VODs and edits', 'app', null, REMOVE),
	action('play.toggle', 'Play or pause', 'player', 'playing', [' ', 'k']),
	action('seek.back5', 'Back 5 s', 'player', 'playing', ['ArrowLeft']),
	action('seek.forward5', 'Forward 5 s', 'player', 'playing', ['ArrowRight']),
	action('seek.back1', 'Back 1 s', 'player', 'playing', ['Shift+ArrowLeft']),
	action('seek.forward1', 'Forward 1 s', 'player', 'playing', ['Shift+ArrowRight']),
	action('seek.back10', 'Back 10 s', 'player', 'playing', ['j']),
	action('seek.forward10', 'Forward 10 s', 'player', 'playing', ['l']),
	action('frame.back', 'A frame back', 'player', 'playing', [',']),
	action('frame.forward', 'A frame on', 'player', 'playing', ['.']),
	action('cut.here', 'Cut here', 'player', 'cutting', ['b', 'Ctrl+b'], ['b', 'Meta+b']),
	action('selection.in', 'Start the selection here', 'player', 'cutting', ['i']),
	action('selection.out', 'End the selection here', 'player', 'cutting', ['o']),
	action('clip.make', 'Clip the stretch, or each one selected', 'player', 'cutting', ['c']),
	action('clips.remove', 'Remove the selected clips', 'player', null, REMOVE),
	action('edit.copy', "Copy the selection, or what's picked", 'player', 'cutting', ['Ctrl+c'], ['Meta+c']),
	action('edit.cut', "Cut: copy what's picked and remove it", 'player', null, ['Ctrl+x'], ['Meta+x']),
	action(
		'edit.paste',
		'Paste: on the clip bar, or in an edit after the selection',
		'player',
		'cutting',
		['Ctrl+v'],
		['Meta+v'],
	),
	action('transcribe.here', 'Transcribe the selection, or the whole VOD', 'player', 'cutting', ['t']),
	action('mark.highlight', 'Highlight here', 'player', 'marks', ['m']),
	action('mark.chapter', 'New chapter here', 'player', 'marks', ['n']),
	action('captions.toggle', 'Captions', 'player', 'more', ['Shift+c']),
	action('mute.toggle', 'Mute', 'player', 'more', ['Shift+m']),
	action('fullscreen.toggle', 'Full screen', 'player', 'more', ['f', 'F11'], ['f']),
	action('edit.render', 'Export: render the edit', 'edit', 'cutting', ['e']),
	action('edit.pieceEarlier', 'Move the piece here earlier', 'edit', 'cutting', ['Ctrl+ArrowLeft'], ['Meta+ArrowLeft']),
	action('edit.pieceLater', 'Move the piece here later', 'edit', 'cutting', ['Ctrl+ArrowRight'], ['Meta+ArrowRight']),
	action(
		'edit.remove',
		'Remove the selected lines, pieces and clips, the stretch here or the piece',
		'edit',
		'cutting',
		REMOVE,
	),
	action('mark.rename', 'Rename the selected chapter or highlight', 'mark', 'marks', ['Enter']),
	action('mark.remove', 'Remove the selected mark', 'mark', 'marks', REMOVE),
	action('frame.back10', 'Ten frames back', 'mark', 'marks', ['Shift+<']),
	action('frame.forward10', 'Ten frames on', 'mark', 'marks', ['Shift+>']),
];

export const ACTION_BY_ID = new Map(ACTIONS.map((a) => [a.id, a]));

/** The platform's default keys of an action, as written in the table. */
export function defaultsOf(action: Action, platform: Platform): string[] {
	if (platform === 'windows' && action.windows) return action.windows;
	if (platform === 'macos' && action.mac) return action.mac;
	return action.linux;
}
