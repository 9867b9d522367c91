import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

// A stand-in for the browser's WebSocket: the test opens, answers and closes
// each socket the transport makes.
class FakeSocket {
	static made: FakeSocket[] = [];
	static OPEN = 1;
	readyState = 0;
	binaryType = 'blob';
	sent: unknown[] = [];
	onopen: (() => void) | null = null;
	onmessage: ((message: { data: unknown }) => void) | null = null;
	onclose: ((event: { code: number }) => void) | null = null;
	constructor(
		readonly url: string,
		readonly protocols: string[],
	) {
		FakeSocket.made.push(this);
	}
	send(message: unknown) {
		this.sent.push(message);
	}
	open() {
		this.readyState = 1;
		this.onopen?.();
	}
	close(code: number) {
		this.readyState = 3;
		this.onclose?.({ code });
	}
	answer(id: number, value: unknown) {
		this.onmessage?.({ data: JSON.stringify({ id, value }) });
	}
	/** The calls sent, as {id, name}. */
	calls() {
		return this.sent
			.map((text) => JSON.parse(String(text)))
			.filter((message) => 'id' in message)
			.map(({ id, name }) => ({ id, name }));
	}
	notices() {
		return this.sent.map((text) => JSON.parse(String(text))).filter((message) => 'listening' in message);
	}
}

const latest = () => FakeSocket.made[FakeSocket.made.length - 1];
const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

async function freshTransport() {
	vi.resetModules();
	return await import('./transport');
}

beforeEach(() => {
	FakeSocket.made = [];
	vi.stubGlobal('WebSocket', FakeSocket);
	vi.stubGlobal('__WRENQUILL__', { channel: 'http://127.0.0.1:9', secret: 'ab' });
});

afterEach(() => {
	vi.unstubAllGlobals();
	vi.useRealTimers();
});

describe('the page socket', () => {
	it('offers the secret, and the window label when the shell gave one', async () => {
		const { invoke } = await freshTransport();
		void invoke('list_vods').catch(() => undefined);
		await settle();
		expect(latest().protocols).toEqual(['wrenquill-ab']);
		vi.stubGlobal('__WRENQUILL__', { channel: 'http://127.0.0.1:9', secret: 'ab', view: 'main' });
		const labelled = await freshTransport();
		void labelled.invoke('list_vods').catch(() => undefined);
		await settle();
		expect(latest().protocols).toEqual(['wrenquill-ab', 'wqview.main']);
	});

	it('sends the calls an idle close left unanswered again, on a new socket', async () => {
		const { invoke } = await freshTransport();
		const first = invoke('list_vods');
		await settle();
		latest().open();
		await settle();
		const second = invoke('list_jobs');
		await settle();
		const idle = latest();
		expect(idle.calls()).toEqual([
			{ id: 1, name: 'list_vods' },
			{ id: 2, name: 'list_jobs' },
		]);
		idle.answer(1, ['a']);
		expect(await first).toEqual(['a']);
		// The channel closed it as idle before it read the second call.
		idle.close(1000);
		await settle();
		const next = latest();
		expect(next).not.toBe(idle);
		next.open();
		await settle();
		expect(next.calls()).toEqual([{ id: 2, name: 'list_jobs' }]);
		next.answer(2, []);
		expect(await second).toEqual([]);
	});

	it('tells waiting calls the back end is unreachable when the socket fails, and opens it again for listeners', async () => {
		vi.useFakeTimers();
		const { invoke, listen, onReopen } = await freshTransport();
		const heard: unknown[] = [];
		const listening = listen('jobs', (payload) => heard.push(payload));
		await vi.advanceTimersByTimeAsync(0);
		const first = latest();
		first.open();
		await listening;
		let reopened = 0;
		onReopen(() => reopened++);
		const waiting = invoke('meet').catch((sentence) => sentence);
		await vi.advanceTimersByTimeAsync(0);
		first.close(1011);
		expect(await waiting).toBe('Wrenquill’s back end can’t be reached.');
		await vi.advanceTimersByTimeAsync(1000);
		const second = latest();
		expect(second).not.toBe(first);
		second.open();
		expect(reopened).toBe(1);
		second.onmessage?.({ data: 'event: jobs\ndata: [3]\n\n' });
		expect(heard).toEqual([[3]]);
		// The new socket too hears that the page listens.
		expect(second.notices()).toEqual([{ listening: true }]);
	});

	it('tells the socket whether the page listens to any event', async () => {
		const { invoke, listen } = await freshTransport();
		void invoke('quick').catch(() => undefined);
		await settle();
		const socket = latest();
		socket.open();
		await settle();
		expect(socket.notices()).toEqual([]);
		const stopJobs = await listen('jobs', () => undefined);
		const stopVod = await listen('vod', () => undefined);
		stopJobs();
		expect(socket.notices()).toEqual([{ listening: true }]);
		stopVod();
		expect(socket.notices()).toEqual([{ listening: true }, { listening: false }]);
	});
});
