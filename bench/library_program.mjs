// The real program without a window on a copy of a benchmark's library (as
// library_bench writes it in FOLDER), with the speech model in place.
import { copyFileSync, mkdirSync, readdirSync } from 'node:fs';
import { join } from 'node:path';
import { placeModel, startProgram } from '../web/e2e/program.mjs';

export function startLibraryProgram(folder) {
	return startProgram({
		prepare: ({ configDir, dataDir }) => {
			mkdirSync(configDir, { recursive: true });
			for (const name of readdirSync(join(folder, 'config')))
				if (name.startsWith('library.sqlite')) copyFileSync(join(folder, 'config', name), join(configDir, name));
			placeModel(dataDir);
		},
	});
}
