'use strict';
// The whole road of one call: gate, compile order, callback, placeholders, the
// generated CSS file and its import, source map and logs.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { transformCode } = require('../..');
const { namePrefix, cssFileName, scratchDir } = require('./helpers.js');

const outDir = scratchDir();
const opts = { cssOutDir: outDir };
const drain = () => transformCode('function F() {}\nF.quarn = "";', 'drain.js', opts);

const BUTTON = `function Button() {
  return <button className="root other">Go</button>;
}
Button.quarn = \`.root { color: red; }\`;
`;

test('a component with a style property gives code, CSS, map and file', () => {
  drain();
  const result = transformCode(BUTTON, 'src/Button.jsx', opts);
  assert.ok(result);
  assert.deepEqual(Object.keys(result), ['code', 'sourcemap', 'css', 'logs', 'generatedCssName']);
  const h = namePrefix('src/Button.jsx:0');
  assert.equal(result.generatedCssName, cssFileName('src/Button.jsx'));
  assert.match(result.css, new RegExp(`^\\.${h}_root \\{\\n\\s+color: red;\\n\\}\\n$`));
  assert.equal(fs.readFileSync(path.join(outDir, result.generatedCssName), 'utf8'), result.css);
  const lines = result.code.split('\n');
  assert.equal(lines[0], `import "@quarnjs/client/generated-css/${result.generatedCssName}";`);
  assert.ok(result.code.includes(`className="${h}_root other"`), result.code);
  assert.ok(!result.code.includes('Button.quarn'), 'the style assignment is gone');
  assert.deepEqual(result.logs, []);
  const map = JSON.parse(result.sourcemap);
  assert.equal(map.version, 3);
  assert.deepEqual(map.sources, ['src/Button.jsx']);
  assert.deepEqual(map.sourcesContent, [BUTTON]);
});

test('the source map is ASCII and gives back a source beyond ASCII exactly', () => {
  drain();
  const texts = [
    ['Latin and Arabic', 'caf\u00e9 \u0645\u0631\u062d\u0628\u0627'],
    ['CJK', '\u4e2d\u6587'],
    ['astral characters', '\u{1F600}\u{10FFFF}'],
    ['line and paragraph separators', 'a\u2028b\u2029c'],
    ['quote, backslash and control beside others', '"\u00e9\\\u0001\u{1F600}\t\u0639'],
  ];
  const line = (text, k) => `const \u00e9tiquette${k} = ${JSON.stringify(text)}; // ${text.replace(/[\u2028\u2029]/g, ' ')}\n`;
  const component = 'function Label() {\n  return \u00e9tiquette0;\n}\nLabel.quarn = ".a { color: red; }";\n';
  // Small maps are copied into the host string, large ones handed over without a copy.
  for (const repeat of [1, 4000]) {
    for (const [what, text] of texts) {
      const source = Array.from({ length: repeat }, (_, k) => line(text, k)).join('') + component;
      const file = 'src/\u00e9t\u{1F600}.js';
      const result = transformCode(source, file, opts);
      assert.ok(result, what);
      assert.match(result.sourcemap, /^[\x00-\x7f]*$/, what);
      const map = JSON.parse(result.sourcemap);
      assert.equal(map.sourcesContent[0], source, `${what} x${repeat}`);
      assert.deepEqual(map.sources, [file], what);
    }
  }
  // A lone surrogate reaches the transform as U+FFFD, in the code and the map alike.
  const lone = line('a\ud800b', 0) + component;
  const result = transformCode(lone, 'lone.js', opts);
  assert.equal(JSON.parse(result.sourcemap).sourcesContent[0], lone.replace('\ud800', '\ufffd'));
  assert.ok(result.code.includes('a\ufffdb'), result.code);
});

test('early errors and bad regular expression patterns do not stop the transform', () => {
  drain();
  for (const extra of ['const bad = /\\u{110000}/u;', 'let twice; let twice;']) {
    const result = transformCode(extra + '\n' + BUTTON, 'src/Button.jsx', opts);
    assert.ok(result, extra);
    assert.ok(result.code.includes(extra.split(' ')[0]), result.code);
  }
});

test('files without styles, or not handled, give null and write nothing', () => {
  const dir = scratchDir();
  const cases = [
    ['const a = 1;', 'a.ts'],
    ['export function App() { return <div className="x" />; }', 'App.tsx'],
    [BUTTON, 'Button.js'],  // JSX in a .js file does not parse
    [BUTTON, 'Button.mjs'],
    ['', 'a.mjs'],
  ];
  for (const [code, file] of cases) assert.equal(transformCode(code, file, { cssOutDir: dir }), null, file);
  assert.deepEqual(fs.readdirSync(dir), []);
});

