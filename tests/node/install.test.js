'use strict';
// The packages as a user installs them: the release tarballs of this platform go into a
// project outside the repository, with a PATH that holds node and npm but no cmake and
// no compiler. The prebuilt module must load through require and import and transform
// exactly as the in-repo build does; without the platform package the loader must say
// what it tried and what to install.
const test = require('node:test');
const assert = require('node:assert/strict');
const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { release } = require('../../scripts/release.js');
const { findCommand } = require('../../scripts/build.js');

const root = path.resolve(__dirname, '..', '..');
const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'quarn-install-'));
test.after(() => fs.rmSync(scratch, { recursive: true, force: true }));

// node and npm alone on PATH.
const bareBin = path.join(scratch, 'bin');
fs.mkdirSync(bareBin);
fs.symlinkSync(process.execPath, path.join(bareBin, 'node'));
fs.symlinkSync(fs.realpathSync(findCommand('npm')), path.join(bareBin, 'npm'));
const bareEnv = { ...process.env, PATH: bareBin, npm_config_update_notifier: 'false' };
delete bareEnv.CXX;

const packed = release({ hostOnly: true, out: path.join(scratch, 'packages'), log: () => {} });
const core = packed.find((p) => p.name === 'quarn');
const platformPackages = packed.filter((p) => p.name.startsWith('@quarnjs/core-'));
const workspaces = packed.filter((p) => p !== core && !platformPackages.includes(p));

const source = [
  'export function Button({ ghost }) {',
  '  return <button className={ghost ? "button ghost" : "button"}>Go</button>;',
  '}',
  'Button.quarn = `.button { color: red; padding: 4px 8px; } .ghost { background: none; }`;',
  '',
].join('\n');

// Prints the result of one transform, loaded from `from` ('quarn' or a path).
const transformScript = `
const { transformCode } = require(process.argv[1]);
const r = transformCode(${JSON.stringify(source)}, 'src/Button.jsx', { cssOutDir: process.argv[2] });
process.stdout.write(JSON.stringify({ code: r.code, css: r.css, map: r.sourcemap, name: r.generatedCssName }));
`;

function node(args, cwd, env = bareEnv) {
  return spawnSync(process.execPath, args, { cwd, env, encoding: 'utf8' });
}

function makeProject(name) {
  const dir = path.join(scratch, name);
  fs.mkdirSync(dir);
  fs.writeFileSync(path.join(dir, 'package.json'), JSON.stringify({ name, version: '1.0.0', private: true }));
  return dir;
}

function npmInstall(dir, tarballs, extra = []) {
  const start = process.hrtime.bigint();
  const r = spawnSync(path.join(bareBin, 'npm'), ['install', '--no-audit', '--no-fund', '--prefer-offline', ...extra,
    ...tarballs.map((p) => p.file)], { cwd: dir, env: bareEnv, encoding: 'utf8' });
  assert.equal(r.status, 0, r.stderr);
  return Number(process.hrtime.bigint() - start) / 1e9;
}

function duBytes(dir) {
  let total = 0;
  for (const entry of fs.readdirSync(dir, { withFileTypes: true })) {
    const full = path.join(dir, entry.name);
    total += entry.isDirectory() ? duBytes(full) : fs.lstatSync(full).size;
  }
  return total;
}

test('the PATH of the install holds no cmake and no compiler', () => {
  for (const tool of ['cmake', 'c++', 'g++', 'clang++', 'make', 'ninja']) {
    assert.notEqual(spawnSync('/bin/sh', ['-c', `command -v ${tool}`], { env: bareEnv }).status, 0, tool);
  }
  assert.equal(platformPackages.length, 1);
  assert.ok(fs.statSync(core.file).size > 0);
});

