// The "within" length of a search: seconds shown in the largest fitting unit.

export type WithinUnit = 's' | 'm' | 'h';
export const WITHIN_MAX = 3600;
export const WITHIN_DEFAULT = 20;
export const withinUnits: { unit: WithinUnit; factor: number; label: string }[] = [
	{ unit: 's', factor: 1, label: 's' },
	{ unit: 'm', factor: 60, label: 'min' },
	{ unit: 'h', factor: 3600, label: 'h' },
];
export const unitFactor = (unit: WithinUnit) => withinUnits.find((u) => u.unit === unit)!.factor;
const unitLabel = (unit: WithinUnit) => withinUnits.find((u) => u.unit === unit)!.label;

export function largestUnit(seconds: number): WithinUnit {
	if (seconds >= 3600 && seconds % 3600 === 0) return 'h';
	if (seconds >= 60 && seconds % 60 === 0) return 'm';
	return 's';
}

/** "1 h", "5 min", "45 s". */
export function lengthText(seconds: number): string {
	const unit = largestUnit(seconds);
	return `${seconds / unitFactor(unit)} ${unitLabel(unit)}`;
}

/** What the within control shows: the typed length in its own unit when the
 * text sets one, else the length in the chosen unit when that is whole, else
 * in its largest fitting unit. */
export function shownWithin(within: number, typed: number | null, chosen: WithinUnit): { value: number; unit: WithinUnit } {
	if (typed != null) {
		const unit = largestUnit(typed);
		return { value: typed / unitFactor(unit), unit };
	}
	const inChosen = within / unitFactor(chosen);
	if (Number.isInteger(inChosen)) return { value: inChosen, unit: chosen };
	const unit = largestUnit(within);
	return { value: within / unitFactor(unit), unit };
}

/** The seconds a number in a unit sets, or null when it sets nothing. */
export function withinOf(value: number, unit: WithinUnit): number | null {
	if (!Number.isFinite(value) || value <= 0) return null;
	return Math.min(WITHIN_MAX, value * unitFactor(unit));
}
