// The keys legend under the player: the groups of rows, each row the keys of
// one or a pair of actions and what they do.
import type { Platform } from '$lib/platform';
import { ACTION_BY_ID, LEGEND_GROUPS, type LegendGroup } from './actions';
import { comboTokens, dropShadowed, type Token } from './combo';

/** A row's keys: alternatives, shown with " or " between them. */
export type LegendRow = { keys: Token[][]; what: string };
export type LegendGroupRows = { id: LegendGroup; heading: string; rows: LegendRow[] };

type RowPlan = { group: LegendGroup; keys: Token[][]; what: string };

export function keysLegend(
	bindingsOf: (id: string) => string[],
	inEdit: boolean,
	canStep: boolean,
	platform: Platform,
): LegendGroupRows[] {
	const rows: RowPlan[] = [];
	const groupOf = (id: string) => ACTION_BY_ID.get(id)?.legend ?? 'more';
	/** The tokens of the first key of each action, one alternative. */
	const firstKeys = (...ids: string[]) => {
		const firsts = ids.map((id) => bindingsOf(id)[0]).filter((combo): combo is string => combo !== undefined);
		return firsts.length ? comboTokens(firsts, platform) : null;
	};
	const row = (group: LegendGroup, what: string, ...alternatives: (Token[] | null)[]) => {
		const keys: Token[][] = [];
		for (const tokens of alternatives) {
			if (!tokens?.length) continue;
			if (!keys.some((seen) => JSON.stringify(seen) === JSON.stringify(tokens))) keys.push(tokens);
		}
		if (keys.length) rows.push({ group, keys, what });
	};
	const pair = (what: string, ...ids: string[]) => row(groupOf(ids[0]), what, firstKeys(...ids));
	const modifierWord = platform === 'macos' ? 'Option' : 'Alt';

	row(groupOf('play.toggle'), 'play/pause', ...dropShadowed(bindingsOf('play.toggle')).map((c) => comboTokens([c], platform)));
	pair('5 s', 'seek.back5', 'seek.forward5');
	pair('1 s', 'seek.back1', 'seek.forward1');
	pair('10 s', 'seek.back10', 'seek.forward10');
	if (canStep) pair('a frame', 'frame.back', 'frame.forward');
	pair(inEdit ? 'cut here, or selection ends' : 'cut here', 'cut.here');
	pair('selection start, end', 'selection.in', 'selection.out');
	pair('clip the stretch', 'clip.make');
	pair('copy, paste', 'edit.copy', 'edit.paste');
	if (inEdit) {
		pair('move the piece', 'edit.pieceEarlier', 'edit.pieceLater');
		pair('remove the stretch or piece', 'edit.remove');
		pair('render', 'edit.render');
	} else {
		pair('transcribe', 'transcribe.here');
		row('cutting', 'drag a clip out', [
			{ kind: 'key', text: modifierWord },
			{ kind: 'plus' },
			{ kind: 'key', text: 'drag' },
		]);
	}
	pair('highlight here', 'mark.highlight');
	pair('chapter here', 'mark.chapter');
	pair('rename', 'mark.rename');
	pair('remove', 'mark.remove');
	row('marks', 'move a frame', firstKeys('frame.back', 'frame.forward'));
	row('marks', 'move ten frames', firstKeys('frame.back10', 'frame.forward10'));
	row('marks', 'move 5 s or 10 s', firstKeys('seek.back5', 'seek.forward5'), firstKeys('seek.back10', 'seek.forward10'));
	pair('mute', 'mute.toggle');
	pair('captions', 'captions.toggle');
	pair('full screen', 'fullscreen.toggle');
	pair('undo', 'undo');
	pair('redo', 'redo');
	row('more', 'deselect', [{ kind: 'key', text: 'Esc' }]);

	return LEGEND_GROUPS.map(({ id, heading }) => ({
		id,
		heading,
		rows: rows.filter((r) => r.group === id).map(({ keys, what }) => ({ keys, what })),
	})).filter((group) => group.rows.length > 0);
}
