// The page's one connection to the back end: `invoke` calls a command and
// `listen` hears an event. Nothing else in the page knows how calls travel.
//
// The shell hands the page its command channel before any script runs, as
// window.__WRENQUILL__ = {channel, secret}, and `view`, its window's label,
// in the program's own window. Calls and events share one WebSocket to the
// channel, with the secret offered as its subprotocol (and the label as a
// second, so that events meant for that window alone reach it): the
// browser allows only a few connections per host, and calls that each held
// one would wait behind a few slow ones. Calls carry ids, and each answer
// names the call it answers, so any number run at once.

type ChannelInfo = { channel: string; secret: string; view?: string };

const SUBPROTOCOL_PREFIX = 'wrenquill-';
const VIEW_PREFIX = 'wqview.';
const UNREACHABLE = 'Wrenquill’s back end can’t be reached.';

function channelInfo(): ChannelInfo {
	const info = (globalThis as { __WRENQUILL__?: ChannelInfo }).__WRENQUILL__;
	if (!info?.channel || !info?.secret) throw 'Wrenquill’s command channel is not available to this page.';
	return info;
}

export type RawCall = { body?: ArrayBuffer | Uint8Array; headers?: Record<string, string> };

/** Whether a call failed only because the back end couldn't be reached: the
 * back end never ran it, and asking again may be answered. */
export const unreachable = (error: unknown) => error === UNREACHABLE;

/** An answer asked early, or else the same ask made again when the early one
 * found the back end unreachable (the page's first socket refused). */
export function askedAgainIfUnreachable<T>(answer: Promise<T>, ask: () => Promise<T>): Promise<T> {
	return answer.catch((error: unknown) => (unreachable(error) ? ask() : Promise.reject(error)));
}

type Handler = (payload: unknown) => void;

const listeners = new Map<string, Set<Handler>>();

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

// ---- the channel's socket ----

type Message = string | Uint8Array;
type Pending = {
	message: Message;
	name: string;
	sentAt: number;
	resolve: (value: unknown) => void;
	reject: (sentence: string) => void;
};

const pending = new Map<number, Pending>();
let nextId = 1;
let socket: Promise<WebSocket> | null = null;
// The open socket, and whether it was told that the page listens to events
// (a socket whose page listens to none is closed by the channel once idle).
let openSocketNow: WebSocket | null = null;
let toldListening = false;
// Opens that failed in a row, for the wait before the next one.
let failedOpens = 0;
let reopenTimer: ReturnType<typeof setTimeout> | null = null;
// Whether a socket was open before, or an open failed: a later one may have
// missed events.
let openedBefore = false;
const reopenHandlers = new Set<() => void>();
// Listeners whose socket failed to open, waiting for the next that opens.
const openWaiters: (() => void)[] = [];

/** Answers come as text {id, value} or {id, error}, or as bytes behind the
 * call's 4-byte id; events come as their server-sent-event text. */
function handleSocketMessage(data: unknown) {
	if (data instanceof ArrayBuffer) {
		if (data.byteLength < 4) return;
		const id = new DataView(data).getUint32(0);
		const waiting = pending.get(id);
		pending.delete(id);
		waiting?.resolve(data.slice(4));
		return;
	}
	if (typeof data !== 'string') return;
	if (!data.startsWith('{')) {
		for (const event of parseEventStream(data).events) deliver(event.name, event.data);
		return;
	}
	let answer: { id?: number; value?: unknown; error?: unknown };
	try {
		answer = JSON.parse(data);
	} catch {
		return;
	}
	if (typeof answer.id !== 'number') return;
	const waiting = pending.get(answer.id);
	if (!waiting) return;
	pending.delete(answer.id);
	if (answer.error !== undefined) waiting.reject(String(answer.error));
	else waiting.resolve(answer.value);
}

/** While someone listens, a closed socket is opened again, waiting longer
 * after each open that fails (up to half a minute). */
function scheduleReopen() {
	if (reopenTimer || !listeners.size) return;
	const wait = Math.min(30_000, 250 * 2 ** Math.min(failedOpens, 7));
	reopenTimer = setTimeout(() => {
		reopenTimer = null;
		if (!socket && listeners.size) channelSocket().catch(() => undefined);
	}, wait);
}

