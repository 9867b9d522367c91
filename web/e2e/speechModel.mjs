// The worker tests' tiny model in the processor speech model's place. Setup
// checks only the files' names and sizes, so the tiny model is made to those
// sizes: its ONNX files grow by a field of zeros the loader passes over
// (written sparse), the token list by lengthening a token it never answers.
// The tiny model hears one fixed word everywhere.
import { execFileSync } from 'node:child_process';
import { appendFileSync, mkdirSync, readFileSync, statSync, truncateSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { MODEL } from './program.mjs';

const TINY_MODEL_SCRIPT = join(dirname(fileURLToPath(import.meta.url)), '../../worker/testing/make_tiny_model.py');

const modelFolder = (dataDir) => join(dataDir, 'models', MODEL.id);

function varint(value) {
	const bytes = [];
	do {
		let byte = value % 128;
		value = Math.floor(value / 128);
		if (value > 0) byte |= 128;
		bytes.push(byte);
	} while (value > 0);
	return Buffer.from(bytes);
}

/** Grows a protobuf file to `size` with one length-delimited field (number
 * 999) that the ONNX loader does not know and skips. Its zeros are a hole
 * in the file, so nothing is written for them. */
function padProtobuf(path, size) {
	const missing = size - statSync(path).size;
	const tag = varint((999 << 3) | 2);
	for (let lengthBytes = 1; lengthBytes <= 5; lengthBytes++) {
		const length = missing - tag.length - lengthBytes;
		if (length >= 0 && varint(length).length === lengthBytes) {
			appendFileSync(path, Buffer.concat([tag, varint(length)]));
			truncateSync(path, size);
			return;
		}
	}
	throw new Error(`can't pad ${path} by ${missing} bytes`);
}

/** Grows the token list to `size` by lengthening the token the model never
 * answers ("▁other"): the list keeps one token per output of the model. */
function padTokens(path, size) {
	const text = readFileSync(path, 'utf8');
	const missing = size - Buffer.byteLength(text);
	writeFileSync(path, text.replace('\u2581other ', `\u2581other${'x'.repeat(missing)} `));
	if (statSync(path).size !== size) throw new Error(`token list is ${statSync(path).size} bytes, not ${size}`);
}

/** The tiny model, hearing `word` everywhere, in the processor model's place. */
export function placeTinyModel(dataDir, word) {
	const folder = modelFolder(dataDir);
	mkdirSync(folder, { recursive: true });
	execFileSync('/usr/bin/python3', [TINY_MODEL_SCRIPT, folder, word]);
	for (const [name, size] of Object.entries(MODEL.files)) {
		const path = join(folder, name);
		if (name.endsWith('.onnx')) padProtobuf(path, size);
		else padTokens(path, size);
	}
}
