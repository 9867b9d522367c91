import { describe, expect, it } from 'vitest';
import type { Settings } from '$contract/page_types';
import { CodecPrompt, cantSwitchText, resolveText, switchedText, type MissingCodecs } from './codecPrompt.svelte';

/** A back end whose codec answer the test gives, noting the writes, toasts and remakes. */
function promptHost(codecs: MissingCodecs | Error = { missing: [], own: true }) {
	const writes: Partial<Settings>[] = [];
	const toasts: string[] = [];
	let answer: (value: MissingCodecs) => void = () => {};
	const held = new Promise<MissingCodecs>((resolve) => (answer = resolve));
	const host = {
		missingClipCodecs: () => (codecs instanceof Error ? Promise.reject(codecs) : Promise.resolve(codecs)),
		updateSettings: async (change: Partial<Settings>) => void writes.push(change),
		toast: (message: string) => void toasts.push(message),
	};
	return { host, writes, toasts, held, answer };
}

const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

describe('the MOV offer texts', () => {
	it.each<[string, MissingCodecs, string | null]>([
		['nothing missing', { missing: [], own: true }, null],
		['only ProRes missing: DNxHR still switches', { missing: ['prores'], own: false }, null],
		['H.265 missing has no bearing', { missing: ['h265'], own: true }, null],
		['both MOV codecs missing, own copy', { missing: ['dnxhr', 'prores'], own: true }, "Wrenquill's ffmpeg can't make MOV clips."],
		['both MOV codecs missing, system copy', { missing: ['prores', 'h264', 'dnxhr'], own: false }, "Your system's ffmpeg can't make MOV clips."],
		[
			'DNxHR missing, own copy',
			{ missing: ['dnxhr'], own: true },
			"Wrenquill's ffmpeg can't make MOV DNxHR, so pick MOV ProRes in Settings › Encoding.",
		],
		[
			'DNxHR missing, system copy',
			{ missing: ['h265', 'dnxhr'], own: false },
			"Your system's ffmpeg can't make MOV DNxHR, so pick MOV ProRes in Settings › Encoding.",
		],
	])('why MOV cannot be made: %s', (_name, codecs, text) => {
		expect(cantSwitchText(codecs)).toBe(text);
	});

	it.each<[Parameters<typeof resolveText>, string]>([
		[['refused', 1, 'clip'], "DaVinci Resolve can't open MP4 clips on Linux, so the clip wasn't dropped there. MOV clips work."],
		[['refused', 3, 'clip'], "DaVinci Resolve can't open MP4 clips on Linux, so the clips weren't dropped there. MOV clips work."],
		[['refused', 1, 'edit'], "DaVinci Resolve can't open MP4 clips on Linux, so the edit wasn't dropped there. MOV clips work."],
		[['maybe', 2, 'clip'], "Dropping in DaVinci Resolve? It can't open MP4 clips on Linux. MOV clips work."],
		[['maybe', 1, 'edit'], "Dropping in DaVinci Resolve? It can't open MP4 clips on Linux. MOV clips work."],
	])('the dialog for %j', (args, text) => {
		expect(resolveText(...args)).toBe(text);
	});

	it.each<[Parameters<typeof switchedText>, string]>([
		[['refused', 1, 'clip'], 'Clips are MOV now. Drag it again from the clip bar.'],
		[['refused', 2, 'clip'], 'Clips are MOV now. Drag them again from the clip bar.'],
		[['maybe', 1, 'clip'], 'Clips are MOV now. Drag it again.'],
		[['maybe', 4, 'clip'], 'Clips are MOV now. Drag them again.'],
		[['refused', 1, 'edit'], "Clips are MOV now. Drag the edit again once it's rendered."],
		[['maybe', 1, 'edit'], "Clips are MOV now. Drag the edit again once it's rendered."],
	])('the toast after switching for %j', (args, text) => {
		expect(switchedText(...args)).toBe(text);
	});
});

