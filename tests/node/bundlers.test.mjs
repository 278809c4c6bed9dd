// The plugin in webpack, Rspack and Rollup builds of a small project: the generated CSS reaches
// each bundler's own CSS handling, and class names are rewritten in the bundle.
import test from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { createRequire } from 'node:module';
import { root, installProject, linkedProject } from './browser_helpers.mjs';

const fixtures = path.join(root, 'tests', 'node', 'fixtures', 'bundlers');

function project() {
  return linkedProject({
    'main.js': "import { Button } from './Button.js';\ndocument.body.append(Button());\n",
    'Button.js': `import { cn } from '@quarnjs/client';
export function Button() {
  const b = document.createElement('button');
  b.className = cn('button', 'primary');
  return b;
}
Button.quarn = \`.button { padding: $space.2; } .primary { color: $colors.primary; }\`;
`,
    'theme.json': JSON.stringify({ prefix: 'ds', tokens: { colors: { primary: '#c1272d' }, space: { 2: '8px' } } }),
  });
}

// A generated name may begin with a hyphen and a digit, which CSS writes escaped (`-\35 x`).
const unescapeCss = (s) => s.replace(/\\([0-9a-fA-F]{1,6}) ?|\\(.)/g,
  (_, hex, ch) => (hex ? String.fromCodePoint(parseInt(hex, 16)) : ch));

function checkOutput(js, css) {
  const written = /\.((?:\\[0-9a-fA-F]{1,6} ?|\\[^0-9a-fA-F\n]|[\w-])+_button)\b/.exec(css);
  assert.ok(written, `no generated .button rule in ${css}`);
  const names = /^(_?[\w-]{6}_button)$/.exec(unescapeCss(written[1]));
  assert.ok(names, `not a generated name: ${written[1]}`);
  assert.match(css, /--ds-colors-primary:\s*#c1272d/);
  assert.match(css, /color:\s*var\(--ds-colors-primary\)/);
  assert.ok(js.includes(names[1]), 'the bundle uses the generated class name');
  assert.doesNotMatch(js, /Button\.quarn/);
}

const fixtureRequire = createRequire(path.join(fixtures, 'package.json'));

test('webpack and Rspack: the CSS goes through their CSS modules type; the build reports the summary', async (t) => {
  installProject(fixtures);
  for (const name of ['webpack', 'rspack']) {
    await t.test(name, async () => {
      const dir = project();
      const bundler = name === 'webpack' ? fixtureRequire('webpack') : fixtureRequire('@rspack/core').rspack;
      // As a CommonJS webpack.config.js takes it.
      const quarn = createRequire(import.meta.url)(`@quarnjs/plugin/${name}`);
      const config = {
        mode: 'production', context: dir, entry: './main.js', devtool: 'source-map',
        output: { path: path.join(dir, 'dist'), filename: 'app.js', cssFilename: 'app.css' },
        plugins: [quarn({ theme: 'theme.json', quiet: true })],
        optimization: { minimize: false },
        ...(name === 'webpack' ? { experiments: { css: true } } : {}),
        module: name === 'rspack' ? { rules: [{ test: /\.css$/, type: 'css/auto' }] } : undefined,
      };
      const stats = await new Promise((resolve, reject) => bundler(config, (err, s) => (err ? reject(err) : resolve(s))));
      assert.ok(!stats.hasErrors(), stats.toString('errors-only'));
      checkOutput(fs.readFileSync(path.join(dir, 'dist', 'app.js'), 'utf8'), fs.readFileSync(path.join(dir, 'dist', 'app.css'), 'utf8'));
    });
  }
});

test('Rollup: the CSS arrives as modules for the CSS plugin of the build', async () => {
  installProject(fixtures);
  const { rollup } = fixtureRequire('rollup');
  const { default: quarn } = await import('@quarnjs/plugin/rollup');
  const dir = project();
  const css = [];
  // Rollup has no CSS handling of its own: a minimal collector stands for the user's CSS plugin.
  const collect = { name: 'collect-css', transform(code, id) { if (!id.includes('.css')) return null; css.push(code); return 'export {}'; } };
  const resolveClient = { name: 'client', resolveId(s) { return s === '@quarnjs/client' ? path.join(root, 'packages', 'client', 'index.mjs') : null; } };
  const bundle = await rollup({ input: path.join(dir, 'main.js'), plugins: [quarn({ theme: path.join(dir, 'theme.json'), quiet: true }), resolveClient, collect] });
  const { output } = await bundle.generate({ format: 'es' });
  await bundle.close();
  checkOutput(output[0].code, css.join('\n'));
});

test('webpack watch: one rebuild per edit, also when the edit changes the CSS, and theme edits reach the CSS', async () => {
  installProject(fixtures);
  const webpack = fixtureRequire('webpack');
  const { default: quarn } = await import('@quarnjs/plugin/webpack');
  const dir = project();
  // Files written just before a watch starts count as changed under it (its clock tolerance):
  // the project's files are dated earlier, as a checkout's would be.
  const past = new Date(Date.now() - 60000);
  const backdate = (p) => {
    const st = fs.lstatSync(p);
    if (st.isDirectory()) for (const f of fs.readdirSync(p)) backdate(path.join(p, f));
    fs.lutimesSync(p, past, past);
  };
  backdate(dir);
  const compiler = webpack({
    mode: 'development', context: dir, entry: './main.js', devtool: false,
    output: { path: path.join(dir, 'dist'), filename: 'app.js', cssFilename: 'app.css' },
    plugins: [quarn({ theme: 'theme.json', quiet: true })],
    experiments: { css: true },
    watchOptions: { aggregateTimeout: 50 },
  });
  const builds = [];
  const errors = [];
  const watching = compiler.watch({}, (err, stats) => {
    if (err || stats.hasErrors()) errors.push(String(err ?? stats.toString('errors-only')));
    builds.push(fs.readFileSync(path.join(dir, 'dist', 'app.css'), 'utf8'));
  });
  // Waits for the builds that are due, then for a quiet spell: builds that come after it
  // would be rebuilds nobody asked for.
  const settle = async (n) => {
    for (let i = 0; i < 1000 && builds.length < n; i++) await new Promise((r) => setTimeout(r, 20));
    let seen = -1;
    while (seen !== builds.length) {
      seen = builds.length;
      await new Promise((r) => setTimeout(r, 1500));
    }
  };
  try {
    // A watch may build twice at its start on a busy machine (its clock tolerance for files
    // just written); what counts is what each edit costs after that.
    await settle(1);
    const start = builds.length;
    const button = path.join(dir, 'Button.js');
    fs.writeFileSync(button, fs.readFileSync(button, 'utf8').replace('padding: $space.2;', 'padding: 3px;'));
    await settle(start + 1);
    assert.equal(builds.length, start + 1, 'one rebuild for one edit');
    assert.match(builds.at(-1), /padding: 3px/);
    fs.writeFileSync(path.join(dir, 'theme.json'), JSON.stringify({ prefix: 'ds', tokens: { colors: { primary: '#00f' }, space: { 2: '8px' } } }));
    await settle(start + 2);
    assert.equal(builds.length, start + 2, 'one rebuild for the theme edit');
    assert.match(builds.at(-1), /--ds-colors-primary: #00f/);
    assert.deepEqual(errors, []);
  } finally {
    await new Promise((r) => watching.close(r));
  }
});
