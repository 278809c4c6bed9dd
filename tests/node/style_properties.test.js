'use strict';
// Which assignments are style properties, and the CSS text their values give.
// The CSS callback sees each component's text before it is compiled.
const test = require('node:test');
const assert = require('node:assert/strict');
const { transformCode } = require('../..');
const { scratchDir } = require('./helpers.js');

const opts = { cssOutDir: scratchDir() };

// Texts handed to the callback, in order: scoped then global per component.
function collected(source, file = 'c.tsx') {
  const texts = [];
  const result = transformCode(source, file, opts, (css) => { texts.push(css); return css; });
  return { texts, result };
}

test('declarations that make components, and assignments that are not recognised', () => {
  // [source, texts the callback receives]
  const cases = [
    ['const Button = () => null;\nButton.quarn = `.root { color: red; }`;', ['.root { color: red; }']],
    ['function Button() {}\nButton.quarn = "a{}";', ['a{}']],
    ['export default function Card() {}\nCard.quarn = "c{}";', ['c{}']],
    ['export class Panel {}\nPanel.quarn = "p{}";', ['p{}']],
    ['class Panel {}\nPanel.globalQuarn = "p{}";', ['p{}']],
    ['const B = wrap(() => null);\nB.quarn = "w{}";', ['w{}']],
    ['const B = wrap(options, function (props) {});\nB.quarn = "w{}";', ['w{}']],
    ['const B = outer(inner((p, ref) => null));\nB.quarn = "n{}";', ['n{}']],
    ['let B = function () {};\nB.quarn = "f{}";', ['f{}']],
    ['function B() {}\nB.quarn += "x{}";', ['x{}']],
    ['function B() {}\nfunction App() { B.quarn = "in{}"; }', ['in{}']],
    // not components or not style properties
    ['Button.quarn = "a{}";\nfunction Button() {}', []],
    ['import Button from "x";\nButton.quarn = "a{}";', []],
    ['function f(Button) { Button.quarn = "a{}"; }', []],
    ['const Button = {};\nButton.quarn = "a{}";', []],
    ['Undeclared.quarn = "a{}";', []],
    ['const Panel = class {};\nPanel.quarn = "a{}";', []],
    ['const B = wrap(Base);\nB.quarn = "a{}";', []],
    ['function B() {}\nconst Alias = B;\nAlias.quarn = "a{}";', []],
    ['function B() {}\nB.Quarn = "a{}";\nB["quarn"] = "b{}";', []],
    ['class K { m() { this.quarn = "a{}"; } }', []],
    ['function B() {}\nprops.B.quarn = "a{}";', []],
    ['const B = (() => null);\nB.quarn = "a{}";', []],
  ];
  for (const [source, expected] of cases) {
    const { texts, result } = collected(source);
    assert.deepEqual(texts, expected, source);
    if (expected.length === 0) assert.equal(result, null, source);
  }
});

test('a second assignment replaces the first; both properties go under one component', () => {
  const { texts } = collected('function B() {}\nB.quarn = "one{}";\nB.globalQuarn = "g{}";\nB.quarn = "two{}";');
  assert.deepEqual(texts, ['two{}', 'g{}']);
});

test('a component\'s style elements and properties reach the callback joined, scoped then global', () => {
  const source = 'import { Style } from "@quarnjs/client";\n'
    + 'function B() { return <div className="a c"><Style>{`.a{color:red}`}</Style><Style global>{`p{color:red}`}</Style>'
    + '<Style>{`.b{color:red}`}</Style></div>; }\nB.quarn = ".c{color:blue}";\nB.globalQuarn = "q{color:red}";\n'
    + 'function D() {}\nD.quarn = ".d{}";';
  const texts = [];
  const result = transformCode(source, 'c.tsx', opts, (css) => {
    texts.push(css);
    return css.startsWith('.a') ? `${css}.e{color:green}` : undefined;
  });
  assert.deepEqual(texts, ['.a{color:red}.b{color:red}.c{color:blue}', 'p{color:red}q{color:red}', '.d{}']);
  // The replacement of the joined text is what compiles; its classes follow the joined ones.
  assert.match(result.css, /_a \{[^}]*\}\s*\.\w+_b \{[^}]*\}\s*\.\w+_c \{[^}]*\}\s*\.\w+_e \{\s*color: green;\s*\}\s*p \{/);
  assert.match(result.code, /className="(\w+)_a \1_c"/);
});

