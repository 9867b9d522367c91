import adapter from '@sveltejs/adapter-static';
import { vitePreprocess } from '@sveltejs/vite-plugin-svelte';

// The page is a static single-page app: every unknown path of the app server
// falls back to index.html, so scripts must be addressed from the root and
// never relative to the path the page was opened at.
const out = process.env.WRENQUILL_WEB_OUT ?? 'build';

/** @type {import('@sveltejs/kit').Config} */
export default {
  preprocess: vitePreprocess(),
  kit: {
    adapter: adapter({ pages: out, assets: out, fallback: 'index.html', strict: true }),
    paths: { relative: false },
    // The page contract (commands and events) lives with the back end, which
    // generates its command table from the same file.
    alias: { $contract: '../desktop/contract' },
  },
};