test('with the platform package, require and import load the prebuilt module and transform as the in-repo build does',
  (t) => {
    const app = makeProject('app');
    const seconds = npmInstall(app, [core, ...platformPackages, ...workspaces]);
    t.diagnostic(`installed ${packed.map((p) => p.name).join(', ')} in ${seconds.toFixed(1)} s, `
      + `node_modules holds ${(duBytes(path.join(app, 'node_modules')) / 2 ** 20).toFixed(1)} MiB`);
    assert.ok(fs.existsSync(path.join(app, 'node_modules', platformPackages[0].name, 'quarn.node')));
    assert.ok(!fs.existsSync(path.join(app, 'node_modules', 'quarn', 'build')), 'nothing was built');

    // What npm chose by: one version everywhere, os/cpu/libc on the platform package,
    // and no install script that npm would warn about or block.
    const manifest = (name) => JSON.parse(fs.readFileSync(path.join(app, 'node_modules', name, 'package.json'), 'utf8'));
    const { version } = JSON.parse(fs.readFileSync(path.join(root, 'package.json'), 'utf8'));
    const installedCore = manifest('quarn');
    assert.equal(installedCore.scripts.install, undefined);
    assert.ok(installedCore.dependencies['node-api-headers']);
    const platform = manifest(platformPackages[0].name);
    assert.deepEqual(installedCore.optionalDependencies, { [platform.name]: version });
    assert.deepEqual([platform.os, platform.cpu, platform.libc], [['linux'], [process.arch], ['glibc']]);
    assert.deepEqual(fs.readdirSync(path.join(app, 'node_modules', platform.name)).sort(),
      ['README.md', 'package.json', 'quarn.node']);
    for (const p of packed) assert.equal(manifest(p.name).version, version, p.name);

    const outDir = fs.mkdtempSync(path.join(scratch, 'css-'));
    const installed = node(['-e', transformScript, 'quarn', outDir], app);
    assert.equal(installed.status, 0, installed.stderr);
    assert.equal(installed.stderr, '');
    const inRepo = node(['-e', transformScript, root, outDir], root, process.env);
    assert.equal(inRepo.status, 0, inRepo.stderr);
    assert.equal(installed.stdout, inRepo.stdout);
    assert.match(JSON.parse(installed.stdout).css, /color: red/);

    const importer = path.join(app, 'check.mjs');
    fs.writeFileSync(importer, [
      "import quarn, { transformCode, LogLevel } from 'quarn';",
      "if (typeof transformCode !== 'function' || quarn.transformCode !== transformCode || LogLevel.Warn !== 1) process.exit(3);",
      ...workspaces.map((p) => `await import(${JSON.stringify(p.name)});`),
      "console.log('ok');",
    ].join('\n'));
    const imported = node([importer], app);
    assert.equal(imported.status, 0, imported.stderr);
    assert.equal(imported.stdout.trim(), 'ok');
  });

test('without the platform package and without cmake, loading says what it tried and what to install', () => {
  const app = makeProject('bare');
  npmInstall(app, [core], ['--omit=optional']);
  assert.ok(!fs.existsSync(path.join(app, 'node_modules', '@quarnjs')));
  const r = node(['-e', `try { require('quarn'); } catch (e) { console.log(JSON.stringify({ code: e.code, message: e.message })); }`], app);
  assert.equal(r.status, 0, r.stderr);
  const { code, message } = JSON.parse(r.stdout);
  assert.equal(code, 'ERR_QUARN_NATIVE_MODULE');
  assert.match(message, new RegExp(`${platformPackages[0].name}: not installed`));
  assert.match(message, /build[/\\]quarn\.node: not built/);
  assert.match(message, /building from source: cmake is not installed .*no C\+\+ compiler is installed/);
  assert.match(message, /install cmake 3\.20 or later and a C\+\+20 compiler/);
  assert.doesNotMatch(message, /MODULE_NOT_FOUND|Cannot find module/);
});

// A full build of the addon: minutes on a small machine, so run by hand.
test('without the platform package, the first require builds the addon from source', {
  skip: !process.env.QUARN_TEST_SOURCE_BUILD && 'set QUARN_TEST_SOURCE_BUILD=1 to build from source',
}, (t) => {
  const app = makeProject('source');
  npmInstall(app, [core], ['--omit=optional']);
  const outDir = fs.mkdtempSync(path.join(scratch, 'css-'));
  const start = process.hrtime.bigint();
  const built = node(['-e', transformScript, 'quarn', outDir], app, process.env);
  t.diagnostic(`first require built the addon in ${(Number(process.hrtime.bigint() - start) / 1e9).toFixed(1)} s`);
  assert.equal(built.status, 0, built.stderr);
  assert.match(built.stderr, /building the native module from source/);
  assert.ok(!fs.existsSync(path.join(app, 'node_modules', 'quarn', 'build', 'bin')), 'no tools were built');
  const inRepo = node(['-e', transformScript, root, outDir], root, process.env);
  assert.equal(built.stdout, inRepo.stdout);
});
