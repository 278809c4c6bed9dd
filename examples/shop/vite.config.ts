import { defineConfig } from 'vite';
import react from '@vitejs/plugin-react';
import quarn from '@quarnjs/plugin/vite';

export default defineConfig({
  plugins: [quarn({ theme: './theme.json' }), react()],
  build: { sourcemap: true },
});
