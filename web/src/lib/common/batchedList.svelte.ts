// A long list drawn a batch of items per task: the task that brings a list of
// hundreds of items (a VOD's chapters, its highlights) builds none of them,
// and the tasks after it one batch each, so no one task builds them all, least
// of all the one that brings them along with much else.
// Once as many items as a list has had are built, a list of no more items is
// drawn whole at once, so zooming, panning or an edit redraws in its own task.

export class BatchedList {
	#limit = $state(0);

	/** Made while a component is set up; `list` is the whole list to draw. */
	constructor(
		private readonly list: () => readonly unknown[],
		private readonly batch: number,
	) {
		$effect(() => {
			if (this.list().length <= this.#limit) return;
			const more = setTimeout(() => (this.#limit += this.batch));
			return () => clearTimeout(more);
		});
	}

	/** The part of `list` built so far: all of it once it is built. */
	built<T>(list: readonly T[]): readonly T[] {
		return list.length > this.#limit ? list.slice(0, this.#limit) : list;
	}
}
