// The real program without a window on a copy of a benchmark's library (as
// library_bench writes it in FOLDER), with the speech model in place.
import { copyLibrary, placeModel, startProgram } from '../web/e2e/program.mjs';

export function startLibraryProgram(folder) {
	return startProgram({
		prepare: ({ configDir, dataDir }) => {
			copyLibrary(folder, configDir);
			placeModel(dataDir);
		},
	});
}
