export type Platform = 'linux' | 'windows' | 'macos';

/** Tells the platform from the web view's platform string: Linux when there
 * is none or it names neither Windows nor Mac. */
export function platformOf(platformString: string | undefined | null): Platform {
	const text = (platformString ?? '').toLowerCase();
	// Mac first: "darwin" contains "win".
	if (text.includes('mac') || text.includes('darwin')) return 'macos';
	if (text.includes('win')) return 'windows';
	return 'linux';
}

export function currentPlatform(): Platform {
	if (typeof navigator === 'undefined') return 'linux';
	const data = (navigator as Navigator & { userAgentData?: { platform?: string } }).userAgentData;
	return platformOf(data?.platform || navigator.platform);
}
