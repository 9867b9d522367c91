// The product's web site and the pages the page links to.
export const PRODUCT_DOMAIN = 'wrenquill.app';
const SITE = `https://${PRODUCT_DOMAIN}`;

export const productLinks = {
	site: SITE,
	privacy: `${SITE}/privacy`,
	releases: `${SITE}/releases`,
	licenses: `${SITE}/licenses`,
	support: `${SITE}/support`,
};

/** The release notes of a version: the releases page at the version up to
 * its first "_", "+" or "-" (0.7.3-beta gives #0.7.3). */
export function releaseNotesLink(version: string): string {
	return `${productLinks.releases}#${version.split(/[_+-]/)[0]}`;
}
