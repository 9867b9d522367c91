// Stand-ins for the chat services on a loopback origin, for the program
// `wrenquill_loopback_sites` (WRENQUILL_SITES_PROGRAM), which points the chat
// services' endpoints there (WRENQUILL_TEST_SITES_ORIGIN). Paths are those of
// the program's layout: "/gql" is Twitch's GraphQL endpoint (comments by
// offset, cheer words, clips, owners of videos), "/twitch-emotes/..." its
// emote pictures; any other path answers what `addAnswer` put there (an emote
// service's list, say). `intercept(request, body)` sees each request first
// and may answer it instead ({status, body}), wait, or return nothing to let
// it through. `startPictureHost` is the emote image hosts' stand-in: HTTPS on
// the loopback address with a certificate of its own, which the program
// trusts through WRENQUILL_TEST_SITES_CA.
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { createServer } from 'node:http';
import { createServer as createHttpsServer } from 'node:https';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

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
	const owners = new Map(); // video id -> owner id
	const answers = new Map(); // path -> JSON value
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
		/** The owner's id that the owner lookup of a video answers. */
		addTwitchOwner(videoId, ownerId) {
			owners.set(videoId, ownerId);
		},
		/** A JSON answer at a path (an emote service's list). */
		addAnswer(path, value) {
			answers.set(path, value);
		},
		close: () => new Promise((resolve) => server.close(resolve)),
	};

	async function answerGql(body) {
		const query = typeof body?.query === 'string' ? body.query : '';
		const variables = body?.variables ?? {};
		if (query.includes('cheerConfig')) return { data: { cheerConfig: { groups: [] }, video: { owner: null } } };
		if (query.includes('clip(slug')) return { data: { clip: clips.get(variables.slug) ?? null } };
		if (query.includes('owner { id }')) {
			const owner = owners.get(variables.id);
			return { data: { video: owner == null ? null : { owner: { id: owner } } } };
		}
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
			if (answers.has(request.url)) return send(200, answers.get(request.url));
			send(404, '');
		});
	});
	await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
	sites.origin = `http://127.0.0.1:${server.address().port}`;
	return sites;
}

/** A self-signed certificate for 127.0.0.1 that is its own authority. */
function loopbackCertificate(folder) {
	const key = join(folder, 'key.pem');
	const cert = join(folder, 'cert.pem');
	execFileSync('openssl', [
		'req', '-x509', '-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:prime256v1', '-nodes', '-days', '2',
		'-subj', '/CN=127.0.0.1', '-keyout', key, '-out', cert,
		'-addext', 'subjectAltName=IP:127.0.0.1',
		'-addext', 'basicConstraints=critical,CA:TRUE',
		'-addext', 'keyUsage=critical,digitalSignature,keyCertSign',
	], { stdio: 'ignore' });
	return { key: readFileSync(key), cert: readFileSync(cert), caFile: cert };
}

/** The emote image hosts: `add(path, bytes)` serves a picture; `requests`
 * lists the paths asked. */
export async function startPictureHost() {
	const folder = mkdtempSync(join(tmpdir(), 'wrenquill-pictures-'));
	const { key, cert, caFile } = loopbackCertificate(folder);
	const pictures = new Map();
	const requests = [];
	const server = createHttpsServer({ key, cert }, (request, response) => {
		requests.push(request.url);
		const bytes = pictures.get(request.url);
		if (!bytes) {
			response.writeHead(404);
			return response.end();
		}
		response.writeHead(200, { 'Content-Type': 'application/octet-stream', 'Content-Length': bytes.length });
		response.end(bytes);
	});
	await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
	return {
		origin: `https://127.0.0.1:${server.address().port}`,
		caFile,
		requests,
		add: (path, bytes) => pictures.set(path, bytes),
		close: () =>
			new Promise((resolve) => {
				server.closeAllConnections?.();
				server.close(() => {
					rmSync(folder, { recursive: true, force: true });
					resolve();
				});
			}),
	};
}

/** A stand-in yt-dlp that describes any link as a ten-minute Twitch VOD,
 * "<title> <number>" by `uploader`; fetching its sound fails. */
export function twitchVodStandIn(title, uploader) {
	return `#!/usr/bin/env python3
import json, sys
if '--load-info-json' in sys.argv:
    sys.stderr.write('ERROR: no sound in this test\\n')
    sys.exit(1)
url = sys.argv[-1]
number = url.rstrip('/').split('/')[-1]
sys.stdout.write(json.dumps({
    'extractor_key': 'TwitchVod', 'id': 'v' + number, 'title': '${title} ' + number,
    'duration': 600, 'webpage_url': url, 'uploader': '${uploader}'
}))
`;
}
