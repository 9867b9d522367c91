// The page's one connection to the back end: `invoke` calls a command and
// `listen` hears an event. Nothing else in the page knows how calls travel.
//
// The shell hands the page its command channel before any script runs, as
// window.__WRENQUILL__ = {channel, secret}: calls go to the channel's address
// with the secret in a header; events arrive on one server-sent-event stream
// shared by every listener of the page.

type ChannelInfo = { channel: string; secret: string };

const SECRET_HEADER = 'X-Wrenquill-Secret';

function channelInfo(): ChannelInfo {
	const info = (globalThis as { __WRENQUILL__?: ChannelInfo }).__WRENQUILL__;
	if (!info?.channel || !info?.secret) throw 'Wrenquill’s command channel is not available to this page.';
	return info;
}

export type RawCall = { body?: ArrayBuffer | Uint8Array; headers?: Record<string, string> };

/** Calls a command with its JSON arguments, or with a raw body and headers.
 * Resolves with the JSON answer, or an ArrayBuffer for a byte answer;
 * rejects with the back end's one sentence. */
export async function invoke<T = unknown>(
	name: string,
	args: Record<string, unknown> = {},
	raw?: RawCall,
): Promise<T> {
	const { channel, secret } = channelInfo();
	const headers: Record<string, string> = { ...(raw?.headers ?? {}) };
	headers['Content-Type'] = raw ? 'application/octet-stream' : 'application/json';
	headers[SECRET_HEADER] = secret;
	let response: Response;
	try {
		response = await fetch(`${channel}/invoke/${encodeURIComponent(name)}`, {
			method: 'POST',
			headers,
			body: raw ? ((raw.body ?? new Uint8Array()) as BodyInit) : JSON.stringify(args),
			cache: 'no-store',
		});
	} catch (error) {
		throw `Wrenquill’s back end can’t be reached: ${String(error)}`;
	}
	const type = response.headers.get('Content-Type') ?? '';
	if (!response.ok) {
		const text = await response.text();
		try {
			throw String(JSON.parse(text));
		} catch (parsed) {
			if (typeof parsed === 'string') throw parsed;
			throw text || `The call ${name} failed (${response.status}).`;
		}
	}
	if (type.startsWith('application/octet-stream')) return (await response.arrayBuffer()) as T;
	return (await response.json()) as T;
}

type Handler = (payload: unknown) => void;

const listeners = new Map<string, Set<Handler>>();
let stream: Promise<void> | null = null;

/** Splits server-sent-event text into events; keeps an unfinished tail. */
export function parseEventStream(buffer: string): { events: { name: string; data: string }[]; rest: string } {
	const events: { name: string; data: string }[] = [];
	let start = 0;
	for (;;) {
		const end = buffer.indexOf('\n\n', start);
		if (end < 0) break;
		let name = 'message';
		const data: string[] = [];
		for (const line of buffer.slice(start, end).split('\n')) {
			if (line.startsWith(':')) continue;
			const colon = line.indexOf(':');
			const field = colon < 0 ? line : line.slice(0, colon);
			let value = colon < 0 ? '' : line.slice(colon + 1);
			if (value.startsWith(' ')) value = value.slice(1);
			if (field === 'event') name = value;
			else if (field === 'data') data.push(value);
		}
		if (data.length) events.push({ name, data: data.join('\n') });
		start = end + 2;
	}
	return { events, rest: buffer.slice(start) };
}

function deliver(name: string, data: string) {
	const handlers = listeners.get(name);
	if (!handlers?.size) return;
	let payload: unknown;
	try {
		payload = JSON.parse(data);
	} catch {
		return;
	}
	for (const handler of [...handlers]) {
		try {
			handler(payload);
		} catch (error) {
			console.error('event', name, error);
		}
	}
}

/** Opens the page's event stream; resolves once the back end has taken the
 * subscription, so events sent after that reach the page. Reopens it when it
 * ends. */
function openStream(): Promise<void> {
	const { channel, secret } = channelInfo();
	return new Promise<void>((opened, failed) => {
		let resolved = false;
		const reopen = () => {
			stream = null;
			setTimeout(() => {
				if (!stream && listeners.size) stream = openStream().catch(() => undefined);
			}, 1000);
		};
		fetch(`${channel}/events`, { headers: { [SECRET_HEADER]: secret }, cache: 'no-store' })
			.then(async (response) => {
				if (!response.ok || !response.body) throw `events refused (${response.status})`;
				resolved = true;
				opened();
				const reader = response.body.getReader();
				const decoder = new TextDecoder();
				let buffer = '';
				for (;;) {
					const { value, done } = await reader.read();
					if (done) break;
					buffer += decoder.decode(value, { stream: true });
					const { events, rest } = parseEventStream(buffer);
					buffer = rest;
					for (const event of events) deliver(event.name, event.data);
				}
				reopen();
			})
			.catch((error) => {
				if (!resolved) failed(error);
				reopen();
			});
	});
}

/** Hears one event by name; resolves with the function that stops hearing
 * it. */
export async function listen<T = unknown>(name: string, handler: (payload: T) => void): Promise<() => void> {
	let handlers = listeners.get(name);
	if (!handlers) listeners.set(name, (handlers = new Set()));
	const own = handler as Handler;
	handlers.add(own);
	if (!stream) stream = openStream();
	await stream;
	return () => {
		handlers.delete(own);
	};
}
