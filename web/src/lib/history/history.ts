// Undo and redo of the document in view, with their toasts. Every toast's
// "Undo" runs these too, for the view it was shown on, so it undoes that
// document even when another one is open by then.
import type { Doc, HistoryStep } from '$contract/page_types';
import { api } from '$lib/ipc/api';
import { markWrite } from '$lib/marks/markHost';
import { writesSettled } from '$lib/marks/markStore.svelte';
import { toastStore } from '$lib/toast/toastStore.svelte';

function failureText(failure: unknown): string {
	return failure instanceof Error ? failure.message : String(failure);
}

async function restore(view: Doc | null, undo: boolean): Promise<void> {
	if (!view) return;
	// A change still on its way would otherwise land after the undo.
	await writesSettled();
	let step: HistoryStep | null;
	try {
		// The marks it restores must not be read from what was kept before.
		step = await markWrite(() => (undo ? api.undo(view) : api.redo(view)));
	} catch (failure) {
		toastStore.show(`Couldn't ${undo ? 'undo' : 'redo'}: ${failureText(failure)}`);
		return;
	}
	if (!step) {
		toastStore.show(undo ? 'Nothing to undo' : 'Nothing to redo');
		return;
	}
	toastStore.show(`${undo ? 'Undone' : 'Redone'}: ${step.label}`, {
		label: undo ? 'Redo' : 'Undo',
		run: () => void restore(view, !undo),
	});
}

export function undoView(view: Doc | null): Promise<void> {
	return restore(view, true);
}

export function redoView(view: Doc | null): Promise<void> {
	return restore(view, false);
}

/** A toast's "Undo" for a change of `view`. */
export function undoAction(view: Doc | null): { label: string; run: () => void } {
	return { label: 'Undo', run: () => void undoView(view) };
}
