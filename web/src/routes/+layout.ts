// The page is built in the web view only; nothing is rendered on a server.
export const ssr = false;
export const prerender = false;