test('style names spelled with escapes are still found (the unparsed fast path must not skip them)', () => {
  drain();
  const style = (from) => `import { Style } from ${from};\nexport function A() { return <div><Style>{\`.a { color: red; }\`}</Style></div>; }\n`;
  const cases = [
    'function A() {}\nA.q\\u0075arn = ".a { color: red; }";',
    'function A() {}\nA.global\\u0051uarn = ".a { color: red; }";',
    style("'\\x40q\\x75arnjs/client'"),
    style("'@q\\u{75}arnjs/client'"),
    style("'@qu\\arnjs/client'"),
    style("'@qu\\\narnjs/client'"),
  ];
  for (const code of cases) {
    const result = transformCode(code, 'src/A.tsx', opts);
    assert.ok(result, code);
    assert.match(result.css, /color: red/, code);
  }
});

test('a path without a usable file name logs, and the next result carries the entry', () => {
  drain();
  assert.equal(transformCode(BUTTON, 'src/.js', opts), null);
  const result = drain();
  assert.deepEqual(result.logs, [{ message: 'Failed to determine source type from file path: src/.js', level: 'error' }]);
  assert.deepEqual(drain().logs, []);
});

test('two components: scoped then global CSS per component, in table order', () => {
  const source = `function A() { return null; }
A.quarn = '.a { color: red; }';
A.globalQuarn = 'body { margin: 0; }';
const B = () => null;
B.quarn = '.b { color: blue; }';
`;
  const seen = [];
  const result = transformCode(source, 'two.js', opts, (css) => { seen.push(css); return css; });
  assert.deepEqual(seen, ['.a { color: red; }', 'body { margin: 0; }', '.b { color: blue; }']);
  assert.ok(result.css.startsWith(`.${namePrefix('two.js:0')}_a {`), result.css);
  assert.ok(result.css.includes('body {'));
  assert.ok(result.css.includes(`.${namePrefix('two.js:1')}_b {`), result.css);
  assert.ok(result.css.indexOf('body') < result.css.indexOf('_b {'));
});

test('the CSS callback: its string replaces the text; any failure keeps the text', () => {
  const source = "function A() {}\nA.quarn = '.a { color: red; }';";
  const upper = transformCode(source, 'cb.js', opts, (css) => css.toUpperCase());
  assert.ok(upper.css.includes('_A {') && upper.css.includes('COLOR: RED'), upper.css);
  for (const callback of [() => 42, () => { throw new Error('boom'); }, 'not a function', () => undefined]) {
    const result = transformCode(source, 'cb.js', opts, callback);
    assert.ok(result.css.includes(`${namePrefix('cb.js:0')}_a`), result.css);
  }
  let self = 'unset';
  transformCode(source, 'cb.js', opts, function cb() { self = this; return arguments.length; });
  assert.equal(self, undefined);
});

test('a failed compile is logged in the escaped form; the other text still compiles', () => {
  drain();
  const source = "function A() {}\nA.quarn = '.a {\\n color: red;; } }';\nA.globalQuarn = 'body { margin: 0 }';";
  const result = transformCode(source, 'bad.js', opts);
  assert.ok(result, 'the global CSS compiled');
  assert.equal(result.logs.length, 1);
  const { message, level } = result.logs[0];
  assert.equal(level, 'error');
  const lines = message.split('\n');
  assert.equal(lines.length, 5, message);
  assert.equal(lines[0], 'Failed to parse CSS in function starting at 0: Some(');
  assert.match(lines[1], /^ {4}"Failed to parse CSS: .* at bad\.js:0:\d+:\d+",$/);
  assert.equal(lines[2], '). CSS: Some(');
  assert.equal(lines[3], '    ".a {\\n color: red;; } }",');
  assert.equal(lines[4], ')');
});

test('nothing compiled: null, and the entry waits for the next result', () => {
  drain();
  assert.equal(transformCode("function A() {}\nA.quarn = '.a { color: red; } }';", 'only-bad.js', opts), null);
  const logs = drain().logs;
  assert.equal(logs.length, 1);
  assert.ok(logs[0].message.startsWith('Failed to parse CSS in function starting at 0: Some(\n'));
});

test('placeholders disappear at the top level only', () => {
  const source = `function A() {}
A.quarn = '.a {}';
"__quarn_replacement__";
function B() { A.globalQuarn = 'p {}'; }
`;
  const result = transformCode(source, 'ph.js', opts);
  assert.equal(result.code.match(/__quarn_replacement__/g).length, 1, result.code);
  assert.match(result.code, /function B\(\) \{\n\t\("__quarn_replacement__"\);\n\}/);
});

