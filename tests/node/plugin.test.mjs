// The bundler plugin on small projects: what a build reports and where, what it leaves alone,
// the theme's tokens, and watch mode.
import test from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { pathToFileURL } from 'node:url';
import * as esbuild from 'esbuild';
import quarnEsbuild from '@quarnjs/plugin/esbuild';
import { example, installProject, linkedProject } from './browser_helpers.mjs';


async function bundle(dir, options = {}, entry = 'main.js') {
  const lines = [];
  const log = console.log;
  console.log = (...a) => lines.push(a.join(' '));
  try {
    const r = await esbuild.build({
      absWorkingDir: dir, entryPoints: [entry], bundle: true, write: false, outdir: 'out', logLevel: 'silent',
      jsx: 'automatic', external: ['react', 'react/jsx-runtime'], format: 'esm',
      plugins: [quarnEsbuild({ quiet: false, ...options })],
    });
    const text = (ext) => r.outputFiles.filter((f) => f.path.endsWith(ext)).map((f) => f.text).join('');
    return { ok: true, js: text('.js'), css: text('.css'), warnings: r.warnings.map((w) => w.text), errors: [], printed: lines };
  } catch (e) {
    if (!e.errors) throw e;
    return { ok: false, js: '', css: '', warnings: e.warnings.map((w) => w.text), errors: e.errors.map((w) => w.text), printed: lines };
  } finally {
    console.log = log;
  }
}

const good = (name, css = `.${name.toLowerCase()} { color: red; }`) => `import { cn } from '@quarnjs/client';
export function ${name}() { return cn('${name.toLowerCase()}'); }
${name}.quarn = \`${css}\`;
`;

