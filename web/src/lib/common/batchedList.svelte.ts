// A long list drawn a batch of items per task: the task that brings a list of
// hundreds of items (a VOD's chapters, its highlights) builds none of them,
// nor even works the list out, and the tasks after it one batch each, so no
// one task builds them all, least of all the one that brings them along with
// much else.
// Once as many items as a list has had are built, a list of no more items is
// drawn whole at once, so zooming, panning or an edit redraws in its own task.

export class BatchedList<T> {
	#limit = $state(0);

	/** Made while a component is set up; `list` is the whole list to draw,
	 * and `any` tells cheaply whether there is anything to draw, without
	 * working the list out. */
	constructor(
		private readonly list: () => readonly T[],
		private readonly batch: number,
		private readonly any: () => boolean,
	) {
		$effect(() => {
			if (this.#limit === 0 ? !this.any() : this.list().length <= this.#limit) return;
			const more = setTimeout(() => (this.#limit += this.batch));
			return () => clearTimeout(more);
		});
	}

	/** The part of the list built so far: all of it once it is built. */
	get built(): readonly T[] {
		if (this.#limit === 0) return [];
		const list = this.list();
		return list.length > this.#limit ? list.slice(0, this.#limit) : list;
	}
}
