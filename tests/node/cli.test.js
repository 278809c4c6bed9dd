'use strict';
// The quarn command over a copy of the example project.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { spawnSync } = require('node:child_process');
const { transformCode } = require('../..');
const { scratchDir } = require('./helpers.js');

const root = path.resolve(__dirname, '..', '..');
const bin = path.join(root, 'bin', 'quarn.js');

function copyExample() {
  const dir = scratchDir();
  // The example's sources and theme, without the app's entry module (the command's figures
  // below count the components).
  const example = path.join(root, 'examples', 'shop');
  fs.cpSync(path.join(example, 'src'), path.join(dir, 'src'), { recursive: true, filter: (p) => !p.endsWith('main.tsx') });
  fs.copyFileSync(path.join(example, 'theme.json'), path.join(dir, 'theme.json'));
  return dir;
}

function quarn(cwd, ...args) {
  const r = spawnSync(process.execPath, [bin, ...args], { cwd, encoding: 'utf8' });
  return { status: r.status, stdout: r.stdout, stderr: r.stderr };
}

function listFiles(dir) {
  const out = [];
  const walk = (d) => {
    for (const e of fs.readdirSync(d, { withFileTypes: true })) {
      const p = path.join(d, e.name);
      if (e.isDirectory()) walk(p);
      else out.push(path.relative(dir, p));
    }
  };
  walk(dir);
  return out.sort();
}

const ARGS = ['src', '--out-dir', 'out', '--css-out-dir', 'styles', '--theme', 'theme.json', '--use-theme'];

test('transforms the example: outputs, maps and CSS files', () => {
  const dir = copyExample();
  const r = quarn(dir, ...ARGS);
  assert.equal(r.status, 0, r.stderr + r.stdout);
  assert.match(r.stdout, /5 files seen, 4 transformed, 1 copied/);

  const outputs = listFiles(path.join(dir, 'out'));
  assert.deepEqual(outputs, ['App.tsx', 'App.tsx.map', 'components/Button.tsx', 'components/Button.tsx.map',
    'components/Card.jsx', 'components/Card.jsx.map', 'components/Header.tsx', 'components/Header.tsx.map',
    'lib/format.ts']);
  assert.equal(fs.readFileSync(path.join(dir, 'out/lib/format.ts'), 'utf8'),
    fs.readFileSync(path.join(dir, 'src/lib/format.ts'), 'utf8'));

  const theme = JSON.parse(fs.readFileSync(path.join(dir, 'theme.json'), 'utf8'));
  for (const file of ['App.tsx', 'components/Button.tsx', 'components/Card.jsx', 'components/Header.tsx']) {
    const out = fs.readFileSync(path.join(dir, 'out', file), 'utf8');
    assert.ok(out.endsWith(`\n//# sourceMappingURL=${path.basename(file)}.map\n`), file);
    const map = JSON.parse(fs.readFileSync(path.join(dir, 'out', `${file}.map`), 'utf8'));
    assert.equal(map.version, 3);
    assert.equal(path.resolve(path.dirname(path.join(dir, 'out', file)), map.sources[0]), path.join(dir, 'src', file));

    // The CSS file holds what transformCode returns for the same file.
    const source = fs.readFileSync(path.join(dir, 'src', file), 'utf8');
    const scratch = scratchDir();
    const direct = transformCode(source, path.join('src', file), { cssOutDir: scratch, useTheme: true, theme });
    assert.equal(fs.readFileSync(path.join(dir, 'styles', direct.generatedCssName), 'utf8'), direct.css, file);
    assert.ok(!direct.css.includes('$'), `${file}: theme tokens resolved`);
  }
});

test('parallel and serial runs write byte-identical outputs', () => {
  const dir = copyExample();
  assert.equal(quarn(dir, ...ARGS, '--jobs', '4', '--out-dir', 'out4', '--css-out-dir', 'css4').status, 0);
  assert.equal(quarn(dir, ...ARGS, '--jobs', '1', '--out-dir', 'out1', '--css-out-dir', 'css1').status, 0);
  for (const [a, b] of [['out4', 'out1'], ['css4', 'css1']]) {
    const files = listFiles(path.join(dir, a));
    assert.deepEqual(files, listFiles(path.join(dir, b)));
    for (const f of files) {
      assert.ok(fs.readFileSync(path.join(dir, a, f)).equals(fs.readFileSync(path.join(dir, b, f))), f);
    }
  }
});