test('a recognised assignment with an unconverted value still disappears', () => {
  const { texts, result } = collected('const styles = "a{}";\nfunction B() {}\nB.quarn = styles;');
  assert.deepEqual(texts, ['']);
  assert.ok(!result.code.includes('B.quarn'), result.code);
  assert.ok(result.code.includes('const styles = "a{}";'), result.code);
});

// String(x) of the host, with its exponent form written out in plain decimal.
function plainDecimal(x) {
  const text = String(x);
  const m = /^(-?)(\d)(?:\.(\d+))?e([+-]\d+)$/.exec(text);
  if (!m) return text;
  const digits = m[2] + (m[3] || '');
  const point = Number(m[4]) + 1;
  if (point <= 0) return `${m[1]}0.${'0'.repeat(-point)}${digits}`;
  if (point >= digits.length) return m[1] + digits + '0'.repeat(point - digits.length);
  return `${m[1]}${digits.slice(0, point)}.${digits.slice(point)}`;
}

test('numbers: the shortest digits that read back, in plain decimal, as the host writes them', () => {
  const values = ['123456789012345680000', '2 ** 53 + 2', '2 ** 64', '1e21', '1.5e22', '2 ** 70 / 3', '1.7976931348623157e308',
    '5e-324', '1e-7', '0.000001', '123.456', '1 / 3', '0.1 + 0.2', '4.35', '2 ** -30', '-(2 ** 60)', '1234567890123456789'];
  for (const source of values) {
    const x = Function(`return ${source}`)();
    const literal = x < 0 ? `-${String(-x)}` : String(x);
    const { texts } = collected(`function B() {}\nB.quarn = quarn({ a: ${literal} });`);
    assert.deepEqual(texts, [`a: ${plainDecimal(x)};\n`], source);
  }
});

test('values converted to CSS text', () => {
  const wrap = (value) => `function B() {}\nB.quarn = ${value};`;
  // [right-hand side, CSS text]
  const cases = [
    ['"a { b: c; }"', 'a { b: c; }'],
    ['"line\\nbreak"', 'line\nbreak'],
    ['`\n  .a { color: red; }\n`', '\n  .a { color: red; }\n'],
    ['`.a { w: \\n; }`', '.a { w: \\n; }'],
    ['`.a { color: red; width: ${w}px; }`', '.a { color: red; width: px; }'],
    ['css`.t {}`', '.t {}'],
    ['x.y`.t {}`', '.t {}'],
    ['quarn()', ''],
    ['quarn(styles)', ''],
    ['quarn(...list)', ''],
    ['{ color: "red" }', ''],
    ['42', ''],
    ['(".p {}")', ''],
    ['quarn({ color: "red" }, extra)', 'color: red;\n'],
    ['quarn({ backgroundColor: "red", WebkitTransition: "x", MSTransform: "y", "--brand-color": "b" })',
      'background-color: red;\nwebkit-transition: x;\nm-s-transform: y;\n--brand-color: b;\n'],
    ['quarn({ color, width: theme.w, height: 4 * 2 })', 'color: ;\nwidth: ;\nheight: ;\n'],
    ['quarn({ ...base, color: "red", [name]: "x" })', 'color: red;\n'],
    ['quarn({ zIndex: -1, flexGrow: +1, opacity: !0, visible: true, hidden: false })',
      'z-index: -1;\nflex-grow: +1;\nopacity: ;\nvisible: true;\nhidden: false;\n'],
    ['quarn({ a: 4, b: 0.5, c: 1e21, d: 0x10, e: 1_000, f: .1 })',
      'a: 4;\nb: 0.5;\nc: 1000000000000000000000;\nd: 16;\ne: 1000;\nf: 0.1;\n'],
    ['quarn({ ["top"]: 1, 2: "x", "quoted-key": "q" })', 'top: 1;\nquoted-key: q;\n'],
    ["quarn({ '.button': { backgroundColor: 'red', padding: 4, margin: -2 }, '.button:hover': { opacity: 0.5 } })",
      '.button  { background-color: red;\npadding: 4;\nmargin: -2;\n }\n.button:hover  { opacity: 0.5;\n }\n'],
    ["quarn({ '.a': { '&:hover': { color: 'red' } } })", '.a  { &:hover  { color: red;\n }\n }\n'],
    ['quarn({ \u00c9tat: "x", aI\u0307: "y", a\u0130: "z" })', '\u00e9tat: x;\na-i\u0307: y;\na-i: z;\n'],
  ];
  for (const [value, expected] of cases) {
    const { texts } = collected(wrap(value));
    assert.deepEqual(texts, [expected], value);
  }
});