test('a CSS error fails the build, named with its file and the line of its component; failOnError: false makes it a warning', async () => {
  const dir = linkedProject({
    'main.js': "import { Good } from './Good.js';\nimport { Bad } from './Bad.js';\nconsole.log(Good(), Bad());\n",
    'Good.js': good('Good'),
    'Bad.js': `// one line before\n${good('Bad', '.bad { color: red; }}')}`,
  });
  const failed = await bundle(dir);
  assert.equal(failed.ok, false);
  assert.equal(failed.errors.length, 1, failed.errors.join('\n'));
  assert.match(failed.errors[0], /^\[quarn\] Bad\.js:3:8: Failed to parse CSS in function starting at \d+/);
  const passed = await bundle(dir, { failOnError: false });
  assert.equal(passed.ok, true);
  assert.equal(passed.warnings.length, 1);
  assert.match(passed.warnings[0], /^\[quarn\] Bad\.js:3:8: Failed to parse CSS/);
  // The good file is styled whatever happened to the other.
  assert.match(passed.css, /_good \{\s*color: red;/);
  assert.match(passed.printed.join('\n'), /\[quarn\] 1 file transformed, \d+ bytes of CSS; 1 error, 0 warnings/);
});

test('warnings never fail a build and name their file; a token the theme lacks is one of them', async () => {
  const dir = linkedProject({
    'main.js': "import { A } from './A.js';\nimport { B } from './B.js';\nconsole.log(A(), B());\n",
    'A.js': good('A', '.a { color: $colors.primary; margin: $colors..x; }'),
    'B.js': good('B', '.b { color: $colors.secondary; }'),
    'theme.json': JSON.stringify({ prefix: 'ds', tokens: { colors: { primary: '#c1272d' } } }),
  });
  const r = await bundle(dir, { theme: 'theme.json' });
  assert.equal(r.ok, true, r.errors.join('\n'));
  assert.deepEqual(r.warnings.map((w) => w.replace(/'.*'/, "'…'").split('.')[0]), [
    "[quarn] A",
    '[quarn] B',
  ]);
  assert.match(r.warnings[0], /^\[quarn\] A\.js: Warning: Invalid theme token format '\$?colors\.\.x'/);
  assert.match(r.warnings[1], /^\[quarn\] B\.js: the theme token --ds-colors-secondary has no value in the theme \(theme\.json\)/);
  // The tokens are emitted once, before the components' CSS.
  assert.equal(r.css.match(/--ds-colors-primary: #c1272d/g).length, 1);
  assert.ok(r.css.indexOf('--ds-colors-primary: #c1272d') < r.css.indexOf('_a {'));
  assert.match(r.css, /color: var\(--ds-colors-primary\)/);
});

test('entries of a file that yields no result are its own, not the next file\'s', async () => {
  const dir = linkedProject({
    'main.js': "import { Bad } from './Bad.js';\nimport { Good } from './Good.js';\nconsole.log(Bad(), Good());\n",
    'Bad.js': good('Bad', ':::'),
    'Good.js': good('Good'),
  });
  const r = await bundle(dir, { failOnError: false });
  assert.equal(r.warnings.length, 1);
  assert.match(r.warnings[0], /^\[quarn\] Bad\.js:2:8: Failed to parse CSS/);
});

test('include, exclude and node_modules: files left alone keep their code', async () => {
  const dir = linkedProject({
    'main.js': "import { A } from './A.js';\nimport { B } from './skip/B.js';\nimport { C } from 'lib-c';\nconsole.log(A(), B(), C());\n",
    'A.js': good('A'),
    'skip/B.js': good('B'),
    'node_modules/lib-c/index.js': good('C'),
    'node_modules/lib-c/package.json': '{"name":"lib-c","main":"index.js"}',
  });
  const r = await bundle(dir, { exclude: [/[\\/]node_modules[\\/]/, /skip/] });
  assert.match(r.css, /_a \{/);
  assert.doesNotMatch(r.css, /_b \{|_c \{/);
  assert.match(r.js, /B\.quarn = `\.b \{ color: red; \}`/);
  assert.match(r.js, /C\.quarn = `\.c \{ color: red; \}`/);
  const only = await bundle(dir, { include: /skip/ });
  assert.match(only.css, /_b \{/);
  assert.doesNotMatch(only.css, /_a \{/);
});

test('cssOutDir is created, by default under the bundler\'s cache', async () => {
  const dir = linkedProject({ 'main.js': "import { A } from './A.js';\nA();\n", 'A.js': good('A') });
  await bundle(dir);
  assert.ok(fs.readdirSync(path.join(dir, 'node_modules', '.cache', 'quarn')).some((f) => f.endsWith('.css')));
  await bundle(dir, { cssOutDir: 'deep/er/styles' });
  assert.ok(fs.readdirSync(path.join(dir, 'deep', 'er', 'styles')).some((f) => f.endsWith('.css')));
});

test('vite build --watch settles after one rebuild per edit, also with cssOutDir inside dist', async () => {
  installProject(example);
  const { build } = await import(pathToFileURL(path.join(example, 'node_modules', 'vite', 'dist', 'node', 'index.js')).href);
  const { default: quarnVite } = await import('@quarnjs/plugin/vite');
  const dir = linkedProject({
    'index.html': '<!doctype html><script type="module" src="/main.js"></script>',
    'main.js': "import { A } from './A.js';\ndocument.body.className = A();\n",
    'A.js': good('A'),
  });
  const builds = [];
  const changes = [];
  const count = {
    name: 'count',
    closeBundle() { builds.push(Date.now()); },
    watchChange(id, change) { changes.push(`${path.relative(dir, id)} ${change.event}`); },
  };
  const watcher = await build({
    root: dir, configFile: false, logLevel: 'silent',
    plugins: [quarnVite({ cssOutDir: 'dist/quarn', quiet: true }), count],
    build: { watch: {}, outDir: 'dist', emptyOutDir: true },
  });
  const failures = [];
  watcher.on('event', (e) => { if (e.code === 'ERROR') failures.push(e.error.message); });
  const settle = async (n) => {
    for (let i = 0; i < 300 && builds.length < n; i++) await new Promise((r) => setTimeout(r, 20));
    await new Promise((r) => setTimeout(r, 1500));
  };
  try {
    await settle(1);
    assert.equal(builds.length, 1);
    fs.writeFileSync(path.join(dir, 'A.js'), good('A', '.a { color: blue; }'));
    await settle(2);
    // Only the edited file may start a rebuild: nothing the plugin writes (the CSS files in
    // dist) does. A loaded machine can see one edit as two changes (the write truncates the
    // file first), and each may have its rebuild.
    assert.deepEqual([...new Set(changes.map((c) => c.split(' ')[0]))], ['A.js'], changes.join(', '));
    const edits = Math.max(1, changes.length);
    assert.ok(builds.length >= 2 && builds.length <= 1 + edits, `one rebuild per change: ${builds.length - 1} rebuilds for ${changes.join(', ')}`);
    assert.deepEqual(failures, []);
    const css = /href="\/([^"]+\.css)"/.exec(fs.readFileSync(path.join(dir, 'dist', 'index.html'), 'utf8'))[1];
    assert.match(fs.readFileSync(path.join(dir, 'dist', css), 'utf8'), /color:(blue|#00f)/);
  } finally {
    await watcher.close();
  }
});

test('browser targets: the project\'s .browserslistrc, BROWSERSLIST, and the targets option over both', async () => {
  const dir = linkedProject({
    'main.js': "import { A } from './A.js';\nconsole.log(A());\n",
    'A.js': good('A', '.a { inset: 0; margin-inline: 1rem; }'),
    '.browserslistrc': 'safari 13\n',
  });
  const old = await bundle(dir);
  assert.match(old.css, /top: 0/);
  assert.doesNotMatch(old.css, /inset: 0/);
  assert.match(old.printed.join('\n'), /targets: safari 13/);
  const latest = await bundle(dir, { targets: 'last 2 chrome versions' });
  assert.match(latest.css, /inset: 0/);
  process.env.BROWSERSLIST = 'last 2 chrome versions';
  try {
    assert.match((await bundle(dir)).css, /inset: 0/);
  } finally {
    delete process.env.BROWSERSLIST;
  }
});

test('a module whose name has no usable extension is reported as its own, before the next file', async () => {
  const dir = linkedProject({
    'main.js': "import './src/.js';\nimport { A } from './A.js';\nconsole.log(A());\n",
    'src/.js': 'export {};\n',
    'A.js': good('A'),
  });
  const r = await bundle(dir, { failOnError: false });
  assert.deepEqual(r.warnings.map((w) => w.split(': ').slice(0, 2).join(': ')), ['[quarn] src/.js: Failed to determine source type from file path']);
});
