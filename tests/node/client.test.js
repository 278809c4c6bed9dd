'use strict';
// The runtime of @quarnjs/client as untransformed code meets it, in both module formats,
// and what Node and a bundler report for a generated CSS import that no plugin serves.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { spawnSync } = require('node:child_process');
const { pathToFileURL } = require('node:url');
const { inspect } = require('node:util');
const { scratchDir } = require('./helpers.js');

const root = path.resolve(__dirname, '..', '..');
const clientDir = path.join(root, 'packages', 'client');
const cjs = require(path.join(clientDir, 'index.cjs'));
const loadEsm = () => import(pathToFileURL(path.join(clientDir, 'index.mjs')).href);

// A project whose node_modules holds the client package as an installed dependency.
function projectWithClient() {
  const dir = scratchDir();
  fs.mkdirSync(path.join(dir, 'node_modules', '@quarnjs'), { recursive: true });
  fs.symlinkSync(clientDir, path.join(dir, 'node_modules', '@quarnjs', 'client'), 'dir');
  return dir;
}

const kClassCases = [
  { args: [], expected: '' },
  { args: ['a'], expected: 'a' },
  { args: ['a', 'b c'], expected: 'a b c' },
  { args: ['', 'a', '', 'b'], expected: 'a b' },
  { args: ['a', null, undefined, false, true, 0, NaN, 0n], expected: 'a' },
  { args: [1, 'a', -2, 3n], expected: '1 a -2 3' },
  { args: [['a', ['b', ['c']]], 'd'], expected: 'a b c d' },
  { args: [{ a: true, b: false, c: 1, d: 0, e: null, 'f g': 'yes', h: '' }], expected: 'a c f g' },
  { args: ['a', { b: true }, ['c', { d: true, e: false }, [null, 'f']]], expected: 'a b c d f' },
  { args: [[], {}, [[]], [false]], expected: '' },
  { args: [() => 'x', Symbol('s'), 'a'], expected: 'a' },
  { args: [Object.create({ inherited: true }), Object.assign(Object.create(null), { own: true })], expected: 'own' },
];

test('c and cn join class names the same way in both module formats', async () => {
  const esm = await loadEsm();
  for (const mod of [esm, cjs]) {
    assert.equal(mod.cn, mod.c);
    for (const { args, expected } of kClassCases) {
      assert.equal(mod.c(...args), expected, inspect(args));
    }
  }
});

test('both module formats export exactly c, cn, Style and quarn', async () => {
  const esm = await loadEsm();
  const names = ['Style', 'c', 'cn', 'quarn'];
  assert.deepEqual(Object.keys(esm).sort(), names);
  assert.deepEqual(Object.keys(cjs).sort(), names);
});

test('quarn returns its argument and Style renders nothing', async () => {
  const esm = await loadEsm();
  for (const mod of [esm, cjs]) {
    const styles = { '.a': { color: 'red' } };
    assert.equal(mod.quarn(styles), styles);
    assert.equal(mod.Style({ children: '.a { color: red; }', global: true }), null);
  }
});

test('Style in a React tree leaves no CSS text in the markup', (t) => {
  let React;
  let server;
  try {
    React = require('react');
    server = require('react-dom/server');
  } catch {
    t.skip('react is not installed');
    return;
  }
  const h = React.createElement;
  const tree = h('div', { className: 'card' },
    h(cjs.Style, null, '.card { color: red; }'),
    h(cjs.Style, { global: true }, 'body { margin: 0; }'),
    'text');
  assert.equal(server.renderToStaticMarkup(tree), '<div class="card">text</div>');
});

test('an installed client resolves by import and by require', () => {
  const dir = projectWithClient();
  fs.writeFileSync(path.join(dir, 'esm.mjs'), "import { c, Style } from '@quarnjs/client';\nconsole.log(c('a', { b: true }), Style());\n");
  fs.writeFileSync(path.join(dir, 'cjs.cjs'), "const { cn, quarn } = require('@quarnjs/client');\nconsole.log(cn(['a', 'b']), typeof quarn);\n");
  const esm = spawnSync(process.execPath, ['esm.mjs'], { cwd: dir, encoding: 'utf8' });
  assert.equal(esm.stdout, 'a b null\n', esm.stderr);
  const req = spawnSync(process.execPath, ['cjs.cjs'], { cwd: dir, encoding: 'utf8' });
  assert.equal(req.stdout, 'a b function\n', req.stderr);
});

// Without the plugin, a generated CSS import must fail and say how to fix it.
const kGeneratedImport = '@quarnjs/client/generated-css/1a2b3c4d.css';

test('Node names the generated CSS file and the plugin', () => {
  const dir = projectWithClient();
  fs.writeFileSync(path.join(dir, 'main.mjs'), `import '${kGeneratedImport}';\n`);
  const r = spawnSync(process.execPath, ['main.mjs'], { cwd: dir, encoding: 'utf8' });
  assert.notEqual(r.status, 0);
  assert.match(r.stderr, /Cannot find module '[^']*generated-css\/add-@quarnjs\/plugin-to-your-bundler-config\/1a2b3c4d\.css'/);
});

test('esbuild fails the build, naming the file and the plugin', async () => {
  const esbuild = require('esbuild');
  const dir = projectWithClient();
  fs.writeFileSync(path.join(dir, 'main.js'), `import '${kGeneratedImport}';\nimport { c } from '@quarnjs/client';\nconsole.log(c('a'));\n`);
  for (const platform of ['browser', 'node']) {
    const failure = await esbuild.build({
      absWorkingDir: dir, entryPoints: ['main.js'], bundle: true, write: false, outdir: 'out', platform, logLevel: 'silent',
    }).then(() => null, (e) => e);
    assert.ok(failure, `${platform}: the build must fail`);
    const text = failure.errors.map((e) => [e.text, ...e.notes.map((n) => n.text)].join('\n')).join('\n');
    assert.match(text, new RegExp(`Could not resolve "${kGeneratedImport}"`), platform);
    assert.match(text, /add-@quarnjs\/plugin-to-your-bundler-config\/1a2b3c4d\.css/, platform);
  }
});

test('bundlers that pass a build mode get the CSS that names the plugin', async () => {
  // Vite and webpack add "development"/"production" to the conditions; their resolvers do not
  // print the resolved path, so the CSS itself fails with the message.
  const esbuild = require('esbuild');
  const dir = projectWithClient();
  fs.writeFileSync(path.join(dir, 'main.js'), `import '${kGeneratedImport}';\n`);
  const failure = await esbuild.build({
    absWorkingDir: dir, entryPoints: ['main.js'], bundle: true, write: false, outdir: 'out',
    conditions: ['production'], logLevel: 'silent',
  }).then(() => null, (e) => e);
  assert.ok(failure, 'the build must fail');
  assert.match(failure.errors[0].text, /add @quarnjs\/plugin to your bundler config/);
  assert.match(failure.errors[0].location.file, /generated-css\/no-plugin\.css$/);
});
