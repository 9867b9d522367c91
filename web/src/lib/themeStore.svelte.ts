import { currentPlatform, type Platform } from './platform';

export type ThemeChoice = 'system' | 'light' | 'dark';

/** What the store needs of the page and the shell; the page's own objects
 * by default, fakes in tests. */
export interface ThemeHost {
	platform: Platform;
	root: { setAttribute(name: string, value: string): void; removeAttribute(name: string): void };
	/** The system's dark preference, as a media query list. */
	systemDark: {
		matches: boolean;
		addEventListener(type: 'change', listener: (event: { matches: boolean }) => void): void;
	};
	/** Asks the shell to set the window's theme (null: follow the system). */
	setWindowTheme(theme: 'light' | 'dark' | null): Promise<unknown>;
}

export class ThemeStore {
	choice = $state<ThemeChoice>('system');
	#systemDark = $state(false);
	#host: ThemeHost;

	/** The choice is dark, or it is "system" and the system prefers dark. */
	dark = $derived(this.choice === 'dark' || (this.choice === 'system' && this.#systemDark));

	constructor(host: ThemeHost) {
		this.#host = host;
		this.#systemDark = host.systemDark.matches;
		host.systemDark.addEventListener('change', (event) => {
			this.#systemDark = event.matches;
		});
	}

	apply(choice: ThemeChoice): void {
		this.choice = choice;
		if (choice === 'system') this.#host.root.removeAttribute('data-theme');
		else this.#host.root.setAttribute('data-theme', choice);
		// The shell's message boxes and file dialogs take the window's theme.
		// On Linux they are GTK's, and the web view's own sense of the system's
		// dark preference comes from GTK's too: a chosen theme is asked for,
		// "system" gives GTK its own preference back, so they are dark exactly
		// while the page is.
		this.#host.setWindowTheme(choice === 'system' ? null : choice).catch(() => {});
	}
}

/** The shell's window theme request; the command client installs it. */
let windowThemeSetter: (theme: 'light' | 'dark' | null) => Promise<unknown> = () =>
	Promise.resolve();

export function setWindowThemeSetter(setter: (theme: 'light' | 'dark' | null) => Promise<unknown>) {
	windowThemeSetter = setter;
}

function pageHost(): ThemeHost {
	const noMedia = { matches: false, addEventListener() {} };
	return {
		platform: currentPlatform(),
		root: document.documentElement,
		systemDark:
			typeof matchMedia === 'function' ? matchMedia('(prefers-color-scheme: dark)') : noMedia,
		setWindowTheme: (theme) => windowThemeSetter(theme),
	};
}

export const themeStore = typeof document === 'undefined' ? undefined! : new ThemeStore(pageHost());
