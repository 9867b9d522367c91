// The offer of MOV clips after a drag whose receiver was DaVinci Resolve,
// which can't open MP4 on Linux: it refused the drop, or may have. Switching
// chooses MOV DNxHR in the settings and remakes what was dragged; the
// FFmpeg in use may lack the encoders, which the offer learns while it is
// shown and says instead of switching.
import type { Settings } from '$contract/page_types';
import { api } from '$lib/ipc/api';
import { settingsStore } from '$lib/settings/settings.svelte';
import { toastStore } from '$lib/toast/toastStore.svelte';

export type ResolveAnswer = 'refused' | 'maybe';
export type PromptWhat = 'clip' | 'edit';

export type ShownPrompt = {
	how: ResolveAnswer;
	/** The number of clips dragged. */
	count: number;
	what: PromptWhat;
	/** Run after switching to MOV. */
	remake: () => unknown;
	/** Why MOV can't be made, once known; none when it can. */
	cant: Promise<string | null> | null;
};

export type MissingCodecs = { missing: string[]; own: boolean };

export interface CodecPromptHost {
	missingClipCodecs(): Promise<MissingCodecs>;
	/** One write of the settings. */
	updateSettings(change: Partial<Settings>): Promise<void>;
	/** A toast, unless the same one is up. */
	toast(message: string): void;
}

/** Why the FFmpeg in use can't make the MOV clips a switch would choose, or none. */
export function cantSwitchText({ missing, own }: MissingCodecs): string | null {
	const whose = own ? "Wrenquill's" : "Your system's";
	if (!missing.includes('dnxhr')) return null;
	if (missing.includes('prores')) return `${whose} ffmpeg can't make MOV clips.`;
	return `${whose} ffmpeg can't make MOV DNxHR, so pick MOV ProRes in Settings › Encoding.`;
}

/** The dialog's sentence, before the reason MOV can't be made. */
export function resolveText(how: ResolveAnswer, count: number, what: PromptWhat): string {
	if (how === 'maybe') return "Dropping in DaVinci Resolve? It can't open MP4 clips on Linux. MOV clips work.";
	const which = what === 'edit' ? "the edit wasn't" : count > 1 ? "the clips weren't" : "the clip wasn't";
	return `DaVinci Resolve can't open MP4 clips on Linux, so ${which} dropped there. MOV clips work.`;
}

/** The toast after switching to MOV. */
export function switchedText(how: ResolveAnswer, count: number, what: PromptWhat): string {
	if (what === 'edit') return "Clips are MOV now. Drag the edit again once it's rendered.";
	const them = count > 1 ? 'them' : 'it';
	return `Clips are MOV now. Drag ${them} again${how === 'refused' ? ' from the clip bar.' : '.'}`;
}

export class CodecPrompt {
	shown = $state<ShownPrompt | null>(null);
	cantSwitch = $state<string | null>(null);
	#host: CodecPromptHost;
	#shows = 0;

	constructor(host: CodecPromptHost) {
		this.#host = host;
	}

	show(how: ResolveAnswer, count: number, remake: () => unknown, what: PromptWhat = 'clip') {
		const show = ++this.#shows;
		const cant = this.#host.missingClipCodecs().then(cantSwitchText, () => null);
		this.shown = { how, count, what, remake, cant };
		this.cantSwitch = null;
		void cant.then((reason) => {
			if (show === this.#shows) this.cantSwitch = reason;
		});
	}

	async answer(yes: boolean, dontAskAgain: boolean) {
		const shown = this.shown;
		this.shown = null;
		if (!shown || (!yes && !dontAskAgain)) return;
		let switching = false;
		if (yes) {
			const reason = await (shown.cant ?? null);
			if (reason) this.#host.toast(reason);
			else switching = true;
		}
		const change: Partial<Settings> = {};
		if (dontAskAgain) change.suggest_mov_for_resolve = false;
		if (switching) Object.assign(change, { clip_codec: 'dnxhr', clip_format: 'mov' });
		if (switching || dontAskAgain) await this.#host.updateSettings(change);
		if (!switching) return;
		// The remake may wait for clips still being made; the toast doesn't.
		void Promise.resolve()
			.then(shown.remake)
			.catch((failure) => console.warn('remake for MOV', failure));
		this.#host.toast(switchedText(shown.how, shown.count, shown.what));
	}
}

export const codecPrompt = new CodecPrompt({
	missingClipCodecs: () => api.missingClipCodecs(),
	updateSettings: (change) => settingsStore.update(change),
	toast: (message) => void toastStore.showUnlessUp(message),
});
