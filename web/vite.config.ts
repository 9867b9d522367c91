import { sveltekit } from '@sveltejs/kit/vite';
import { defineConfig } from 'vitest/config';

export default defineConfig({
  plugins: [sveltekit()],
  server: { port: 1420, strictPort: true },
  // The page is embedded in the program and served from its memory over
  // loopback, so a large chunk costs no download: the limit only catches a
  // chunk that grows far past today's largest (hls.js, about 600 kB, loaded
  // on first use).
  build: { chunkSizeWarningLimit: 1024 },
  test: {
    include: ['src/**/*.test.ts'],
    environment: 'node',
    // A bound for a loaded machine (the suite runs beside the others), not a
    // timing check: a file's first test also waits for its modules.
    testTimeout: 60_000,
    hookTimeout: 60_000,
  },
});
