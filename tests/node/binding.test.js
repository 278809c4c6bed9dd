'use strict';
// The module as a user loads it: exports, argument conversion and its errors.
const test = require('node:test');
const assert = require('node:assert/strict');
const quarn = require('../..');

const { transformCode } = quarn;
const opts = { cssOutDir: '/tmp' };

test('exports exactly transformCode and LogLevel', () => {
  assert.deepEqual(Object.keys(quarn).sort(), ['LogLevel', 'transformCode']);
  assert.equal(typeof transformCode, 'function');
  assert.deepEqual(Object.entries(quarn.LogLevel), [['Error', 0], ['Warn', 1], ['Info', 2]]);
  assert.equal(quarn.LogLevel[1], undefined);
});

test('the ES module entry exposes the same functions', async () => {
  const esm = await import('../../index.mjs');
  assert.equal(esm.transformCode, transformCode);
  assert.equal(esm.LogLevel, quarn.LogLevel);
});

const fn = function namedCallback() {};
const circular = {};
circular.self = circular;

// [description, arguments, expected code, expected message (string or RegExp)]
const errorCases = [
  ['number as code', [42, 'a.js', opts], 'StringExpected', /42/],
  ['missing code', [], 'StringExpected', /Undefined/],
  ['object as file path', ['', { a: 1 }, opts], 'StringExpected', /Object \{"a":1\}/],
  ['function as file path', ['', fn, opts], 'StringExpected', /function namedCallback/],
  ['anonymous function as file path', ['', () => {}, opts], 'StringExpected', /function anonymous|function /],
  ['null as code', [null, 'a.js', opts], 'StringExpected', /Null/],
  ['symbol as code', [Symbol('s'), 'a.js', opts], 'StringExpected', /Symbol/],
  ['boolean as code', [true, 'a.js', opts], 'StringExpected', /true/],
  ['circular object as code', [circular, 'a.js', opts], 'StringExpected', /Object/],
  ['empty options', ['', 'a.js', {}], 'InvalidArg', 'Missing field `cssOutDir`'],
  ['undefined cssOutDir', ['', 'a.js', { cssOutDir: undefined }], 'InvalidArg', 'Missing field `cssOutDir`'],
  ['numeric cssOutDir', ['', 'a.js', { cssOutDir: 5 }], 'StringExpected', /^Failed to convert .*5.* on TransformOptions\.cssOutDir$/],
  ['null cssOutDir', ['', 'a.js', { cssOutDir: null }], 'StringExpected', / on TransformOptions\.cssOutDir$/],
  ['classNameList as string', ['', 'a.js', { ...opts, classNameList: 'className' }], 'InvalidArg',
    'Given napi value is not an array on TransformOptions.classNameList'],
  ['classNameList as null', ['', 'a.js', { ...opts, classNameList: null }], 'InvalidArg',
    'Given napi value is not an array on TransformOptions.classNameList'],
  ['number inside classNameList', ['', 'a.js', { ...opts, classNameList: ['a', 7] }], 'StringExpected',
    /7.* on TransformOptions\.classNameList$/],
  ['null useTheme', ['', 'a.js', { ...opts, useTheme: null }], 'BooleanExpected', / on TransformOptions\.useTheme$/],
  ['string useTheme', ['', 'a.js', { ...opts, useTheme: 'yes' }], 'BooleanExpected', / on TransformOptions\.useTheme$/],
  ['numeric prefix', ['', 'a.js', { ...opts, theme: { prefix: 5 } }], 'StringExpected',
    /5.* on Theme\.prefix on TransformOptions\.theme$/],
  ['numeric breakpoint', ['', 'a.js', { ...opts, theme: { breakpoints: { md: 768 } } }], 'StringExpected',
    /768.* on Theme\.breakpoints on TransformOptions\.theme$/],
  ['numeric appendTimestampToCssFile', ['', 'a.js', { ...opts, appendTimestampToCssFile: 1 }], 'BooleanExpected',
    / on TransformOptions\.appendTimestampToCssFile$/],
  ['numeric targets', ['', 'a.js', { ...opts, targets: 5 }], 'InvalidArg',
    'Given napi value is not an array on TransformOptions.targets'],
  ['null targets', ['', 'a.js', { ...opts, targets: null }], 'InvalidArg',
    'Given napi value is not an array on TransformOptions.targets'],
  ['number inside targets', ['', 'a.js', { ...opts, targets: ['defaults', 3] }], 'StringExpected',
    /3.* on TransformOptions\.targets$/],
  ['string prefix', ['', 'a.js', { ...opts, prefix: 'yes' }], 'BooleanExpected', / on TransformOptions\.prefix$/],
  // Fields are read in order: the first wrong one is reported.
  ['wrong appendTimestampToCssFile before wrong targets', ['', 'a.js', { ...opts, appendTimestampToCssFile: 1, targets: 5 }],
    'BooleanExpected', / on TransformOptions\.appendTimestampToCssFile$/],
];

test('argument errors carry the status name as code and the exact message', () => {
  for (const [what, args, code, message] of errorCases) {
    let thrown;
    try {
      transformCode(...args);
    } catch (error) {
      thrown = error;
    }
    assert.ok(thrown instanceof Error, `${what}: expected an Error`);
    assert.equal(thrown.code, code, `${what}: ${thrown.message}`);
    if (typeof message === 'string') assert.equal(thrown.message, message, what);
    else assert.match(thrown.message, message, what);
  }
});

