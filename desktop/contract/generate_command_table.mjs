// Generates the back end's command table from the page contract.
//   node generate_command_table.mjs <web folder> <page_contract.ts> <output .cpp>
// The contract is TypeScript; its types are stripped with the TypeScript
// compiler from the web folder's packages and the data is read as a module.
import { createRequire } from 'node:module';
import { mkdirSync, readFileSync, writeFileSync, renameSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { pathToFileURL } from 'node:url';

const [webDir, contractPath, outPath] = process.argv.slice(2);
if (!outPath) {
	console.error('usage: generate_command_table.mjs <web folder> <page_contract.ts> <output .cpp>');
	process.exit(2);
}

const ts = createRequire(join(resolve(webDir), 'package.json'))('typescript');
const source = readFileSync(contractPath, 'utf8');
const { outputText } = ts.transpileModule(source, {
	compilerOptions: { module: ts.ModuleKind.ESNext, target: ts.ScriptTarget.ES2022 },
	fileName: contractPath,
});
mkdirSync(dirname(outPath), { recursive: true });
const modulePath = `${outPath}.mjs`;
writeFileSync(modulePath, outputText);
const { commands, recordNames } = await import(pathToFileURL(resolve(modulePath)).href);

const scalarKinds = {
	integer: 'integer',
	unsigned: 'unsigned_integer',
	u32: 'u32',
	number: 'number',
	f32: 'f32',
	bool: 'boolean',
	text: 'text',
	pair: 'pair',
	Doc: 'doc',
	JobKind: 'job_kind',
};

function fail(message) {
	console.error(`${contractPath}: ${message}`);
	process.exit(1);
}

const quote = (text) => JSON.stringify(text);

function argType(command, key, text) {
	let kind = text;
	const optional = kind.endsWith('?');
	if (optional) kind = kind.slice(0, -1);
	const list = kind.startsWith('[') && kind.endsWith(']');
	if (list) kind = kind.slice(1, -1);
	let cppKind = scalarKinds[kind];
	let record = '';
	if (!cppKind) {
		if (!recordNames.includes(kind)) fail(`command ${command}: argument ${key} has an unknown kind "${text}"`);
		cppKind = 'record';
		record = kind;
	}
	return `{ArgKind::${cppKind}, ${quote(record)}, ${list}, ${optional}}`;
}

const rows = [];
for (const [name, entry] of Object.entries(commands)) {
	if (!/^[a-z][a-z0-9_]*$/.test(name)) fail(`"${name}" is not a command name (lower case and underscores)`);
	if (entry.runs !== 'main' && entry.runs !== 'task') fail(`command ${name}: runs must be main or task`);
	let signature;
	if (entry.args === 'none') signature = '{false, {}}';
	else if (entry.args === 'raw') signature = '{true, {}}';
	else {
		const args = Object.entries(entry.args).map(([key, text]) => `{${quote(key)}, ${argType(name, key, text)}}`);
		if (!args.length) fail(`command ${name}: an empty argument record; write 'none'`);
		signature = `{false, {${args.join(', ')}}}`;
	}
	rows.push(
		`      {${quote(name)}, Runs::${entry.runs}, ${signature}, ${entry.testOnly === true}, ${entry.answer.bytes === true}},`,
	);
}

const text = `// Generated from desktop/contract/page_contract.ts by generate_command_table.mjs. Do not edit.
#include "desktop/contract/page_contract.h"

namespace wq {

const std::vector<ContractCommand>& page_contract() {
  static const std::vector<ContractCommand> commands = {
${rows.join('\n')}
  };
  return commands;
}

}  // namespace wq
`;
// Written whole under a temporary name so an interrupted build leaves no half file.
writeFileSync(`${outPath}.tmp`, text);
renameSync(`${outPath}.tmp`, outPath);
