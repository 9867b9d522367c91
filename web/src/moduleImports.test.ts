// The page's modules import one way: no module reaches, through any chain of
// imports, back to itself. A type import counts too: it says which of two
// modules owns the shape, and a pair that owns each other's shapes has no
// order to read or change them in.
import ts from 'typescript';
import { describe, expect, it } from 'vitest';

// Every source of the page and of the contract it shares with the back end,
// keyed by its path from this folder.
const sources: Record<string, string> = {
	...import.meta.glob('./**/*.{ts,js,svelte}', { query: '?raw', import: 'default', eager: true }),
	...import.meta.glob('../../desktop/contract/*.ts', { query: '?raw', import: 'default', eager: true }),
};
const aliases: Record<string, string> = { $lib: './lib', $contract: '../../desktop/contract' };
const endings = ['', '.ts', '.svelte.ts', '.js', '.svelte', '/index.ts', '/index.js'];

function scriptOf(path: string): string {
	const text = sources[path];
	if (!path.endsWith('.svelte')) return text;
	return [...text.matchAll(/<script\b[^>]*>([\s\S]*?)<\/script>/g)].map((script) => script[1]).join('\n');
}

/** A path from this folder, with its "." and ".." steps folded. */
function folded(path: string): string {
	const steps: string[] = [];
	for (const step of path.split('/')) {
		if (step === '..' && steps.length && steps[steps.length - 1] !== '..') steps.pop();
		else if (step !== '.') steps.push(step);
	}
	const joined = steps.join('/');
	return joined.startsWith('..') ? joined : `./${joined}`;
}

/** The source a specifier names, or null for a package, a virtual module or
 * a file that is no script (a stylesheet, a picture). */
function fileOf(from: string, specifier: string): string | null {
	if (/\.\w+$/.test(specifier) && !/\.(ts|js|svelte)$/.test(specifier)) return null;
	const alias = Object.keys(aliases).find((name) => specifier === name || specifier.startsWith(`${name}/`));
	let base: string;
	if (specifier.startsWith('.')) base = folded(`${from.slice(0, from.lastIndexOf('/'))}/${specifier}`);
	else if (alias) base = aliases[alias] + specifier.slice(alias.length);
	else return null;
	const found = endings.map((ending) => base + ending).find((path) => path in sources);
	if (!found) throw new Error(`${from} imports ${specifier}, which names no source`);
	return found;
}

function importGraph(modules: string[]): Map<string, string[]> {
	return new Map(
		modules.map((path) => {
			const { importedFiles } = ts.preProcessFile(scriptOf(path), true, true);
			const targets = importedFiles.map(({ fileName }) => fileOf(path, fileName));
			return [path, [...new Set(targets.filter((target): target is string => target !== null))]];
		}),
	);
}

/** The cycles a walk of the graph meets, each as the chain of modules from
 * its first back to itself: at least one wherever there is any. */
function cyclesOf(graph: Map<string, string[]>): string[][] {
	const cycles: string[][] = [];
	const done = new Set<string>();
	const onPath: string[] = [];
	const visit = (module: string) => {
		const at = onPath.indexOf(module);
		if (at >= 0) return void cycles.push([...onPath.slice(at), module]);
		if (done.has(module)) return;
		onPath.push(module);
		for (const target of graph.get(module) ?? []) visit(target);
		onPath.pop();
		done.add(module);
	};
	for (const module of graph.keys()) visit(module);
	return cycles;
}

describe('the page modules', () => {
	const graph = importGraph(Object.keys(sources));

	it('are all read, Svelte components with their scripts', () => {
		// A parse that found nothing would make the check below pass on nothing.
		const app = [...graph].find(([path]) => path === './lib/App.svelte');
		expect(app?.[1].some((target) => target === './lib/themeStore.svelte.ts')).toBe(true);
	});

	it('import one way, with no cycle', () => {
		const shown = cyclesOf(graph).map((cycle) => cycle.join(' → '));
		expect(shown).toEqual([]);
	});
});