test('a placeholder first in a function body is never read as a directive', () => {
  const source = 'function P() {}\nP.quarn = ".a {}";\nfunction f() { P.quarn = `.b{}`; "use strict"; return this; }\n' +
    'const g = () => { P.globalQuarn = "p {}"; };\n';
  const result = transformCode(source, 'prologue.js', opts);
  assert.match(result.code, /function f\(\) \{\n\t\("__quarn_replacement__"\);\n\t"use strict";\n\treturn this;\n\}/, result.code);
  assert.match(result.code, /const g = \(\) => \{\n\t\("__quarn_replacement__"\);\n\};/, result.code);
  const code = result.code.replace(/^import .*\n/, '');
  const f = Function(`${code}; return f;`)();
  assert.equal(f.call(42) instanceof Number, true, 'f stays sloppy: `this` is boxed');
});

test('the import comes after a hashbang and the directive prologue', () => {
  const source = "#!/usr/bin/env node\n'use client';\nimport React from 'react';\nfunction A() {}\nA.quarn = '.a {}';\n";
  const result = transformCode(source, 'hb.js', opts);
  const lines = result.code.split('\n');
  assert.equal(lines[0], '#!/usr/bin/env node');
  assert.match(lines[1], /^["']use client["'];$/);
  assert.equal(lines[2], `import "@quarnjs/client/generated-css/${result.generatedCssName}";`);
  assert.equal(lines[3], 'import React from "react";');
});

test('generated file: missing directory, truncation, timestamp', () => {
  drain();
  const source = "function A() {}\nA.quarn = '.a { color: red; }';";
  const missing = path.join(outDir, 'missing', 'dir');
  const result = transformCode(source, 'x.js', { cssOutDir: missing });
  assert.ok(result.code.startsWith(`import "@quarnjs/client/generated-css/${cssFileName('x.js')}";`));
  assert.equal(result.logs.length, 1);
  assert.equal(result.logs[0].level, 'error');
  assert.ok(result.logs[0].message.startsWith(`Failed to create file in css_out_dir: ${missing}, reason: Os {\n    code: 2,\n    kind: NotFound,\n`),
    result.logs[0].message);

  const dir = scratchDir();
  transformCode("function A() {}\nA.quarn = '.a { color: red; } .b { color: blue; }';", 'same.js', { cssOutDir: dir });
  const second = transformCode(source, 'same.js', { cssOutDir: dir });
  assert.equal(fs.readFileSync(path.join(dir, second.generatedCssName), 'utf8'), second.css);

  const stamped = transformCode(source, 'same.js', { cssOutDir: dir, appendTimestampToCssFile: true });
  const hash = cssFileName('same.js').slice(0, -4);
  assert.match(stamped.generatedCssName, new RegExp(`^${hash}-\\d{13,}\\.css$`));
  assert.ok(fs.existsSync(path.join(dir, stamped.generatedCssName)));
});

test('a failed compile embeds at most 64 KiB of CSS, and the next call keeps its result', () => {
  drain();
  const css = '.a { color: red; } }' + '\x01'.repeat(300000);
  assert.equal(transformCode(`function A() {}\nA.quarn = ${JSON.stringify(css)};`, 'huge.js', opts), null);
  const next = drain();
  assert.ok(next.code, 'the next call has its result');
  assert.equal(next.logs.length, 1);
  const { message } = next.logs[0];
  assert.ok(message.endsWith(`",\n) (${css.length - 65536} more bytes left out)`), message.slice(-80));
  assert.ok(message.length < 65536 * 7, String(message.length));
});

test('generated file: only a regular file or a missing path, never an empty or NUL directory', () => {
  drain();
  const source = "function A() {}\nA.quarn = '.a { color: red; }';";
  const dir = scratchDir();
  const fifo = path.join(dir, cssFileName('fifo.js'));
  require('node:child_process').execFileSync('mkfifo', [fifo]);
  const victim = path.join(dir, 'victim.txt');
  fs.writeFileSync(victim, 'keep');
  const cases = [
    { file: 'fifo.js', cssOutDir: dir, reason: `Error {\n    kind: InvalidInput,\n    message: "${fifo} is a FIFO, not a regular file",\n}` },
    { file: 'empty.js', cssOutDir: '', reason: 'Error {\n    kind: InvalidInput,\n    message: "the directory is empty",\n}' },
    { file: 'nul.js', cssOutDir: `${victim}\0/anything`, reason: 'Error {\n    kind: InvalidInput,\n    message: "the directory contains a NUL byte",\n}' },
  ];
  for (const c of cases) {
    const result = transformCode(source, c.file, { cssOutDir: c.cssOutDir });
    assert.ok(result.code.startsWith(`import "@quarnjs/client/generated-css/${cssFileName(c.file)}";`));
    assert.deepEqual(result.logs, [{ message: `Failed to create file in css_out_dir: ${c.cssOutDir}, reason: ${c.reason}`, level: 'error' }]);
  }
  assert.equal(fs.readFileSync(victim, 'utf8'), 'keep');
  assert.ok(fs.statSync(fifo).isFIFO());
  assert.equal(fs.existsSync('/' + cssFileName('empty.js')), false);
});

test('generated file: the same content again leaves the file and its mtime alone', () => {
  const dir = scratchDir();
  const source = "function A() {}\nA.quarn = '.a { color: red; }';";
  const first = transformCode(source, 'same.js', { cssOutDir: dir });
  const file = path.join(dir, first.generatedCssName);
  const past = new Date('2001-01-01T00:00:00Z');
  fs.utimesSync(file, past, past);
  transformCode(source, 'same.js', { cssOutDir: dir });
  assert.equal(fs.statSync(file).mtimeMs, past.getTime());
  transformCode("function A() {}\nA.quarn = '.a { color: blue; }';", 'same.js', { cssOutDir: dir });
  assert.notEqual(fs.statSync(file).mtimeMs, past.getTime());
  assert.deepEqual(fs.readdirSync(dir), [first.generatedCssName]);
});

test('a parse stopped by nesting says so; a syntax error stays silent', () => {
  const style = 'function A() {}\nA.quarn = ".a { color: red; }";\n';
  const cases = [
    [`${style}const x = ${Array(5000).fill('y').join('+')};`, 'sum.js', true],
    [`const x = ${Array(5000).fill('y').join('+')};\n${style}`, 'sum-first.js', true],
    [`${style}x = ${'['.repeat(3000)}${']'.repeat(3000)};`, 'array.js', true],
    [`${style}let v: ${'A<'.repeat(2000)}B${'>'.repeat(2000)};`, 'types.ts', true],
    [`${style}x = <div className={${'cn('.repeat(2000)}"a"${')'.repeat(2000)}} />;`, 'cn.jsx', true],
    [`${style}x = ${'`${'.repeat(2500)}1${'}`'.repeat(2500)};`, 'template.js', true],
    [`${style}x = (;`, 'syntax.js', false],
  ];
  for (const [source, file, deep] of cases) {
    drain();
    assert.equal(transformCode(source, file, opts), null, file);
    const expected = deep ? [{ message: `Failed to transform ${file}: the program is nested too deeply`, level: 'error' }] : [];
    assert.deepEqual(drain().logs, expected, file);
  }
});

test('the source map lists the path exactly as passed', () => {
  for (const file of ['./src/../A.tsx', '/abs/path/A.tsx', 'A.tsx']) {
    const result = transformCode('export function A() { return <p className="a" />; }\nA.quarn = ".a {}";', file, opts);
    assert.deepEqual(JSON.parse(result.sourcemap).sources, [file]);
  }
});

test('lone surrogates from the host arrive as U+FFFD, in the code and in the CSS', () => {
  const source = 'function A() {}\nA.quarn = ".a { content: \\"\uD800\\"; }";\nconst s = "x\uDC00y";\n';
  const result = transformCode(source, 'sur.js', opts);
  assert.ok(result.code.includes('const s = "x\uFFFDy";'), result.code);
  assert.ok(result.css.includes('\uFFFD'), result.css);
  assert.ok(!result.code.includes('\uD800') && !result.code.includes('\uDC00'));
});

test('a style element counts once for every function body around it, and for a class once', () => {
  drain();
  const style = (name) => `<p><Style>{\`.${name} { color: red; }\`}</Style></p>`;
  // Each expected entry: the component's position among the file's components, then the class.
  const cases = [
    [`function O() { function A() { return ${style('i')}; } return ${style('o')}; }`, ['0:i', '0:o', '1:i']],
    [`class K { a() { return ${style('a')}; } b() { const f = () => ${style('b')}; return ${style('c')}; } }`,
      ['0:a', '0:b', '0:c']],
    [`function O() { class K { m() { return ${style('k')}; } } return ${style('o')}; }`, ['0:k', '0:o', '1:k']],
    // A parameter's default value is not in the body.
    [`function A(x = ${style('p')}) { return ${style('a')}; }`, ['0:a']],
    // The replaced style property still gives its elements to the body around it.
    [`function A() { A.quarn = ${style('r')}; return ${style('a')}; }`, ['0:r', '0:a']],
  ];
  for (const [body, expected] of cases) {
    const code = `import { Style } from "@quarnjs/client";\n${body}\n`;
    const result = transformCode(code, 'src/S.jsx', opts);
    assert.ok(result, code);
    const classes = [...result.css.matchAll(/\.([A-Za-z0-9_-]+?)_([a-z]+) \{/g)].map(([, prefix, name]) => {
      const position = [0, 1, 2, 3].find((i) => namePrefix(`src/S.jsx:${i}`) === prefix);
      return `${position}:${name}`;
    });
    assert.deepEqual(classes, expected, code);
  }
});
