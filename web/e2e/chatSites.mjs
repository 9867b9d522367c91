// Stand-ins for the chat services on a loopback origin, for the program
// `wrenquill_loopback_sites` (WRENQUILL_SITES_PROGRAM), which points the chat
// services' endpoints there (WRENQUILL_TEST_SITES_ORIGIN). Paths are those of
// the program's layout: "/gql" is Twitch's GraphQL endpoint (comments by
// offset, cheer words, clips), "/twitch-emotes/..." its emote pictures.
// `intercept(request, body)` sees each request first and may answer it
// instead ({status, body}), wait, or return nothing to let it through.
import { createServer } from 'node:http';

/** A comment as a page's edge writes it. */
export function twitchEdge(id, offset, author, fragments, { color = '#1E90FF', createdAt = '2024-01-01T00:00:00Z' } = {}) {
	return {
		node: {
			id,
			contentOffsetSeconds: offset,
			createdAt,
			commenter: { displayName: author },
			message: { userColor: color, fragments },
		},
	};
}

export async function startChatSites({ pageSize = 100 } = {}) {
	const videos = new Map(); // id -> edges by offset
	const clips = new Map();
	const requests = [];
	const sites = {
		origin: '',
		pageSize,
		/** A page's wait before it is answered, in ms. */
		pageDelay: 0,
		intercept: null,
		requests,
		addTwitchVideo(id, edges) {
			videos.set(id, [...edges].sort((a, b) => a.node.contentOffsetSeconds - b.node.contentOffsetSeconds));
		},
		addTwitchClip(slug, clip) {
			clips.set(slug, clip);
		},
		close: () => new Promise((resolve) => server.close(resolve)),
	};

	async function answerGql(body) {
		const query = typeof body?.query === 'string' ? body.query : '';
		const variables = body?.variables ?? {};
		if (query.includes('cheerConfig')) return { data: { cheerConfig: { groups: [] }, video: { owner: null } } };
		if (query.includes('clip(slug')) return { data: { clip: clips.get(variables.slug) ?? null } };
		const edges = videos.get(variables.id);
		if (!edges) return { data: { video: null } };
		if (sites.pageDelay) await new Promise((resolve) => setTimeout(resolve, sites.pageDelay));
		const from = edges.findIndex((edge) => edge.node.contentOffsetSeconds >= variables.offset);
		const page = from < 0 ? [] : edges.slice(from, from + sites.pageSize);
		const more = from >= 0 && from + sites.pageSize < edges.length;
		return { data: { video: { comments: { edges: page, pageInfo: { hasNextPage: more } } } } };
	}

	const server = createServer((request, response) => {
		let text = '';
		request.on('data', (chunk) => (text += chunk));
		request.on('end', async () => {
			let body = null;
			try {
				body = text ? JSON.parse(text) : null;
			} catch {}
			requests.push({ method: request.method, url: request.url, body });
			const send = (status, answer) => {
				const bytes = typeof answer === 'string' ? answer : JSON.stringify(answer);
				response.writeHead(status, { 'Content-Type': 'application/json' });
				response.end(bytes);
			};
			const replaced = await sites.intercept?.(request, body);
			if (replaced) return send(replaced.status ?? 200, replaced.body ?? '');
			if (request.url === '/gql' && request.method === 'POST') return send(200, await answerGql(body));
			send(404, '');
		});
	});
	await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
	sites.origin = `http://127.0.0.1:${server.address().port}`;
	return sites;
}
