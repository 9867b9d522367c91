// The text of an edit's name field. It follows the edit's title, except while
// the user is editing it: an answer that lands meanwhile (a move's, a
// render's) carries the stored title and must not wipe what is being typed.
export class NameField {
	text = $state('');
	#id: number | null = null;
	#title = '';
	#editing = false;

	/** The open edit or its title changed. Another edit always shows its own title. */
	follow(id: number | null, title: string) {
		const other = id !== this.#id;
		this.#id = id;
		this.#title = title;
		if (other || !this.#editing) {
			this.#editing = false;
			this.text = title;
		}
	}

	/** The field took focus. */
	enter() {
		this.#editing = true;
	}

	/** The field lost focus: answers the new name to store, or null after
	 * putting the title back (nothing typed, or the title itself). */
	leave(): string | null {
		this.#editing = false;
		const typed = this.text.trim();
		if (typed && typed !== this.#title) return typed;
		this.text = this.#title;
		return null;
	}
}
