// The answers the window waits for before it shows (whether the library
// opened, and the settings that hold its theme) and the setup status the
// application waits for before it draws anything, asked as the page starts,
// beside the kept choices, rather than one after the other as the root view
// and the application come up. Each early answer goes to the first asker;
// later asks, and asks with no early answer, go to the back end.
import { api } from './api';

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

/** Once both early answers say the application comes up (the library opened
 * and the settings were read), applies the settings' theme and shows the
 * window: the application would show it in that theme with nothing drawn
 * yet, only after its node was compiled and mounted. A problem page, or a
 * failed answer, leaves the showing to the views as before. */
export async function showWindowEarly(apply: (theme: 'system' | 'light' | 'dark') => void, show: () => Promise<unknown>) {
	const { libraryProblem, settings: settingsAsked } = early;
	if (!libraryProblem || !settingsAsked) return;
	try {
		const [problem, settings] = await Promise.all([libraryProblem, settingsAsked]);
		if (problem) return;
		apply(settings.theme ?? 'system');
		await show();
	} catch {
		// The views ask again and show the window themselves.
	}
}

export function takeBootAnswer<K extends keyof Asks>(key: K, ask: Asks[K]): ReturnType<Asks[K]> {
	const answer = early[key];
	delete early[key];
	return (answer ?? ask()) as ReturnType<Asks[K]>;
}
