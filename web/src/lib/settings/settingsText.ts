// The settings dialog's choices and the sentences that depend on state.
import type { ClipCodec, GpuStatus, SetupProgress } from '$contract/page_types';
import { sizeText } from '$lib/text/text';

export const CLIP_FORMATS: { codec: ClipCodec; format: 'mp4' | 'mov'; label: string; hint: string }[] = [
	{ codec: 'h264', format: 'mp4', label: 'MP4 H.264', hint: 'Small files that nearly every video editor and player opens.' },
	{
		codec: 'h265',
		format: 'mp4',
		label: 'MP4 H.265',
		hint: 'Smaller files, but some editors and Windows players cannot open them.',
	},
	{ codec: 'dnxhr', format: 'mov', label: 'MOV DNxHR', hint: 'Large files that scrub smoothly in DaVinci Resolve and Premiere.' },
	{
		codec: 'prores',
		format: 'mov',
		label: 'MOV ProRes',
		hint: 'Large files that scrub smoothly in Final Cut and other Apple editors.',
	},
];

export const QUALITIES = [
	{ id: 'proxy', label: 'Proxy' },
	{ id: 'standard', label: 'Standard' },
	{ id: 'high', label: 'High' },
] as const;

/** Why the graphics card can't be chosen, or null when it can. */
export function gpuReason(status: GpuStatus | null): string | null {
	if (!status) return 'Checking…';
	if (!status.supported) return 'Not available on this kind of computer.';
	if (!status.worker) return "This version of Wrenquill can't use graphics cards.";
	if (!status.gpu) return 'No NVIDIA graphics card found.';
	if (!status.installed) {
		return `Needs the GPU add-on, a one-time download of about ${sizeText(downloadBytes(status))}.`;
	}
	return null;
}

export function downloadBytes(status: GpuStatus | null): number {
	const bytes = status?.download_bytes;
	return typeof bytes === 'number' ? bytes : 0;
}

/** The card is there and ready but another program holds its memory. */
export function gpuBusy(status: GpuStatus | null): boolean {
	return !!status?.gpu && status.installed && status.gpu.free_mb < status.min_free_mb;
}

export function cantMakeText(label: string, own: boolean): string {
	return `${own ? "Wrenquill's" : "Your system's"} ffmpeg can't make ${label}.`;
}

/** The hint under the clip formats: the chosen format's own, or why it fails. */
export function formatHint(codec: ClipCodec, missing: ClipCodec[], own: boolean): string {
	const format = CLIP_FORMATS.find((f) => f.codec === codec) ?? CLIP_FORMATS[0];
	if (missing.includes(format.codec)) {
		return `${cantMakeText(format.label, own)} Clips and edits fail until you pick another format.`;
	}
	return format.hint;
}

const MEGABYTE = 1_000_000;

function megabytes(bytes: number): string {
	return Math.round(bytes / MEGABYTE).toLocaleString();
}

/** "Downloading the model (2 of 3)… 120 / 480 MB" */
export function progressLine(progress: SetupProgress | null, waiting: string | null): string | null {
	if (!progress) return waiting ? `${waiting}…` : null;
	let line = progress.step;
	if (progress.parts > 1) line += ` (${progress.part} of ${progress.parts})`;
	line += '…';
	if (progress.step.startsWith('Downloading') && progress.file_done > 0) {
		line += ` ${megabytes(progress.file_done)}`;
		if (progress.file_size) line += ` / ${megabytes(progress.file_size)}`;
		line += ' MB';
	}
	return line;
}

/** "2 still being transcribed from their videos were kept." */
export function keptVideosNote(count: number): string {
	return `${count} still being transcribed from ${count === 1 ? 'its video was' : 'their videos were'} kept.`;
}