function openSocket(): Promise<WebSocket> {
	const { channel, secret, view } = channelInfo();
	const protocols = [SUBPROTOCOL_PREFIX + secret];
	if (view) protocols.push(VIEW_PREFIX + view);
	return new Promise((resolve, reject) => {
		let opened = false;
		const ws = new WebSocket(`${channel.replace(/^http/, 'ws')}/socket`, protocols);
		ws.binaryType = 'arraybuffer';
		ws.onopen = () => {
			opened = true;
			failedOpens = 0;
			openSocketNow = ws;
			toldListening = false;
			tellListening();
			resolve(ws);
			if (openedBefore) for (const handler of [...reopenHandlers]) handler();
			openedBefore = true;
			for (const opened of openWaiters.splice(0)) opened();
		};
		ws.onmessage = (message) => handleSocketMessage(message.data);
		ws.onclose = (event) => {
			socket = null;
			if (openSocketNow === ws) openSocketNow = null;
			if (!opened) {
				failedOpens++;
				openedBefore = true;
				reject(UNREACHABLE);
			}
			const lost = [...pending.entries()];
			if (opened && event.code === 1000) {
				// The channel closed an idle socket: it ran none of the calls still
				// waiting here, which go again on a new socket.
				for (const [id, waiting] of lost) resend(id, waiting);
			} else {
				// Calls in flight are lost with their socket: the back end may or
				// may not have run them, and the caller hears so.
				pending.clear();
				for (const [, waiting] of lost) waiting.reject(UNREACHABLE);
			}
			scheduleReopen();
		};
	});
}

/** Tells the open socket whether the page listens to any event. */
function tellListening() {
	const listening = listeners.size > 0;
	if (!openSocketNow || openSocketNow.readyState !== WebSocket.OPEN || listening === toldListening) return;
	openSocketNow.send(JSON.stringify({ listening }));
	toldListening = listening;
}

function resend(id: number, waiting: Pending) {
	channelSocket().then(
		(ws) => {
			if (pending.get(id) !== waiting) return;
			if (ws.readyState === WebSocket.OPEN) ws.send(waiting.message);
			else {
				pending.delete(id);
				waiting.reject(UNREACHABLE);
			}
		},
		() => {
			if (pending.get(id) !== waiting) return;
			pending.delete(id);
			waiting.reject(UNREACHABLE);
		},
	);
}

/** The page's socket, opened on first use and again after it closes. */
function channelSocket(): Promise<WebSocket> {
	if (!socket) socket = openSocket();
	return socket;
}

function frameRawCall(header: object, body: Uint8Array): Uint8Array {
	const head = new TextEncoder().encode(JSON.stringify(header));
	const framed = new Uint8Array(4 + head.length + body.length);
	new DataView(framed.buffer).setUint32(0, head.length);
	framed.set(head, 4);
	framed.set(body, 4 + head.length);
	return framed;
}

/** Calls a command with its JSON arguments, or with a raw body and headers.
 * Resolves with the JSON answer, or an ArrayBuffer for a byte answer;
 * rejects with the back end's one sentence. */
export async function invoke<T = unknown>(
	name: string,
	args: Record<string, unknown> = {},
	raw?: RawCall,
): Promise<T> {
	const ws = await channelSocket();
	// A socket that is closing would drop the message without a word.
	if (ws.readyState !== WebSocket.OPEN) throw UNREACHABLE;
	const id = nextId++;
	let message: Message;
	if (raw) {
		const body = raw.body instanceof ArrayBuffer ? new Uint8Array(raw.body) : (raw.body ?? new Uint8Array());
		message = frameRawCall({ id, name, headers: raw.headers ?? {} }, body);
	} else {
		message = JSON.stringify({ id, name, args });
	}
	const answered = new Promise<T>((resolve, reject) => {
		pending.set(id, { message, name, sentAt: performance.now(), resolve: resolve as (value: unknown) => void, reject });
	});
	ws.send(message);
	return answered;
}

/** The calls still waiting for their answers, each with how long it has
 * waited: what a page that seems stuck is waiting on. */
export function callsWaiting(): { name: string; waitedMs: number }[] {
	const now = performance.now();
	return [...pending.values()].map((call) => ({ name: call.name, waitedMs: Math.round(now - call.sentAt) }));
}

/** Runs `handler` each time the socket opens again after one closed (the
 * back end ends a socket that fell behind its events, and a socket can
 * fail): events sent in between were missed, so what they change is read
 * again. Answers the function that stops it. */
export function onReopen(handler: () => void): () => void {
	reopenHandlers.add(handler);
	return () => reopenHandlers.delete(handler);
}

/** Hears one event by name; resolves, once the socket is open (so the back
 * end sends it every event from then on), with the function that stops
 * hearing it. A socket that fails to open is opened again while anyone
 * listens: the handler stays and the answer waits for the one that opens. */
export async function listen<T = unknown>(name: string, handler: (payload: T) => void): Promise<() => void> {
	let handlers = listeners.get(name);
	if (!handlers) listeners.set(name, (handlers = new Set()));
	const own = handler as Handler;
	handlers.add(own);
	tellListening();
	const stop = () => {
		handlers.delete(own);
		if (!handlers.size && listeners.get(name) === handlers) listeners.delete(name);
		tellListening();
	};
	try {
		await channelSocket();
	} catch (error) {
		if (error !== UNREACHABLE) {
			stop();
			throw error;
		}
		await new Promise<void>((opened) => openWaiters.push(opened));
	}
	return stop;
}
