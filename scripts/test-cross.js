'use strict';
// Run by hand, not in CI: cross-compiles the C++ tests for each prebuilt platform
// that needs an emulator here (linux-arm64-gnu: g++-aarch64-linux-gnu,
// qemu-user-static), runs them under qemu-user through CTest, and, given an arm64
// node (`--node PATH`), loads the cross-built addon in it and compares one
// transform with the host build's.
//   node scripts/test-cross.js [--node /path/to/arm64/node]
// GoogleTest is built for the target from the sources that libgtest-dev ships.
const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const { build, buildOrExit, findCommand, run, root, jobs } = require('./build.js');
const { PLATFORMS, toolchainFor } = require('./platform.js');

const GTEST_SOURCES = '/usr/src/googletest';
const nodeArg = process.argv.indexOf('--node');
const targetNode = nodeArg > 0 ? process.argv[nodeArg + 1] : null;

function fail(message) {
  console.error(`quarn test-cross: ${message}`);
  process.exit(1);
}

function buildGtest(platform, compiler, dir) {
  const prefix = path.join(dir, 'gtest');
  if (fs.existsSync(path.join(prefix, 'lib', 'cmake', 'GTest'))) return prefix;
  const cc = compiler.replace(/g\+\+$/, 'gcc');
  run('cmake', ['-S', GTEST_SOURCES, '-B', path.join(dir, 'gtest-build'), '-DCMAKE_BUILD_TYPE=Release',
    `-DCMAKE_CXX_COMPILER=${compiler}`, `-DCMAKE_C_COMPILER=${cc}`, '-DCMAKE_SYSTEM_NAME=Linux',
    `-DCMAKE_SYSTEM_PROCESSOR=${system}`, '-DBUILD_GMOCK=OFF', `-DCMAKE_INSTALL_PREFIX=${prefix}`]);
  run('cmake', ['--build', path.join(dir, 'gtest-build'), '--parallel', jobs]);
  run('cmake', ['--install', path.join(dir, 'gtest-build')]);
  return prefix;
}

// The tests CTest runs through the emulator; the others drive host tools through node.
function emulatedTests(dir, emulator) {
  const r = spawnSync('ctest', ['--test-dir', dir, '--show-only=json-v1'], { encoding: 'utf8', maxBuffer: 1 << 26 });
  return JSON.parse(r.stdout).tests.filter((t) => t.command && path.basename(t.command[0]) === emulator)
    .map((t) => t.name);
}

const transformScript = `
const { transformCode } = require(process.argv[1]);
const r = transformCode('export function B(){ return <b className="x">a</b>; }\\nB.quarn = \`.x { color: red; } @media (width >= 600px) { .x { color: blue; } }\`;\\n',
  'src/B.jsx', { cssOutDir: require('node:os').tmpdir() });
process.stdout.write(JSON.stringify([r.code, r.css, r.sourcemap]));
`;

const crossPlatforms = PLATFORMS.filter((p) => p.emulator && toolchainFor(p).compiler);
for (const platform of crossPlatforms) {
  const { compiler, system } = toolchainFor(platform);
  const missing = [compiler, platform.emulator].filter((c) => !findCommand(c));
  if (missing.length) fail(`${platform.id} needs ${missing.join(' and ')} (apt-get install g++-aarch64-linux-gnu qemu-user-static)`);
  if (!fs.existsSync(GTEST_SOURCES)) fail(`${GTEST_SOURCES} is missing (apt-get install libgtest-dev)`);
  const dir = path.join(root, 'build-cross', platform.id);
  const gtest = buildGtest(platform, compiler, dir);
  const emulator = findCommand(platform.emulator);
  buildOrExit({ dir, tests: true, tools: true, compiler, system,
    cmakeArgs: [`-DCMAKE_PREFIX_PATH=${gtest}`,
      `-DCMAKE_CROSSCOMPILING_EMULATOR=${emulator};-L;${platform.sysroot}`] });
  const names = emulatedTests(dir, path.basename(emulator));
  if (!names.length) fail(`no test of ${dir} runs through ${platform.emulator}`);
  console.log(`${platform.id}: ${names.length} test binaries under ${platform.emulator}`);
  run('ctest', ['--test-dir', dir, '--output-on-failure', '-j', jobs, '-R', `^(${names.join('|')})$`]);

  if (!targetNode) {
    console.log(`${platform.id}: no --node given, so the addon was not loaded in a ${platform.cpu} node`);
    continue;
  }
  const addon = build({ dir: path.join(root, 'build-release', platform.id), tools: false, compiler, system });
  const emulated = spawnSync(emulator, ['-L', platform.sysroot, targetNode, '-e', transformScript,
    path.join(addon, 'quarn.node')], { encoding: 'utf8' });
  if (emulated.status !== 0) fail(`the ${platform.id} addon did not load in ${targetNode}:\n${emulated.stderr}`);
  const host = spawnSync(process.execPath, ['-e', transformScript, root], { encoding: 'utf8' });
  if (host.status !== 0) fail(`the host addon failed:\n${host.stderr}`);
  if (emulated.stdout !== host.stdout) fail(`${platform.id} and the host transform differently`);
  console.log(`${platform.id}: the addon loads in ${targetNode} and transforms as the host build does`);
}
