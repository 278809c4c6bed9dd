'use strict';
// Style elements, class names in attributes and class function calls, and class
// strings held in variables, through transformCode as a user calls it.
const test = require('node:test');
const assert = require('node:assert/strict');
const { transformCode } = require('../..');
const { namePrefix, scratchDir } = require('./helpers.js');

const opts = { cssOutDir: scratchDir() };
const IMPORTS = 'import { Style, c, cn } from "@quarnjs/client";\n';

function run(source, options = opts, file = 'c.tsx') {
  const texts = [];
  const result = transformCode(source, file, options, (css) => { texts.push(css); return css; });
  return { texts, result, code: result ? result.code : '' };
}

test('style elements: recorded, global flag, CSS text, removed from the output', () => {
  // [JSX inside the component's returned <div>, texts the callback receives]
  const cases = [
    ['<Style>{`.a { color: red; }`}</Style>', ['.a { color: red; }']],
    ['<Style global>{`body { margin: 0; }`}</Style>', ['body { margin: 0; }']],
    ['<Style global={true}>{`p{}`}</Style>', ['p{}']],
    ['<Style>.t {"{"}x{"}"}</Style>', ['.t x']],
    ['<Style>{css`.k{}`}</Style>', ['.k{}']],
    ['<Style>{`.a { w: ${w}px; }`}</Style>', ['.a { w: px; }']],
    ['<Style>a{"{"}{`b{}`}c</Style>', ['ab{}c']],
    ['<Style>{`.s{}`}</Style><Style global>{`g{}`}</Style>', ['.s{}', 'g{}']],
    ['<Style />', ['']],
  ];
  for (const [jsx, expected] of cases) {
    const source = `${IMPORTS}export function App() { return <div>${jsx}<span /></div>; }\n`;
    const { texts, code } = run(source);
    assert.deepEqual(texts, expected, jsx);
    if (code) {
      assert.ok(!code.includes('<Style'), `${jsx}\n${code}`);
      assert.ok(code.includes('<span />'), code);
    }
  }
  // global with a string or false value is not global; another global attribute still counts.
  const flags = run(`${IMPORTS}function A() { return <div><Style global="yes">{\`.x{}\`}</Style><Style global={false} global>{\`y{}\`}</Style></div>; }`);
  assert.deepEqual(flags.texts, ['.x{}', 'y{}']);
});

test('only the Style of the client package counts, under any local name', () => {
  const body = (name) => `function A() { return <div><${name}>{\`.a{}\`}</${name}></div>; }`;
  const cases = [
    [`import { Style } from "other";\n${body('Style')}`, []],
    [`function Style() {}\n${body('Style')}`, []],
    [`${body('style')}`, []],
    [`import { Style as S } from "@quarnjs/client/react";\n${body('S')}`, ['.a{}']],
    [`import { Other as Style } from "@quarnjs/client";\n${body('Style')}`, ['.a{}']],
    [`import Style from "@quarnjs/client";\n${body('Style')}`, []],
  ];
  for (const [source, expected] of cases) assert.deepEqual(run(source).texts, expected, source);
});

test('style elements in classes, nested functions and outside children', () => {
  const klass = run(`${IMPORTS}class Card { render() { return <div className="a"><Style>{\`.a{color:red}\`}</Style></div>; } }`);
  assert.deepEqual(klass.texts, ['.a{color:red}']);
  const h = namePrefix('c.tsx:0');
  assert.ok(klass.code.includes(`className="${h}_a"`), klass.code);

  // Two methods and a nested arrow: each element counts once for the class.
  const methods = run(`${IMPORTS}class K {
  a() { return <div><Style>{\`.x{}\`}</Style></div>; }
  b() { const f = () => <p><Style>{\`.y{}\`}</Style></p>; return f; }
}`);
  assert.deepEqual(methods.texts, ['.x{}.y{}']);
  assert.ok(!methods.code.includes('Style>'), methods.code);

  // An arrow nested in a component: recorded for the component and for the arrow.
  const nested = run(`${IMPORTS}function A() { const inner = () => <div><Style>{\`.n{}\`}</Style></div>; return inner; }`);
  assert.deepEqual(nested.texts, ['.n{}', '.n{}']);

  // A style element returned as the whole result, or the child of a child, stays.
  const kept = run(`${IMPORTS}function A() { return <Style>{\`.w{}\`}</Style>; }\nfunction B() { return <div><p><Style>{\`.v{}\`}</Style></p></div>; }`);
  assert.deepEqual(kept.texts, ['.w{}', '.v{}']);
  assert.equal(kept.code.match(/<Style>/g).length, 2, kept.code);
});

