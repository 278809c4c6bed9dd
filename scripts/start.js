'use strict';
// The main job of a fresh clone: installs and builds what is missing, then runs the
// quarn command over the example project and prints its summary.
const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');

const root = path.resolve(__dirname, '..');
const run = (cmd, args) => {
  const r = spawnSync(cmd, args, { stdio: 'inherit', cwd: root });
  if (r.status !== 0) process.exit(r.status ?? 1);
};

if (!fs.existsSync(path.join(root, 'node_modules', 'node-api-headers'))) {
  run('npm', ['install']);  // also builds the addon
} else if (!fs.existsSync(path.join(root, 'build', 'quarn.node'))) {
  run(process.execPath, [path.join(root, 'scripts', 'build.js')]);
}

const example = path.join('examples', 'shop');
run(process.execPath, [path.join(root, 'bin', 'quarn.js'), path.join(example, 'src'),
  '--out-dir', path.join(example, 'dist', 'src'), '--css-out-dir', path.join(example, 'dist', 'styles'),
  '--theme', path.join(example, 'theme.json'), '--use-theme']);
