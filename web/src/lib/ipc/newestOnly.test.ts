import { describe, expect, it } from 'vitest';
import { STALE, newestOnly } from './newestOnly';

/** Requests whose answers the test settles by hand, in any order. */
function pending() {
	const settle: { ok: (value: string) => void; fail: (error: string) => void }[] = [];
	const ask = newestOnly(
		() =>
			new Promise<string>((resolve, reject) => {
				settle.push({ ok: resolve, fail: reject });
			}),
	);
	return { ask, settle };
}

describe('newest answer only', () => {
	it.each([
		['the older answer comes last', ['ok', 'ok'], [1, 0], [STALE, 'second']],
		['they come in order', ['ok', 'ok'], [0, 1], [STALE, 'second']],
		['the older request fails last', ['fail', 'ok'], [1, 0], [STALE, 'second']],
		['the newer request fails', ['ok', 'fail'], [0, 1], [STALE, 'thrown: second']],
	])('two requests where %s', async (_case, outcomes, order, expected) => {
		const { ask, settle } = pending();
		const answers = [ask(), ask()].map((answer) => answer.catch((error: string) => `thrown: ${error}`));
		for (const at of order) {
			const value = at === 0 ? 'first' : 'second';
			if (outcomes[at] === 'ok') settle[at].ok(value);
			else settle[at].fail(value);
		}
		expect(await Promise.all(answers)).toEqual(expected);
	});

	it('answers a lone request as it is', async () => {
		const { ask, settle } = pending();
		const answer = ask();
		settle[0].ok('only');
		expect(await answer).toBe('only');
	});
});