test('errors the host raises itself are thrown as they are', () => {
  // Reading a property of undefined or null makes the host throw its own TypeError.
  assert.throws(() => transformCode('', 'a.js'), TypeError);
  assert.throws(() => transformCode('', 'a.js', null), TypeError);
  assert.throws(() => transformCode('', 'a.js', { cssOutDir: 'x', theme: null }), TypeError);
  const boom = new Error('getter failed');
  const options = { get cssOutDir() { throw boom; } };
  assert.throws(() => transformCode('', 'a.js', options), (e) => e === boom);
});

test('options that are valid or absent do not throw', () => {
  const cases = [
    { cssOutDir: 'x' },
    { cssOutDir: 'x', classNameList: [] },
    { cssOutDir: 'x', classNameList: ['className', '/Class/'] },
    { cssOutDir: 'x', useTheme: undefined, theme: { breakpoints: { md: '768px', sm: undefined }, prefix: '' } },
    { cssOutDir: 'x', theme: {} },
    { cssOutDir: 'x', appendTimestampToCssFile: true },
    { cssOutDir: 'x', targets: 'safari 13', prefix: true },
    { cssOutDir: 'x', targets: [], prefix: false },
    { cssOutDir: 'x', targets: undefined, prefix: undefined },
  ];
  for (const options of cases) assert.equal(transformCode('', 'a.mjs', options), null, JSON.stringify(options));
});

test('the callback argument: absent, null, undefined or a non-function all work', () => {
  for (const callback of [undefined, null, 42, 'text', {}]) {
    assert.equal(transformCode('', 'a.mjs', opts, callback), null);
  }
  assert.equal(transformCode('', 'a.mjs', opts, undefined, 'fifth argument ignored'), null);
});

test('a call made from the CSS callback leaves the calling one intact', () => {
  const outer = `const greeting = "héllo";\nfunction A() { return greeting; }\nA.quarn = ".a { color: red; }";\n`;
  const inner = `const other = ${JSON.stringify('y'.repeat(400))};\nfunction B() { return other; }\nB.quarn = ".b { color: blue; }";\n`;
  const alone = transformCode(outer, 'a.js', opts, (css) => css);
  let nested = null;
  const withNested = transformCode(outer, 'a.js', opts, (css) => {
    nested = transformCode(inner, 'b.js', opts);
    return css;
  });
  assert.ok(nested.code.includes('function B'));
  assert.equal(withNested.code, alone.code);
  assert.equal(withNested.sourcemap, alone.sourcemap);
});

test('the extension gate returns null without logging', () => {
  for (const path of ['Button.mjs', 'Button.JSX', 'Button', 'a.css', 'dir.js/file.md']) {
    assert.equal(transformCode('const a = 1;', path, opts), null, path);
  }
});

test('lone surrogates in the source do not break conversion', () => {
  assert.equal(transformCode('const s = "\uD800";', 'a.mjs', opts), null);
  assert.equal(transformCode('x', 'b\uDC00.mjs', opts), null);
});

test('a large result beyond ASCII arrives whole: code, map and the order of the fields', () => {
  // About 800 KB of code with characters of every UTF-8 length, one byte further on each line, so
  // that the pieces the code is turned into UTF-16 in end inside characters of every kind.
  const lines = Array.from({ length: 24000 }, (_, k) => `const v${k} = "${'x'.repeat(k % 5)}é€😀 م";`);
  const source = `${lines.join('\n')}\nfunction A() { return null; }\nA.quarn = ".a { color: red; }";\n`;
  const result = transformCode(source, 'large.js', opts);
  assert.deepEqual(Object.keys(result), ['code', 'sourcemap', 'css', 'logs', 'generatedCssName']);
  const code = result.code.split('\n');
  assert.match(code[0], /^import "/);
  assert.deepEqual(code.slice(1, lines.length + 1), lines);
  assert.deepEqual(code.slice(lines.length + 1, lines.length + 4), ['function A() {', '\treturn null;', '}']);
  assert.match(result.sourcemap, /^[\x00-\x7f]*$/);
  assert.equal(JSON.parse(result.sourcemap).sourcesContent[0], source);
});

test('text of every UTF-8 length crosses the boundary intact at every size', () => {
  // Sizes on both sides of the thresholds where the conversions change ways.
  for (const repeat of [1, 400, 3000, 12000]) {
    const filler = `const pad = ${JSON.stringify('x'.repeat(24))};\n`.repeat(repeat);
    const body = (s) => `${filler}const s = "${s}";\nfunction A() { return null; }\nA.quarn = ".a { color: red; }";\n`;
    const lone = body('é€😀\uD800y\uDC00');
    const replaced = body('é€😀\uFFFDy\uFFFD');
    const a = transformCode(lone, 'a.js', opts);
    const b = transformCode(replaced, 'a.js', opts);
    assert.ok(a.code.includes('é€😀'), `${repeat}`);
    assert.equal(a.code, b.code, `${repeat}`);
    assert.equal(a.sourcemap, b.sourcemap, `${repeat}`);
    assert.equal(JSON.parse(a.sourcemap).sourcesContent[0], replaced, `${repeat}`);
  }
});