test('class-name attributes: tokens, spacing, attributes and expression forms', () => {
  const h = namePrefix('c.tsx:0');
  const g = (name) => `${h}_${name}`;
  // [attribute(s) on the element, expected attribute text in the output]
  const cases = [
    ['className="root other"', `className="${g('root')} other"`],
    ['class="root"', `class="${g('root')}"`],
    ['id="root"', 'id="root"'],
    ['className="root  active "', `className="${g('root')}  ${g('active')} "`],
    ['className=" root root"', `className=" ${g('root')} ${g('root')}"`],
    ['className={`root ${x} active`}', `className={\`${g('root')} \${x} ${g('active')}\`}`],
    ['className={`ro${x}ot`}', 'className={`ro${x}ot`}'],
    ['className={ok ? "root" : "active"}', `className={ok ? "${g('root')}" : "${g('active')}"}`],
    ['className={ok && "root"}', `className={ok && "${g('root')}"}`],
    ['className={"root" + " " + name}', `className={"${g('root')}" + " " + name}`],
    ['className={x || "root"}', `className={x || "${g('root')}"}`],
    ['className={["root", "active"].join(" ")}', `className={["${g('root')}", "${g('active')}"].join(" ")}`],
    ['className={["root"].join("-")}', 'className={["root"].join("-")}'],
    ['className={["root"].join(sep)}', 'className={["root"].join(sep)}'],
    ['className={f("root", { "active": on, root: 1 })}', `className={f("${g('root')}", { "${g('active')}": on, root: 1 })}`],
    ['className={(ok ? "root" : "active")}', 'className={(ok ? "root" : "active")}'],
    ['className={styles.root}', 'className={styles.root}'],
    ['data-x:className="root"', 'data-x:className="root"'],
  ];
  for (const [attribute, expected] of cases) {
    const source = `function A() { return <div ${attribute} />; }\nA.quarn = ".root {} .active {}";`;
    const { code } = run(source);
    assert.ok(code.includes(expected), `${attribute}\n${code}`);
  }
});

test('classNameList: names and patterns, calls of c and cn', () => {
  const h = namePrefix('c.tsx:0');
  const source = `${IMPORTS}function A() {
  return <div className="root" headerClass="root" wrapperClassName="root" other="root" x={cn("root", c(["root"]))} />;
}
A.quarn = ".root {}";`;
  const list = (classNameList) => run(source, { ...opts, classNameList }).code;
  const rewritten = (code, attribute) => code.includes(`${attribute}="${h}_root"`);

  const none = list([]);
  assert.ok(!rewritten(none, 'className'));
  assert.ok(none.includes(`cn("${h}_root", c(["${h}_root"]))`), none);

  const pattern = list(['/Class/']);
  assert.ok(rewritten(pattern, 'headerClass') && rewritten(pattern, 'wrapperClassName'), pattern);
  assert.ok(!rewritten(pattern, 'className') && !rewritten(pattern, 'other'), pattern);

  const all = list(['//']);
  assert.ok(['className', 'headerClass', 'other'].every((a) => rewritten(all, a)), all);

  const anchored = list(['/^other$/', 'className']);
  assert.ok(rewritten(anchored, 'other') && rewritten(anchored, 'className') && !rewritten(anchored, 'headerClass'));

  const plain = list(['class/i']);  // not a pattern: a plain name
  assert.ok(!rewritten(plain, 'className'));
});

test('unusable patterns are skipped with one warning each', () => {
  const source = 'function A() { return <div className="root" />; }\nA.quarn = ".root {}";';
  transformCode('function F() {}\nF.quarn = "";', 'drain.js', opts);
  const result = transformCode(source, 'p.tsx', { ...opts, classNameList: ['/(/', '/', 'className'] });
  assert.equal(result.logs.length, 2, JSON.stringify(result.logs));
  assert.ok(result.logs.every((l) => l.level === 'warn'));
  assert.ok(result.logs[0].message.includes("'/(/'"), result.logs[0].message);
  assert.ok(result.logs[1].message.includes("'/'"), result.logs[1].message);
  assert.ok(result.code.includes(`className="${namePrefix('p.tsx:0')}_root"`), result.code);
});

