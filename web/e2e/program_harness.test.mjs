// The page suites' program harness itself: a program that ended on its own
// is still heard to the end of its standard error before its stop answers,
// so a sanitizer report written as it went fails the suite.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { chmodSync, existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { startProgram } from './program.mjs';

// Bounded: it only turns a process that never ends into a failure.
async function until(condition, what) {
	for (let turn = 0; turn < 6000; ++turn) {
		if (condition()) return;
		await new Promise((resolve) => setTimeout(resolve, 10));
	}
	throw new Error(`never: ${what}`);
}

describe('the program harness', () => {
	let folder;
	before(() => {
		folder = mkdtempSync(join(tmpdir(), 'wrenquill-harness-'));
	});
	after(() => {
		rmSync(folder, { recursive: true, force: true });
	});

	it('fails the stop of a program that ended by itself and reported a fault after its end', async () => {
		// The stand-in prints its address and ends; what it started keeps its
		// standard error and writes a sanitizer's first line there once let go,
		// as a report still in the pipe reaches the harness after the exit.
		const gate = join(folder, 'gate');
		const pidFile = join(folder, 'pid');
		execFileSync('mkfifo', [gate]);
		const script = join(folder, 'stand-in.sh');
		writeFileSync(
			script,
			[
				'#!/bin/sh',
				'echo "$$" > "$PID_FILE"',
				'echo "page at http://localhost:9" >&2',
				'( read line < "$GATE"; echo "==4242==ERROR: AddressSanitizer: heap-use-after-free on address 0x1" >&2 ) &',
				'exit 0',
				'',
			].join('\n'),
		);
		chmodSync(script, 0o755);
		const program = await startProgram({ program: script, env: { GATE: gate, PID_FILE: pidFile } });
		await until(() => existsSync(pidFile) && readFileSync(pidFile, 'utf8').endsWith('\n'), 'the pid written');
		const pid = readFileSync(pidFile, 'utf8').trim();
		// Gone from /proc once reaped, which is when the harness hears its exit.
		await until(() => !existsSync(`/proc/${pid}`), 'the stand-in ended');
		writeFileSync(gate, 'go\n');
		await assert.rejects(program.stop(), /AddressSanitizer: heap-use-after-free/);
	});
});
