'use strict';
// The `targets` and `prefix` options: absent changes nothing, queries pick what
// is lowered (measured against lightningcss), a query that does not resolve is
// one warning.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { execFileSync } = require('node:child_process');
const { transformCode } = require('../..');
const { scratchDir } = require('./helpers.js');
const corpus = require('../css_conformance/corpus.js');
const settings = require('../css_conformance/settings.js');

const root = path.resolve(__dirname, '..', '..');
const quarnCss = path.join(root, 'build', 'bin', 'quarn-css');

function component(css) {
  return `export function Probe() { return <div className="a" />; }\nProbe.quarn = ${JSON.stringify(css)};\n`;
}

test('without targets the output is that of "defaults", byte for byte, on the CSS corpus', () => {
  const { files } = corpus.collect(root);
  assert.ok(files.length > 500, 'the CSS corpus is installed');
  const cssOutDir = scratchDir();
  let compared = 0;
  for (const f of files) {
    const source = component(f.bytes.toString('utf8'));
    // Log entries wait for the next result, so each call is compared without them.
    const run = (extra) => {
      const r = transformCode(source, 'src/Probe.jsx', { cssOutDir, ...extra });
      return r && { ...r, logs: undefined };
    };
    const plain = run({});
    assert.deepEqual(run({ targets: 'defaults' }), plain, f.rel);
    assert.deepEqual(run({ targets: ['defaults'], prefix: false }), plain, f.rel);
    // The standalone compiler prints "defaults" through its own path: the same text.
    if (plain && plain.css) {
      const file = path.join(root, f.rel);
      let alone;
      try {
        alone = execFileSync(quarnCss, ['--scoped', 'src/Probe.jsx:0', file], { maxBuffer: 1 << 28, stdio: ['ignore', 'pipe', 'ignore'] }).toString();
      } catch {
        alone = null;  // rejected: then the component's CSS is logged, not printed
      }
      if (alone !== null) assert.equal(plain.css, alone, f.rel);
      compared++;
    }
  }
  assert.ok(compared > 500, `${compared} compiled`);
});

// One component with what older browsers lack; each output must be what lightningcss prints for
// the same targets, after both are minified.
const kComponent = `.card {
  color: oklch(62% 0.19 255);
  inset: 0;
  margin-inline: 1rem;
  padding: clamp(1rem, 2.5vw, 2rem);
  & .title { font-size: clamp(1.25rem, 3vw, 2rem); }
}
@media (400px <= width < 900px) {
  .card { margin-inline: 2rem; }
}
`;

test('a component prints differently for "safari 13" and "last 2 chrome versions", each as lightningcss does', () => {
  const cssOutDir = scratchDir();
  const printed = {};
  for (const query of ['safari 13', 'last 2 chrome versions']) {
    const result = transformCode(component(kComponent), 'src/Card.jsx', { cssOutDir, targets: query });
    assert.deepEqual(result.logs, [], query);
    printed[query] = result.css;
    const targets = settings.resolveTargets(query);
    const theirs = settings.compileWithLightning('src/Card.jsx:0', Buffer.from(kComponent), targets, true);
    assert.ok(theirs.ok, theirs.full);
    assert.equal(settings.canonicalWithLightning(result.css, targets).css, settings.canonicalWithLightning(theirs.css, targets).css, query);
  }
  const [old, latest] = [printed['safari 13'], printed['last 2 chrome versions']];
  assert.notEqual(old, latest);
  // What safari 13 lacks is printed in forms it reads; the latest chrome keeps the source's forms.
  for (const modern of ['oklch(', 'inset:', 'margin-inline:', 'clamp(', '<= width <']) {
    assert.ok(latest.includes(modern), `latest keeps ${modern}`);
    assert.ok(!old.includes(modern), `safari 13 lowers ${modern}`);
  }
});

test('a query that does not resolve is one warning, and the CSS is printed without targets', () => {
  const cssOutDir = scratchDir();
  const source = component('.a { color: red }') + 'export function B() {}\nB.quarn = ".b { inset: 0 }";\n';
  for (const [targets, named] of [['chrome 1000', 'chrome 1000'], [['defaults', 'nonsense query'], 'defaults, nonsense query'],
    ['extends my-config', 'extends my-config']]) {
    transformCode('', 'x.mjs', { cssOutDir });  // drains nothing relevant: no result
    const result = transformCode(source, 'src/Bad.jsx', { cssOutDir, targets });
    const warnings = result.logs.filter((l) => l.level === 'warn');
    assert.equal(warnings.length, 1, JSON.stringify(result.logs));
    assert.ok(warnings[0].message.includes('`' + named + '`'), warnings[0].message);
    const again = transformCode(source, 'src/Bad.jsx', { cssOutDir, targets });
    assert.equal(again.logs.filter((l) => l.level === 'warn').length, 1, 'every call that compiles says it again');
    assert.equal(result.css, transformCode(source, 'src/Bad.jsx', { cssOutDir, targets: [] }).css);
  }
  const extended = transformCode(source, 'src/Bad.jsx', { cssOutDir, targets: 'extends my-config' });
  assert.match(extended.logs[0].message, /browserslist\.loadConfig/);
});

test('Node.js and Electron queries add no browser and fail nothing', () => {
  const cssOutDir = scratchDir();
  const source = component(kComponent);
  const alone = transformCode(source, 'src/Card.jsx', { cssOutDir, targets: 'safari 13' });
  const mixed = transformCode(source, 'src/Card.jsx', { cssOutDir, targets: ['safari 13', 'node 20', 'last 2 electron versions'] });
  assert.deepEqual(mixed, alone);
});

test('prefix: true adds and removes vendor prefixes as lightningcss does for the targets', () => {
  const lightningcss = require('lightningcss');
  const css = `.panel {
  user-select: none;
  backdrop-filter: blur(4px);
  hyphens: auto;
  mask-image: url(mask.png);
  -moz-tab-size: 4;
  tab-size: 4;
  & :is(.title, .subtitle) { text-decoration: underline dotted; }
}
.legacy { -webkit-user-select: none; user-select: none; }
`;
  const cssOutDir = scratchDir();
  // Both sides minified with prefixing on, so the minifier keeps what each printed.
  const minify = (code, targets) => lightningcss.transform({ filename: 'm.css', code: Buffer.from(code), minify: true, targets,
    include: lightningcss.Features.Nesting | lightningcss.Features.MediaRangeSyntax }).code.toString();
  for (const query of ['safari 13, chrome 80, firefox 70', 'last 2 chrome versions']) {
    const targets = settings.resolveTargets(query);
    const ours = transformCode(component(css), 'src/Panel.jsx', { cssOutDir, targets: query, prefix: true }).css;
    const theirs = lightningcss.transform({ filename: 'src/Panel.jsx:0', code: Buffer.from(css), targets, minify: false,
      include: lightningcss.Features.Nesting | lightningcss.Features.MediaRangeSyntax,
      cssModules: { ...settings.kModules, pattern: require('./helpers.js').namePrefix('src/Panel.jsx:0') + '_[local]' } }).code.toString();
    assert.equal(minify(ours, targets), minify(theirs, targets), query);
    const plain = transformCode(component(css), 'src/Panel.jsx', { cssOutDir, targets: query }).css;
    if (query.startsWith('safari')) {
      assert.match(ours, /-webkit-user-select: none;\n\s*user-select: none/);
      assert.match(ours, /:-webkit-any\(/);
      assert.doesNotMatch(plain, /-webkit-any|-webkit-backdrop-filter/);
    } else {
      assert.doesNotMatch(ours, /-webkit-user-select/);
    }
  }
});
