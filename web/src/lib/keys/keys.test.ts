import { describe, expect, it } from 'vitest';
import type { Settings } from '$contract/page_types';
import type { Platform } from '$lib/platform';
import { SettingsStore } from '$lib/settings/settingsStore.svelte';
import { conflicts, effectiveBindings, withChanges } from './bindings';
import { canonicalCombo, comboOfEvent, comboTokens, displayCombo, dropShadowed, type KeyPress } from './combo';
import { selectionEdge, stepAmount, seekSeconds } from './keyHelpers';
import { KeyBindings } from './keyBindingsStore.svelte';
import { keysLegend } from './legend';
import { defaultKeys, press } from './testing/keyPresses';


describe('combo text', () => {
	it.each([
		['Meta+Meta+a', null],
		['Ctrl+', null],
		['Ctrl', null],
		['Ctrl++', 'Ctrl++'],
		['shift+a', null],
		['Shift+A', 'Shift+a'],
		['Shift+Ctrl+ArrowLeft', 'Ctrl+Shift+ArrowLeft'],
		['Alt+Shift', null],
		['Ctrl+Control', null],
		['F11', 'F11'],
		['arrowLeft', null],
		['A1', 'A1'],
		[' ', ' '],
		['Shift+<', 'Shift+<'],
	])('%j is %j', (text, want) => {
		expect(canonicalCombo(text)).toBe(want);
	});

	it('turns key presses into combos', () => {
		expect(comboOfEvent(press('C', { shiftKey: true }))).toBe('Shift+c');
		expect(comboOfEvent(press('+', { ctrlKey: true }))).toBe('Ctrl++');
		expect(comboOfEvent(press('Shift', { shiftKey: true }))).toBeNull();
		expect(comboOfEvent(press(''))).toBeNull();
	});

	it.each([
		['Ctrl+Shift+z', 'linux', 'Ctrl+Shift+Z'],
		['Meta+ArrowLeft', 'linux', 'Super+←'],
		['Meta+ArrowLeft', 'windows', 'Win+←'],
		['Shift+Meta+z', 'macos', '⇧⌘Z'],
		[' ', 'linux', 'Space'],
		['Escape', 'linux', 'Esc'],
		['Meta+Meta', 'linux', 'Meta+Meta'],
	])('shows %j on %s as %j', (text, platform, want) => {
		expect(displayCombo(text, platform as Platform)).toBe(want);
	});

	it('groups legend tokens by shared modifiers', () => {
		const text = (tokens: ReturnType<typeof comboTokens>) =>
			tokens.map((t) => (t.kind === 'key' ? t.text : t.kind === 'plus' ? '+' : 'or'));
		expect(text(comboTokens(['Shift+ArrowLeft', 'Shift+ArrowRight'], 'linux'))).toEqual(['Shift', '+', '←', '→']);
		expect(text(comboTokens(['Shift+ArrowLeft', 'Shift+ArrowRight'], 'macos'))).toEqual(['⇧', '←', '→']);
		expect(text(comboTokens(['Ctrl+z', 'y'], 'linux'))).toEqual(['Ctrl', '+', 'Z', 'or', 'Y']);
		expect(dropShadowed(['Ctrl+b', 'b', 'Shift+Ctrl+c'])).toEqual(['b', 'Shift+Ctrl+c']);
	});
});

describe('bindings and clashes', () => {
	const linux = effectiveBindings({}, 'linux');

	it('takes the platform defaults under the overrides, dropping invalid and repeated keys', () => {
		expect(linux.get('undo')).toEqual(['Ctrl+z']);
		expect(effectiveBindings({}, 'windows').get('undo')).toEqual(['Ctrl+z']);
		expect(effectiveBindings({}, 'macos').get('redo')).toEqual(['Shift+Meta+z']);
		const own = effectiveBindings({ undo: ['shift+u', 'Alt+u', 'Alt+U'], 'play.toggle': [] }, 'linux');
		expect(own.get('undo')).toEqual(['Alt+u']);
		expect(own.get('play.toggle')).toEqual([]);
		expect(own.get('redo')).toEqual(['Ctrl+Shift+z', 'Ctrl+y']);
	});

	it.each([
		['k on mark.chapter clashes with play', linux, 'mark.chapter', 'k', ['play.toggle']],
		[
			'Delete on edit.render clashes with the four removals',
			linux,
			'edit.render',
			'Delete',
			['library.remove', 'clips.remove', 'edit.remove', 'mark.remove'],
		],
		[
			'Delete back on clips.remove clashes with nothing: the defaults share it',
			effectiveBindings({ 'clips.remove': ['Backspace'] }, 'linux'),
			'clips.remove',
			'Delete',
			[],
		],
		['an invalid combo clashes with nothing', linux, 'mark.chapter', 'Ctrl+', []],
		['an unknown action clashes with nothing', linux, 'no.such', 'k', []],
	])('%s', (_name, bindings, id, combo, want) => {
		expect(conflicts(bindings, 'linux', id, combo)).toEqual(want);
	});

	it('keeps only lists that differ from the defaults', () => {
		const set = withChanges({ undo: ['Alt+u'] }, { undo: ['Ctrl+z'], 'mark.remove': [] }, 'linux');
		expect(set).toEqual({ 'mark.remove': [] });
	});

	it('stores rebindings through the settings and follows them at once', async () => {
		const sent: Settings[] = [];
		const settings = new SettingsStore({
			get: async () => ({ key_bindings: {} }) as unknown as Settings,
			set: async (s) => void sent.push(structuredClone(s)),
			reset: async () => ({}) as Settings,
			keptChoice: { get: () => null, set() {} },
		});
		const keys = new KeyBindings(settings, 'linux');
		await keys.set({ 'mark.chapter': ['n', 'Shift+n'] });
		expect(keys.is(press('N', { shiftKey: true }), 'mark.chapter')).toBe(true);
		expect(keys.changed('mark.chapter')).toBe(true);
		expect(keys.keyHint('captions.toggle')).toBe(' (Shift+C)');
		await keys.reset('mark.chapter');
		expect(sent.at(-1)?.key_bindings).toEqual({});
		expect(keys.changed('mark.chapter')).toBe(false);
		await keys.set({ 'seek.back10': [] });
		expect(keys.keyHint('seek.back10')).toBe('');
		await keys.resetAll();
		expect(keys.labelOf('seek.back10')).toBe('J');
	});
});