describe('the MOV offer', () => {
	it('switches to MOV DNxHR in one write, remakes and says so', async () => {
		const { host, writes, toasts } = promptHost();
		const prompt = new CodecPrompt(host);
		let remade = 0;
		prompt.show('refused', 2, () => remade++);
		expect(prompt.shown).toMatchObject({ how: 'refused', count: 2, what: 'clip' });
		await prompt.answer(true, false);
		await settle();
		expect(prompt.shown).toBeNull();
		expect(writes).toEqual([{ clip_codec: 'dnxhr', clip_format: 'mov' }]);
		expect(remade).toBe(1);
		expect(toasts).toEqual(['Clips are MOV now. Drag them again from the clip bar.']);
	});

	it('"Don\'t ask again" with the switch writes all three keys at once', async () => {
		const { host, writes } = promptHost();
		const prompt = new CodecPrompt(host);
		prompt.show('maybe', 1, () => undefined, 'edit');
		await prompt.answer(true, true);
		expect(writes).toEqual([{ suggest_mov_for_resolve: false, clip_codec: 'dnxhr', clip_format: 'mov' }]);
	});

	it('"Not now" changes nothing; with "Don\'t ask again" it only stops the asking', async () => {
		const { host, writes, toasts } = promptHost();
		const prompt = new CodecPrompt(host);
		let remade = 0;
		prompt.show('refused', 1, () => remade++);
		await prompt.answer(false, false);
		expect([writes, toasts, remade, prompt.shown]).toEqual([[], [], 0, null]);
		prompt.show('refused', 1, () => remade++);
		await prompt.answer(false, true);
		await settle();
		expect([writes, toasts, remade]).toEqual([[{ suggest_mov_for_resolve: false }], [], 0]);
	});

	it('says why instead of switching when the FFmpeg in use lacks MOV', async () => {
		const { host, writes, toasts } = promptHost({ missing: ['dnxhr', 'prores'], own: false });
		const prompt = new CodecPrompt(host);
		let remade = 0;
		prompt.show('refused', 1, () => remade++);
		await settle();
		expect(prompt.cantSwitch).toBe("Your system's ffmpeg can't make MOV clips.");
		await prompt.answer(true, false);
		await settle();
		expect([writes, toasts, remade]).toEqual([[], ["Your system's ffmpeg can't make MOV clips."], 0]);
	});

	it('a yes given before the codecs are known waits for them', async () => {
		const { host, writes, toasts, held, answer } = promptHost();
		host.missingClipCodecs = () => held;
		const prompt = new CodecPrompt(host);
		prompt.show('maybe', 1, () => undefined);
		const answered = prompt.answer(true, false);
		await settle();
		expect(writes).toEqual([]);
		answer({ missing: ['dnxhr'], own: true });
		await answered;
		expect(writes).toEqual([]);
		expect(toasts).toEqual(["Wrenquill's ffmpeg can't make MOV DNxHR, so pick MOV ProRes in Settings › Encoding."]);
	});

	it('a failed codec question counts as no reason; an older show\'s reason never lands on a newer one', async () => {
		const failing = promptHost(new Error('gone'));
		const prompt = new CodecPrompt(failing.host);
		prompt.show('refused', 1, () => undefined);
		await settle();
		expect(prompt.cantSwitch).toBeNull();

		const slow = promptHost();
		slow.host.missingClipCodecs = () => slow.held;
		const later = new CodecPrompt(slow.host);
		later.show('refused', 1, () => undefined);
		slow.host.missingClipCodecs = async () => ({ missing: [], own: true });
		later.show('maybe', 1, () => undefined);
		slow.answer({ missing: ['dnxhr', 'prores'], own: true });
		await settle();
		expect(later.shown?.how).toBe('maybe');
		expect(later.cantSwitch).toBeNull();
	});

	it('a second answer to one offer does nothing', async () => {
		const { host, writes } = promptHost();
		const prompt = new CodecPrompt(host);
		prompt.show('refused', 1, () => undefined);
		await prompt.answer(true, false);
		await prompt.answer(false, true);
		expect(writes).toEqual([{ clip_codec: 'dnxhr', clip_format: 'mov' }]);
	});
});
