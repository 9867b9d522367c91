// Clock times of the search and transcript views: M:SS below an hour,
// H:MM:SS from one hour on, whole seconds rounded down.
export function clockText(seconds: number): string {
	const whole = Math.max(0, Math.floor(seconds));
	const h = Math.floor(whole / 3600);
	const m = Math.floor((whole % 3600) / 60);
	const s = String(whole % 60).padStart(2, '0');
	return h > 0 ? `${h}:${String(m).padStart(2, '0')}:${s}` : `${m}:${s}`;
}

export const rangeText = (start: number, end: number) => `${clockText(start)}–${clockText(end)}`;
