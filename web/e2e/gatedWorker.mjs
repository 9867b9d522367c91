// A stand-in transcription worker that the test steps through: the program
// is copied into a folder of its own with the stand-in beside it as its
// worker. For a media file of 40 s it "hears" one line every 5 s, reported in
// four batches of 10 s; before each batch it waits until the file's gate (a
// file named after the media file in the gates folder) holds a number at
// least that batch's. A media file whose name holds "broken" (or "Broken") fails at once.
import { copyFileSync, linkSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { basename, join } from 'node:path';

export const SECONDS = 40;

const script = (gates) => `#!/bin/sh
for media; do :; done
name=$(basename "$media")
gate='${gates}'/"$name"
case "$name" in *[Bb]roken*) echo "The stand-in couldn't read $name." >&2; exit 3 ;; esac
for quarter in 1 2 3 4; do
	until [ "$(cat "$gate" 2>/dev/null || echo 0)" -ge "$quarter" ]; do sleep 0.05; done
	at=$(( (quarter - 1) * 10 ))
	printf '{"words":[{"start":%d.5,"end":%d.9,"text":"line"},{"start":%d.0,"end":%d.4,"text":"%s."}],"end":%d}\\n' \\
		$at $at $((at + 1)) $((at + 1)) "q$quarter" $((at + 10))
done
`;

/** The program (a link or copy of WRENQUILL_PROGRAM) with the stand-in
 * beside it, and `open(file, quarters)` that lets a media file's run go on
 * to that many quarters (4: to the end). */
export function gatedWorker(folder) {
	const gates = join(folder, 'gates');
	mkdirSync(gates, { recursive: true });
	const program = join(folder, 'wrenquill');
	try {
		linkSync(process.env.WRENQUILL_PROGRAM, program);
	} catch {
		copyFileSync(process.env.WRENQUILL_PROGRAM, program);
	}
	writeFileSync(join(folder, 'wrenquill-worker'), script(gates), { mode: 0o755 });
	return {
		program,
		open: (file, quarters) => writeFileSync(join(gates, basename(file)), `${quarters}\n`),
	};
}

/** The answers for the shell's dialogs in a run without a display, and what
 * was asked: `env` goes into the program's environment. */
export function scriptedDialogs(folder) {
	const dialogs = join(folder, 'dialogs');
	mkdirSync(dialogs, { recursive: true });
	return {
		env: { WRENQUILL_TEST_DIALOGS: dialogs },
		answer: (answers) => writeFileSync(join(dialogs, 'answers.json'), JSON.stringify(answers)),
		asked: () => {
			try {
				return readFileSync(join(dialogs, 'asked.jsonl'), 'utf8')
					.split('\n')
					.filter(Boolean)
					.map((line) => JSON.parse(line));
			} catch {
				return [];
			}
		},
	};
}