test('calls of c and cn only when imported from the client package', () => {
  const h = namePrefix('c.tsx:0');
  const body = 'function A() { const x = c("root"); const y = cn(...rest, "root"); return <p />; }\nA.quarn = ".root {}";';
  const imported = run(`${IMPORTS}${body}`).code;
  assert.ok(imported.includes(`c("${h}_root")`) && imported.includes(`cn(...rest, "${h}_root")`), imported);
  const local = run(`function c(x) { return x; }\nfunction cn(x) { return x; }\n${body}`).code;
  assert.ok(local.includes('c("root")'), local);
  // A component that holds no JSX: its calls count all the same.
  const plain = run(`${IMPORTS}function A() { return c("root"); }\nA.quarn = ".root {}";`).code;
  assert.ok(plain.includes(`c("${h}_root")`), plain);
});

test('class strings in variables, aliases and their first referring component', () => {
  const source = `const base = "root";
const alias = base;
const later = "";
let cyc1 = cyc2, cyc2 = cyc1;
const shared = "root";
function A() { return <div className={alias} id={shared}>{later}<i className={cyc1} /></div>; }
A.quarn = ".root {}";
function B() { return <div className={shared} />; }
B.quarn = ".root {}";
function C() { return <p className={shared} />; }
`;
  const { code } = run(source);
  const a = namePrefix('c.tsx:0');
  const b = namePrefix('c.tsx:1');
  assert.ok(code.includes(`const base = "${a}_root";`), code);
  assert.ok(code.includes('const alias = base;'), code);
  assert.ok(code.includes(`const shared = "${b}_root";`), code);
  assert.ok(code.includes('className={alias}'), code);
});

test('nested bodies and class positions: the names of each apply in turn', () => {
  const a = namePrefix('c.tsx:0');
  const b = namePrefix('c.tsx:1');
  // [source after the imports, expected text in the output]
  const cases = [
    // A class call inside a class position is a class position of its own: the component's
    // names apply once per position around the string.
    [`function A() { return <div className={c("root", c("root"))} />; }\nA.quarn = ".root {} .${a}_root {}";`,
      `className={c("${a}_${a}_root", c("${a}_${a}_root"))}`],
    [`function A() { return <div id={c("root", c("root"))} />; }\nA.quarn = ".root {} .${a}_root {}";`,
      `id={c("${a}_root", c("${a}_${a}_root"))}`],
    // The inner body's names apply after the outer's; its parameters stand outside it.
    [`function A() { function B(p = <i className="root" />) { return <b className="root"><Style>{\`.${a}_root{}\`}</Style></b>; } return <div className="root"><Style>{\`.root{}\`}</Style></div>; }`,
      `function B(p = <i className="${a}_root" />) {\n\t\treturn <b className="${b}_${a}_root"></b>;`],
    // A variable met in a removed style element still counts for the body around it.
    ['const v = "root";\nfunction A() { return <div><Style className={v}>{`.root{}`}</Style></div>; }\nfunction B() { return <p className={v}><Style>{`.root{}`}</Style></p>; }',
      `const v = "${a}_root";`],
  ];
  for (const [source, expected] of cases) {
    const { code } = run(`${IMPORTS}${source}`);
    assert.ok(code.includes(expected), `${source}\n${code}`);
  }
});

test('a module-level constant used by a component, and JSX outside any function', () => {
  const source = `const cls = "root";
const element = <div className="root" />;
export function A() { return <div className={cls} />; }
A.quarn = ".root {}";
function B() { return <div className={other} />; }
let other;
other = "root";
`;
  const { code } = run(source);
  const h = namePrefix('c.tsx:0');
  assert.ok(code.includes(`const cls = "${h}_root";`), code);
  assert.ok(code.includes('const element = <div className="root" />;'), code);
  assert.ok(code.includes('other = "root";'), code);
});

test('a realistic component file, output code and CSS checked whole', () => {
  const fixture = require('node:path').join(__dirname, 'fixtures', 'dashboard');
  const read = (name) => require('node:fs').readFileSync(require('node:path').join(fixture, name), 'utf8');
  const dir = scratchDir();
  const result = transformCode(read('input.tsx'), 'src/Dashboard.tsx', { cssOutDir: dir });
  assert.equal(result.code, read('expected.tsx'));
  assert.equal(result.css, read('expected.css'));
  assert.deepEqual(result.logs, []);
  assert.equal(require('node:fs').readFileSync(require('node:path').join(dir, result.generatedCssName), 'utf8'), result.css);
  // Component order: Toolbar's and Panel's style elements (met by the walk), then Badge's and Footer's properties.
  for (const [position, name] of [[0, 'toolbar'], [1, 'panel'], [2, 'badge'], [3, 'footer']]) {
    assert.ok(result.css.includes(`.${namePrefix(`src/Dashboard.tsx:${position}`)}_${name} {`), name);
  }
});