test('bad input: clear one-line messages and exit code 2; logged errors: exit code 1', () => {
  const dir = copyExample();
  fs.writeFileSync(path.join(dir, 'bad.json'), '{ not json');
  const cases = [
    [['missing-dir', '--out-dir', 'o', '--css-out-dir', 'c'], /cannot read missing-dir/],
    [['src', '--css-out-dir', 'c'], /--out-dir is required/],
    [['src', '--out-dir', 'o', '--css-out-dir', 'c', '--theme', 'nope.json'], /cannot read theme file nope\.json/],
    [['src', '--out-dir', 'o', '--css-out-dir', 'c', '--theme', 'bad.json'], /not valid JSON/],
    [['src', '--out-dir', 'o', '--css-out-dir', 'c', '--jobs', 'x'], /--jobs/],
    [['--bogus'], /unknown option --bogus/],
  ];
  for (const [args, message] of cases) {
    const r = quarn(dir, ...args);
    assert.equal(r.status, 2, args.join(' '));
    assert.match(r.stderr, message);
    assert.equal(r.stderr.trim().split('\n').length, 1, r.stderr);
  }

  fs.mkdirSync(path.join(dir, 'broken'));
  fs.writeFileSync(path.join(dir, 'broken', 'Bad.jsx'), 'function Bad() {}\nBad.quarn = ".a { color: red; } }";\n');
  const r = quarn(dir, 'broken', '--out-dir', 'o', '--css-out-dir', 'c');
  assert.equal(r.status, 1, r.stdout + r.stderr);
  assert.match(r.stderr, /Failed to parse CSS in function starting at 0/);

  assert.equal(quarn(dir, '--help').status, 0);
});

test('the browser targets come from the project\'s browserslist config, BROWSERSLIST(_ENV) or --targets', () => {
  const dir = copyExample();
  fs.writeFileSync(path.join(dir, 'src', 'Modern.jsx'),
    'export function Modern() { return <p className="m" />; }\nModern.quarn = ".m { color: oklch(62% 0.19 255) }";\n');
  fs.writeFileSync(path.join(dir, '.browserslistrc'), '# the app\nsafari 13\n\n[legacy]\nie 11\n');
  const css = (styles) => {
    const file = fs.readdirSync(path.join(dir, styles)).map((f) => fs.readFileSync(path.join(dir, styles, f), 'utf8'))
      .find((text) => text.includes('_m'));
    return file;
  };
  const run = (styles, extra = [], env = {}) => {
    const r = spawnSync(process.execPath, [bin, ...ARGS.map((a) => (a === 'styles' ? styles : a)), ...extra],
      { cwd: dir, encoding: 'utf8', env: { ...process.env, BROWSERSLIST: '', BROWSERSLIST_ENV: '', NODE_ENV: '', ...env } });
    assert.equal(r.status, 0, r.stderr + r.stdout);
    const lines = r.stdout.split('\n').filter((l) => l.startsWith('targets: '));
    assert.equal(lines.length, 1, r.stdout);
    return lines[0];
  };
  const rc = path.join(dir, '.browserslistrc');
  assert.equal(run('s-config'), `targets: safari 13 (${rc}): safari 13`);
  assert.match(css('s-config'), /color: color\(display-p3 [^;]*;\n\s*color: lab\(/);
  assert.equal(run('s-flag', ['--targets', 'last 2 chrome versions']).replace(/\d+$/, 'N'),
    'targets: last 2 chrome versions (--targets): chrome N');
  assert.match(css('s-flag'), /color: oklch\(62% 0\.19 255\)/);
  assert.equal(run('s-env', [], { BROWSERSLIST_ENV: 'legacy' }), `targets: ie 11 (${rc}): ie 11`);
  assert.equal(run('s-var', [], { BROWSERSLIST: 'firefox 70' }), 'targets: firefox 70 (BROWSERSLIST): firefox 70');
  fs.rmSync(rc);
  assert.equal(run('s-none'), 'targets: defaults (default): ' +
    run('s-defaults', ['--targets', 'defaults']).replace('targets: defaults (--targets): ', ''));
  assert.equal(css('s-none'), css('s-defaults'));
});
