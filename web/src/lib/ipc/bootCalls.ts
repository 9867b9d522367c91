// The answers the window waits for before it shows (whether the library
// opened, and the settings that hold its theme) and the setup status the
// application waits for before it draws anything, asked as the page starts,
// beside the kept choices, rather than one after the other as the root view
// and the application come up. Each early answer goes to the first asker;
// later asks, and asks with no early answer, go to the back end.
import { api } from './api';
import { askedAgainIfUnreachable } from './transport';

type Asks = {
	libraryProblem: typeof api.libraryProblem;
	settings: typeof api.getSettings;
	setupStatus: typeof api.setupStatus;
};
type Answers = { [K in keyof Asks]?: ReturnType<Asks[K]> };

const early: Answers = {};

export function askBootCallsEarly(
	asks: Partial<Asks> = { libraryProblem: api.libraryProblem, settings: api.getSettings, setupStatus: api.setupStatus },
) {
	for (const key of Object.keys(asks) as (keyof Asks)[]) {
		const answer = asks[key]!();
		// A failure is met by whoever takes the answer.
		answer.catch(() => undefined);
		(early as Record<keyof Asks, Promise<unknown>>)[key] = answer;
	}
}

/** The early answer, once; an early ask that found the back end unreachable
 * (the page's first socket refused) is asked again. */
export function takeBootAnswer<K extends keyof Asks>(key: K, ask: Asks[K]): ReturnType<Asks[K]> {
	const answer = early[key] as Promise<unknown> | undefined;
	delete early[key];
	const again = ask as () => Promise<unknown>;
	return (answer ? askedAgainIfUnreachable(answer, again) : again()) as ReturnType<Asks[K]>;
}
