// The same app bundled by esbuild instead of Vite: dist-esbuild/index.html, app.js, app.css.
import * as esbuild from 'esbuild';
import quarn from '@quarnjs/plugin/esbuild';
import fs from 'node:fs';

const outdir = 'dist-esbuild';
fs.rmSync(outdir, { recursive: true, force: true });
await esbuild.build({
  entryPoints: { app: 'src/main.tsx' },
  bundle: true,
  minify: true,
  sourcemap: true,
  format: 'esm',
  jsx: 'automatic',
  outdir,
  define: { 'process.env.NODE_ENV': '"production"' },
  plugins: [quarn({ theme: './theme.json' })],
  logLevel: 'warning',
});
const html = fs.readFileSync('index.html', 'utf8')
  .replace('<script type="module" src="/src/main.tsx"></script>',
    '<link rel="stylesheet" href="./app.css">\n    <script type="module" src="./app.js"></script>');
fs.writeFileSync(`${outdir}/index.html`, html);
console.log(`esbuild: built ${outdir}/index.html`);
