import { beforeEach, describe, expect, it, vi } from 'vitest';

// The shell's warning box answers with the label the test chose; every call
// is kept.
const calls: { name: string; args: Record<string, unknown> }[] = [];
let chosen: string | null = null;
vi.mock('$lib/ipc/transport', () => ({
	invoke: async (name: string, args: Record<string, unknown> = {}) => {
		calls.push({ name, args });
		return name === 'plugin:dialog|message' ? chosen : null;
	},
	listen: async () => () => undefined,
}));

const { removeItems, removingVods } = await import('./removal');

describe('removing VODs after asking', () => {
	beforeEach(() => {
		calls.length = 0;
		removingVods.clear(); // no vod-removed event ends an earlier case's removal
	});
	const river = { id: 1, title: 'River', source_path: null, received: false };
	const cut = { id: 7, title: 'Cut', vod_ids: [1] };

	// Only "Remove and delete the video" deletes at once; a plain removal
	// leaves the VOD to the background erase.
	it.each([
		['no edit uses it, removed', [], 'Remove', { id: 1, deleteVideo: false, anyway: false }],
		['no edit uses it, kept', [], 'Keep', null],
		['an edit uses it, removed from the library', [cut], 'Remove from the library', { id: 1, deleteVideo: false, anyway: false }],
		['an edit uses it, its video deleted too', [cut], 'Remove and delete the video', { id: 1, deleteVideo: true, anyway: false }],
		['an edit uses it, the box closed', [cut], null, null],
	])('%s', async (_, edits, answer, deleted) => {
		chosen = answer;
		const went = await removeItems([river], [], { edits, report: (text) => expect.fail(text) });
		expect(went).toBe(deleted !== null);
		expect(calls.filter((call) => call.name === 'delete_vod').map((call) => call.args)).toEqual(deleted ? [deleted] : []);
	});

	it('never deletes a VOD whose removal is under way again, nor asks about it', async () => {
		chosen = 'Remove';
		removingVods.add(river.id);
		expect(await removeItems([river], [], { report: (text) => expect.fail(text) })).toBe(false);
		expect(calls).toEqual([]);
		const sea = { id: 2, title: 'Sea', source_path: null, received: false };
		expect(await removeItems([river, sea], [], { report: (text) => expect.fail(text) })).toBe(true);
		expect(calls.filter((call) => call.name === 'delete_vod').map((call) => call.args.id)).toEqual([2]);
		const asked = calls.find((call) => call.name === 'plugin:dialog|message')?.args.message;
		expect(asked).toContain('“Sea”');
		expect(asked).not.toContain('River');
	});
});
