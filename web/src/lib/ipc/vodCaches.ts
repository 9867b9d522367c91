// Answers of read-only commands kept per VOD while the user moves between
// VODs: at most 8 VODs, the least recently used dropped first; entries are
// dropped again by the events that change what they answered.
import { subscribe } from './appEvents';
import { onReopen } from './transport';

const MAX_VODS = 8;
const caches = new Map<number, Map<string, Promise<unknown>>>();
let invalidating = false;

function forEntries(vodId: number | null | undefined, test: (key: string) => boolean) {
	const targets = vodId == null ? [...caches.values()] : [caches.get(vodId)].filter((m) => m !== undefined);
	for (const map of targets) for (const key of [...map.keys()]) if (test(key)) map.delete(key);
}

/** Drops the entries of one VOD (or of every VOD) whose key passes `test`
 * (every key without a test). */
export function forgetForVod(vodId?: number | null, test: (key: string) => boolean = () => true) {
	forEntries(vodId, test);
}

const isChat = (key: string) => key.startsWith('chat ');

function installInvalidation() {
	if (invalidating) return;
	invalidating = true;
	const vodOf = (payload: any) => (typeof payload === 'number' ? payload : payload?.id);
	void subscribe('vod', (vod) => forgetForVod(vodOf(vod), (key) => key !== 'marks')).catch(() => undefined);
	void subscribe('vod-progress', (payload: any[]) =>
		forgetForVod(payload?.[0], (key) => key !== 'marks' && !isChat(key)),
	).catch(() => undefined);
	void subscribe('chat-saved', (vodId: number) => forgetForVod(vodId, isChat)).catch(() => undefined);
	void subscribe('annotations-imported', (vodId: number) => forgetForVod(vodId)).catch(() => undefined);
	void subscribe('vod-removed', (vodId: number) => forgetForVod(vodId)).catch(() => undefined);
	void subscribe('restored', () => forgetForVod(null, (key) => key === 'marks')).catch(() => undefined);
	// Events sent while the socket was closed were missed: nothing kept can be trusted.
	onReopen(() => forgetForVod());
}

function vodMap(vodId: number): Map<string, Promise<unknown>> {
	let map = caches.get(vodId);
	if (map) caches.delete(vodId);
	else map = new Map();
	caches.set(vodId, map); // newest at the end
	while (caches.size > MAX_VODS) caches.delete(caches.keys().next().value as number);
	return map;
}

function remember<T>(map: Map<string, Promise<unknown>>, key: string, pending: Promise<T>): Promise<T> {
	map.set(key, pending);
	pending.catch(() => {
		if (map.get(key) === pending) map.delete(key);
	});
	return pending;
}

/** The cached answer for (VOD, key), or what `fetch` gives, kept. */
export function cachedForVod<T>(vodId: number, key: string, fetch: () => Promise<T>): Promise<T> {
	installInvalidation();
	const map = vodMap(vodId);
	const found = map.get(key);
	if (found) return found as Promise<T>;
	return remember(map, key, fetch());
}

/** Several keys of one VOD: the missing ones are fetched in one call, given
 * their positions among the requested keys; answers in the order asked. */
export function cachedManyForVod<T>(
	vodId: number,
	keys: string[],
	fetchMissing: (positions: number[]) => Promise<T[]>,
): Promise<T[]> {
	installInvalidation();
	const map = vodMap(vodId);
	const missing: number[] = [];
	keys.forEach((key, position) => {
		if (!map.has(key) && !missing.some((p) => keys[p] === key)) missing.push(position);
	});
	if (missing.length) {
		const batch = fetchMissing(missing);
		missing.forEach((position, index) => {
			remember(map, keys[position], batch.then((answers) => answers[index]));
		});
	}
	return Promise.all(keys.map((key) => map.get(key) as Promise<T>));
}

/** For tests: forget everything. */
export function clearVodCaches() {
	caches.clear();
}

export function cachedVodIds(): number[] {
	return [...caches.keys()];
}
