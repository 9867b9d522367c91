// The back end's job list as the jobs bar shows it: running, waiting (the
// only ones that can be reordered) and erasing.
import type { JobEntry } from '$contract/page_types';

export const jobKey = (job: Pick<JobEntry, 'kind' | 'id'>) => `${job.kind}-${job.id}`;
const running = (jobs: JobEntry[]) => jobs.filter((j) => j.running && j.kind !== 'erase');
export const waitingJobs = (jobs: JobEntry[]) => jobs.filter((j) => !j.running && j.kind !== 'erase');
const erasing = (jobs: JobEntry[]) => jobs.filter((j) => j.kind === 'erase');

const parts: [JobEntry['kind'], string, string, string][] = [
	['clip', 'Making', 'clip', 'clips'],
	['edit', 'Rendering', 'edit', 'edits'],
	['erase', 'Erasing', 'removed VOD', 'removed VODs'],
	['receive', 'Receiving', 'file', 'files'],
];

export function jobsSummary(jobs: JobEntry[]): string {
	return parts
		.map(([kind, verb, one, many]) => {
			const n = jobs.filter((j) => j.kind === kind).length;
			return n ? `${verb} ${n} ${n === 1 ? one : many}` : '';
		})
		.filter(Boolean)
		.join(' · ');
}

/** Running, then waiting, then erasing; only the first three unless all are shown. */
export function shownJobs(jobs: JobEntry[], all: boolean): JobEntry[] {
	const ordered = [...running(jobs), ...waitingJobs(jobs), ...erasing(jobs)];
	return all ? ordered : ordered.slice(0, 3);
}

const verbs: Record<JobEntry['kind'], string> = {
	erase: 'Erasing',
	edit: 'Rendering',
	receive: 'Receiving',
	clip: 'Making the clip',
};

/** The muted line of a job row. */
export function jobLine(job: JobEntry): string {
	if (!job.running) return 'Waiting';
	return job.progress == null ? `${verbs[job.kind]}…` : `${verbs[job.kind]} · ${Math.round(job.progress * 100)}%`;
}

/** The list with the waiting jobs put back in their places in a new order;
 * unchanged when the order names a job that is not waiting. */
export function rearrangeWaiting(jobs: JobEntry[], order: string[]): JobEntry[] {
	const waiting = new Map(waitingJobs(jobs).map((j) => [jobKey(j), j]));
	if (order.length !== waiting.size || !order.every((key) => waiting.has(key))) return jobs;
	let next = 0;
	return jobs.map((job) => (!job.running && job.kind !== 'erase' ? waiting.get(order[next++])! : job));
}
