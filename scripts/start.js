'use strict';
// The main job of a fresh clone: installs and builds what is missing, then builds the example
// app (examples/shop, React + TypeScript) with Vite and the quarn plugin. With --dev, serves it
// in development mode instead; with --preview, serves the built app.
const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');

const root = path.resolve(__dirname, '..');
const example = path.join(root, 'examples', 'shop');
const run = (cmd, args, cwd = root) => {
  const r = spawnSync(cmd, args, { stdio: 'inherit', cwd });
  if (r.error) {
    console.error(`quarn: could not run ${cmd}: ${r.error.message}`);
    process.exit(1);
  }
  if (r.status !== 0) process.exit(r.status ?? 1);
};

if (!fs.existsSync(path.join(root, 'node_modules', 'node-api-headers'))) {
  run('npm', ['install']);  // also builds the addon
} else if (!fs.existsSync(path.join(root, 'build', 'quarn.node'))) {
  run(process.execPath, [path.join(root, 'scripts', 'build.js')]);
}
if (!fs.existsSync(path.join(example, 'node_modules', '.package-lock.json'))) {
  run('npm', ['ci', '--no-audit', '--no-fund'], example);
}

const vite = path.join(example, 'node_modules', 'vite', 'bin', 'vite.js');
const mode = process.argv.includes('--dev') ? 'dev' : process.argv.includes('--preview') ? 'preview' : 'build';
if (mode === 'dev') {
  run(process.execPath, [vite, '--host', '127.0.0.1'], example);
} else if (mode === 'preview') {
  run(process.execPath, [vite, 'preview', '--host', '127.0.0.1'], example);
} else {
  run(process.execPath, [vite, 'build'], example);
  console.log(`\nThe built app is in ${path.relative(process.cwd(), path.join(example, 'dist'))}/ (index.html and assets/).`);
  console.log('Serve it with `npm run preview`, or work on it with `npm run dev` (hot updates).');
}
