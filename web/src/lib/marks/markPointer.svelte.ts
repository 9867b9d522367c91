// The mark the pointer is on, shared by the timeline and the chapters and
// highlights pane: pointing at a row lights its mark on the timeline and the
// other way round. Each view points with its own token and clears only its
// own pointing.
export type Pointing = { id: number; by: symbol };

export class MarkPointer {
	#value = $state<Pointing | null>(null);

	get id(): number | null {
		return this.#value?.id ?? null;
	}

	get by(): symbol | null {
		return this.#value?.by ?? null;
	}

	/** Points at a mark; null lets go, but only of this view's own pointing.
	 * Nothing is written when nothing changes, so pointer moves cost no redraw. */
	point(id: number | null, by: symbol) {
		const now = this.#value;
		if (id === null) {
			if (now?.by === by) this.#value = null;
			return;
		}
		if (now?.id === id && now.by === by) return;
		this.#value = { id, by };
	}
}

export const markPointer = new MarkPointer();
