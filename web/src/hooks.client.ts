import type { HandleClientError } from '@sveltejs/kit';

// Errors the framework classes as unknown would otherwise vanish silently;
// the others it shows through the error page.
export const handleError: HandleClientError = ({ error, status }) => {
	if (status !== 404) console.error('unknown', error);
};