describe('key helpers', () => {
	const keys = defaultKeys();

	it('reads seeks and steps', () => {
		expect(seekSeconds(keys, press('ArrowLeft', { shiftKey: true }))).toBe(-1);
		expect(stepAmount(keys, press('>', { shiftKey: true }), 25)).toBe(10);
		expect(stepAmount(keys, press('l'), 25)).toBe(250);
		expect(stepAmount(keys, press('x'), 25)).toBeNull();
	});

	it.each([
		['i at 0 runs to the next cut', 'i', 0, null, 0, 10],
		['o at 0 makes nothing', 'o', 0, null, null, null],
		['i on a cut runs to the following one', 'i', 10, null, 10, 20],
		['o runs back to the previous cut', 'o', 15, null, 10, 15],
		['i at the end makes nothing', 'i', 30, null, null, null],
		['i keeps the selection end', 'i', 5, { start: 12, end: 18 }, 5, 18],
		['o before the selection start swaps the ends', 'o', 8, { start: 12, end: 18 }, 8, 12],
		['o on the selection start makes nothing', 'o', 12.0000001, { start: 12, end: 18 }, null, null],
	])('%s', (_name, which, t, selection, start, end) => {
		const got = selectionEdge(which as 'i' | 'o', t as number, selection, [20, 10], 30);
		expect(got && [got.start, got.end]).toEqual(start === null ? null : [start, end]);
	});
});

describe('keys legend', () => {
	const text = (groups: ReturnType<typeof keysLegend>) =>
		Object.fromEntries(
			groups.map((g) => [
				g.heading,
				g.rows.map(
					(r) =>
						`${r.keys.map((alt) => alt.map((t) => (t.kind === 'key' ? t.text : t.kind === 'plus' ? '+' : 'or')).join(' ')).join(' | ')}: ${r.what}`,
				),
			]),
		);

	it('lays out the VOD legend with the default keys', () => {
		const linux = effectiveBindings({}, 'linux');
		expect(text(keysLegend((id) => linux.get(id) ?? [], false, true, 'linux'))).toEqual({
			Playing: ['Space | K: play/pause', '← →: 5 s', 'Shift + ← →: 1 s', 'J L: 10 s', ', .: a frame'],
			Cutting: ['B: cut here', 'I O: selection start, end', 'C: clip the stretch', 'Ctrl + C V: copy, paste', 'T: transcribe', 'Alt + drag: drag a clip out'],
			Marks: ['M: highlight here', 'N: chapter here', 'Enter: rename', 'Delete: remove', ', .: move a frame', 'Shift + < >: move ten frames', '← → | J L: move 5 s or 10 s'],
			More: ['Shift + M: mute', 'Shift + C: captions', 'F: full screen', 'Ctrl + Z: undo', 'Ctrl + Shift + Z: redo', 'Esc: deselect'],
		});
	});

	it('shows the edit rows, leaves out unbound ones and uses Mac signs', () => {
		const mac = effectiveBindings({ 'edit.render': [], 'mute.toggle': [] }, 'macos');
		const groups = text(keysLegend((id) => mac.get(id) ?? [], true, false, 'macos'));
		expect(groups.Playing).toEqual(['Space | K: play/pause', '← →: 5 s', '⇧ ← →: 1 s', 'J L: 10 s']);
		expect(groups.Cutting).toContain('⌘ ← →: move the piece');
		expect(groups.Cutting).toContain('B: cut here, or selection ends');
		expect(groups.Cutting.join()).not.toMatch(/render|drag a clip out/);
		expect(groups.More[0]).toBe('⇧ C: captions');
	});
});
