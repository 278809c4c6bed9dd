'use strict';
// Configures and builds the native addon (and, when asked, the C++ tests) with
// plain CMake. Node-API headers come from the npm package node-api-headers.
const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');

const root = path.resolve(__dirname, '..');

function hasCommand(cmd) {
  return spawnSync('sh', ['-c', `command -v ${cmd}`], { stdio: 'ignore' }).status === 0;
}

function run(cmd, args) {
  const r = spawnSync(cmd, args, { stdio: 'inherit', cwd: root });
  if (r.error) {
    console.error(`quarn: could not run ${cmd}: ${r.error.message}`);
    process.exit(1);
  }
  if (r.status !== 0) process.exit(r.status === null ? 1 : r.status);
}

function nodeApiIncludeDir() {
  try {
    return require('node-api-headers').include_dir;
  } catch {
    console.error('quarn: the npm package node-api-headers is missing; run `npm install` in the repository first');
    process.exit(1);
  }
}

// build({ dir, tests, sanitize, buildType })
function build({ dir = 'build', tests = false, sanitize = false, buildType = 'Release', timing = false } = {}) {
  const buildDir = path.join(root, dir);
  const jobs = String(Math.max(1, require('node:os').availableParallelism?.() ?? require('node:os').cpus().length));
  const args = ['-S', root, '-B', buildDir, `-DCMAKE_BUILD_TYPE=${buildType}`,
    `-DNODE_API_INCLUDE_DIR=${nodeApiIncludeDir()}`,
    `-DQUARN_BUILD_TESTS=${tests ? 'ON' : 'OFF'}`,
    `-DQUARN_SANITIZE=${sanitize ? 'ON' : 'OFF'}`,
    `-DQUARN_TIMING=${timing ? 'ON' : 'OFF'}`,
    `-DQUARN_BUILD_ADDON=${sanitize ? 'OFF' : 'ON'}`];
  const cached = fs.existsSync(path.join(buildDir, 'CMakeCache.txt'));
  if (!cached && hasCommand('ninja')) args.push('-G', 'Ninja');
  run('cmake', args);
  run('cmake', ['--build', buildDir, '--parallel', jobs]);
  return buildDir;
}

module.exports = { build, run, root };

// `--timing` builds the stage-timing addon of bench/transform into build-timing/.
if (require.main === module) {
  if (process.argv.includes('--timing')) build({ dir: 'build-timing', timing: true });
  else build();
}
