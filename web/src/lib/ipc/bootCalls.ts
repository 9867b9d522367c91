// The two answers the window waits for before it shows (whether the library
// opened, and the settings that hold its theme), asked as the page starts,
// beside the kept choices, rather than one after the other as the root view
// and the application come up. Each early answer goes to the first asker;
// later asks, and asks with no early answer, go to the back end.
import { api } from './api';

type Asks = { libraryProblem: typeof api.libraryProblem; settings: typeof api.getSettings };
type Answers = { [K in keyof Asks]?: ReturnType<Asks[K]> };

const early: Answers = {};

export function askBootCallsEarly(asks: Asks = { libraryProblem: api.libraryProblem, settings: api.getSettings }) {
	early.libraryProblem = asks.libraryProblem();
	early.settings = asks.settings();
	// A failure is met by whoever takes the answer.
	early.libraryProblem.catch(() => undefined);
	early.settings.catch(() => undefined);
}

export function takeBootAnswer<K extends keyof Asks>(key: K, ask: Asks[K]): ReturnType<Asks[K]> {
	const answer = early[key];
	delete early[key];
	return (answer ?? ask()) as ReturnType<Asks[K]>;
}
