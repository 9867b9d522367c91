// @vitest-environment happy-dom
// Which focused elements keep the player's keys and which take the typing,
// on a real DOM: each case is pressed on an element built from its markup.
import { afterEach, describe, expect, it } from 'vitest';
import { globalKeyAllowed, isTyping } from './keyHelpers';

/** The element marked `data-target` in `markup`, put in the page. */
function targetIn(markup: string): HTMLElement {
	document.body.innerHTML = markup;
	const target = document.querySelector<HTMLElement>('[data-target]');
	if (!target) throw new Error(`no data-target in ${markup}`);
	return target;
}

/** What `globalKeyAllowed` says of a key pressed on `target`, asked while
 * the press is on its way, as the page's handlers ask; `before` may take it first. */
function allowedOn(target: EventTarget, before?: (event: KeyboardEvent) => void): boolean {
	let allowed: boolean | null = null;
	const listen = (event: Event) => {
		allowed = globalKeyAllowed(event as KeyboardEvent);
	};
	if (before) target.addEventListener('keydown', before as EventListener);
	window.addEventListener('keydown', listen);
	try {
		target.dispatchEvent(new KeyboardEvent('keydown', { key: 'k', bubbles: true, cancelable: true }));
	} finally {
		window.removeEventListener('keydown', listen);
		if (before) target.removeEventListener('keydown', before as EventListener);
	}
	if (allowed === null) throw new Error('the press never reached the window');
	return allowed;
}

afterEach(() => {
	document.body.innerHTML = '';
});

// Where the focus is when a key is pressed, and whether that key is typed there.
const PLACES: [string, string, boolean][] = [
	['a text field', '<input data-target type="text">', true],
	['a field without a type', '<input data-target>', true],
	['a search field', '<input data-target type="search">', true],
	['a number field', '<input data-target type="number">', true],
	['a password field', '<input data-target type="password">', true],
	['an address field', '<input data-target type="url">', true],
	['a date field', '<input data-target type="date">', true],
	['a text area', '<textarea data-target></textarea>', true],
	['a select', '<select data-target><option>one</option></select>', true],
	['an option of a select', '<select><option data-target>one</option></select>', true],
	['an editable element', '<div data-target contenteditable="true"></div>', true],
	['an editable element (empty attribute)', '<div data-target contenteditable></div>', true],
	['a plain-text editable element', '<div data-target contenteditable="plaintext-only"></div>', true],
	['text inside an editable element', '<div contenteditable="true"><p><b data-target>bold</b></p></div>', true],
	['an element that says it is not editable', '<div data-target contenteditable="false"></div>', false],
	['a range (the volume)', '<input data-target type="range">', false],
	['a checkbox', '<input data-target type="checkbox">', false],
	['a radio button', '<input data-target type="radio">', false],
	['an input button', '<input data-target type="button">', false],
	['a submit input', '<input data-target type="submit">', false],
	['a colour input', '<input data-target type="color">', false],
	['a file input', '<input data-target type="file">', false],
	['a button', '<button data-target>Play</button>', false],
	['the icon inside a button', '<button><svg data-target></svg></button>', false],
	['a link', '<a data-target href="#x">Open</a>', false],
	['a row of a list', '<div role="listbox"><div data-target role="option" tabindex="0">Row</div></div>', false],
	['the page itself', '<main data-target></main>', false],
];

describe('isTyping', () => {
	it.each(PLACES)('%s: typed there is %s', (_, markup, typed) => {
		expect(isTyping(targetIn(markup))).toBe(typed);
	});

	it('is false for no target, the window and the document', () => {
		expect(isTyping(null)).toBe(false);
		expect(isTyping(window)).toBe(false);
		expect(isTyping(document)).toBe(false);
	});
});

describe('globalKeyAllowed', () => {
	it.each(PLACES)('a key pressed on %s reaches the page unless typed there (%s)', (_, markup, typed) => {
		expect(allowedOn(targetIn(markup))).toBe(!typed);
	});

	it('leaves a key to whoever took it first', () => {
		expect(allowedOn(targetIn('<button data-target>Play</button>'), (event) => event.preventDefault())).toBe(false);
	});

	it.each([
		['a button in a popover', '<div role="dialog" aria-label="Chapter title"><button data-target>Copy</button></div>'],
		['a range in a dialog', '<dialog open><input data-target type="range"></dialog>'],
		['the icon of a button in a dialog', '<div role="dialog"><button><svg data-target></svg></button></div>'],
	])('keeps a key pressed on %s in that dialog', (_, markup) => {
		expect(allowedOn(targetIn(markup))).toBe(false);
	});

	it('keeps every key from the page while an element is marked modal', () => {
		const target = targetIn('<main><button data-target>Play</button></main><div id="question" role="dialog">Remove?</div>');
		expect(allowedOn(target)).toBe(true);
		document.querySelector('#question')!.setAttribute('aria-modal', 'true');
		expect(allowedOn(target)).toBe(false);
	});
});
