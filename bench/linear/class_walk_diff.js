'use strict';
// Differential check of the class-name rewrite: small random programs with nested
// components, class attributes, c()/cn() calls, class variables and style elements,
// transformed by a baseline addon and by this build; every result must match byte for byte.
//
//   node bench/linear/class_walk_diff.js --baseline OLD.node [--count 400] [--seed 1] [--addon NEW.node]
//
// Class names in the pool include the generated names of the file, so a body's names
// can meet the names an enclosing body already produced: the order in which the
// bodies' names apply shows in the output.
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

const root = path.join(__dirname, '..', '..');
const args = process.argv.slice(2);
const option = (name, fallback) => {
  const i = args.indexOf(name);
  return i >= 0 && i + 1 < args.length ? args[i + 1] : fallback;
};
const baselineFile = option('--baseline', null);
if (!baselineFile) {
  console.error('usage: node bench/linear/class_walk_diff.js --baseline OLD.node [--count N] [--seed S] [--addon NEW.node]');
  process.exit(2);
}
const count = Number(option('--count', '400'));
const seed = Number(option('--seed', '1'));
const baseline = require(path.resolve(baselineFile)).transformCode;
const current = require(path.resolve(option('--addon', path.join(root, 'build', 'quarn.node')))).transformCode;

function random(seedValue) {
  let a = seedValue >>> 0;
  return () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

const FILE = 'probe.tsx';
const out = fs.mkdtempSync(path.join(os.tmpdir(), 'quarn-class-diff-'));
const options = { cssOutDir: out };

// The generated-name prefix of FILE, read off one transform.
function prefixOf(transform) {
  const probe = 'import { Style } from "@quarnjs/client";\nfunction A() { return <div className="zz"><Style>{`.zz{color:red}`}</Style></div>; }\n';
  const match = /className="([^"]*)zz"/.exec(transform(probe, FILE, options).code);
  return match ? match[1] : 'x_';
}

function generator(rand, prefix) {
  const pick = (list) => list[Math.floor(rand() * list.length)];
  const chance = (p) => rand() < p;
  const names = ['a', 'b', 'k', `${prefix}a`, `${prefix}b`, `${prefix}${prefix}a`];
  const vars = ['v0', 'v1', 'v2'];
  let fns = 0;

  const classString = () => {
    const n = 1 + Math.floor(rand() * 3);
    const parts = [];
    for (let i = 0; i < n; ++i) parts.push(chance(0.15) ? '' : pick(names));
    return parts.join(' ');
  };
  const classExpr = (depth) => {
    const kinds = ['str', 'str', 'tpl', 'var', 'cond', 'and', 'or', 'plus', 'arr', 'join', 'call', 'cls', 'obj'];
    const kind = depth > 3 ? 'str' : pick(kinds);
    switch (kind) {
      case 'str': return JSON.stringify(classString());
      case 'tpl': return `\`${classString()} \${${classExpr(depth + 1)}} ${pick(names)}\``;
      case 'var': return pick(vars);
      case 'cond': return `x ? ${classExpr(depth + 1)} : ${classExpr(depth + 1)}`;
      case 'and': return `x && ${classExpr(depth + 1)}`;
      case 'or': return `${classExpr(depth + 1)} || ${classExpr(depth + 1)}`;
      case 'plus': return `${classExpr(depth + 1)} + " " + ${classExpr(depth + 1)}`;
      case 'arr': return `[${classExpr(depth + 1)}, ${classExpr(depth + 1)}]`;
      case 'join': return `[${classExpr(depth + 1)}, ${pick(vars)}].join(" ")`;
      case 'call': return `f(${classExpr(depth + 1)})`;
      case 'cls': return `${pick(['c', 'cn', 'k'])}(${classExpr(depth + 1)}${chance(0.5) ? ', ' + classExpr(depth + 1) : ''})`;
      default: return `{ ${JSON.stringify(pick(names))}: x, ${pick(['a', 'b'])}: y }`;
    }
  };
  const attribute = () => {
    const name = pick(['className', 'className', 'class', 'id']);
    return chance(0.3) ? `${name}=${JSON.stringify(classString())}` : `${name}={${classExpr(0)}}`;
  };
  const style = () => {
    const rules = [];
    const n = 1 + Math.floor(rand() * 2);
    for (let i = 0; i < n; ++i) rules.push(`.${pick(names)}{color:red}`);
    const attr = chance(0.3) ? ` className={${classExpr(1)}}` : '';
    return `<Style${chance(0.1) ? ' global' : ''}${attr}>{\`${rules.join(' ')}\`}</Style>`;
  };
  const jsx = (depth) => {
    const children = [];
    const n = Math.floor(rand() * 3);
    for (let i = 0; i < n; ++i) {
      const r = rand();
      if (r < 0.3) children.push(style());
      else if (r < 0.55 && depth < 4) children.push(`{${fn(depth + 1)}}`);
      else if (r < 0.75 && depth < 4) children.push(jsx(depth + 1));
      else children.push(`{${classExpr(1)}}`);
    }
    const attrs = [];
    const m = Math.floor(rand() * 3);
    for (let i = 0; i < m; ++i) attrs.push(' ' + attribute());
    const tag = pick(['div', 'span', 'p']);
    return `<${tag}${attrs.join('')}>${children.join('')}</${tag}>`;
  };
  const statement = (depth) => {
    const r = rand();
    if (r < 0.2) return `const ${pick(vars)} = ${chance(0.3) ? pick(vars) : classExpr(1)};`;
    if (r < 0.35) return `g(${pick(['c', 'cn'])}(${classExpr(1)}));`;
    if (r < 0.5 && depth < 4) return `${fn(depth + 1)};`;
    return `return ${jsx(depth)};`;
  };
  const body = (depth) => {
    const list = [];
    const n = 1 + Math.floor(rand() * 3);
    for (let i = 0; i < n; ++i) list.push(statement(depth));
    return `{ ${list.join(' ')} }`;
  };
  const param = () => (chance(0.2) ? `p = ${jsx(4)}` : 'p');
  function fn(depth) {
    const name = `F${fns++}`;
    switch (pick(['decl', 'expr', 'arrow', 'concise', 'class'])) {
      case 'decl': return `function ${name}(${param()}) ${body(depth)}`;
      case 'expr': return `(function (${param()}) ${body(depth)})`;
      case 'arrow': return `((${param()}) => ${body(depth)})`;
      case 'concise': return `((${param()}) => ${jsx(depth)})`;
      default: return `(class ${name} { render() ${body(depth)} ${chance(0.5) ? `other() ${body(depth)}` : ''} })`;
    }
  }
  return () => {
    fns = 0;
    const lines = [chance(0.8) ? 'import { Style, c, cn as k } from "@quarnjs/client";' : 'import { Style, cn } from "@quarnjs/client";'];
    const n = 1 + Math.floor(rand() * 4);
    for (let i = 0; i < n; ++i) {
      const r = rand();
      if (r < 0.25) lines.push(`const ${pick(vars)} = ${classExpr(1)};`);
      else if (r < 0.35) lines.push(`x = ${jsx(2)};`);
      else lines.push(`export ${fn(0)}`.replace(/^export \(/, 'x = ('));
    }
    // Most programs get a component with CSS of its own, so that the call compiles.
    if (chance(0.7)) lines.push(`function S() { return <div ${attribute()}>${style()}{${fn(1)}}</div>; }`);
    return lines.join('\n') + '\n';
  };
}

// Every other program with a class attribute list that names `id` and a pattern.
const listed = { ...options, classNameList: ['id', '/^cl/'] };

function result(transform, source, withList) {
  try {
    const r = transform(source, FILE, withList ? listed : options);
    if (!r) return 'null';
    return JSON.stringify([r.code, r.sourcemap, r.css, r.logs, r.generatedCssName]);
  } catch (error) {
    return `throw ${error && error.message}`;
  }
}

const prefix = prefixOf(baseline);
const next = generator(random(seed), prefix);
let differ = 0;
let rewritten = 0;
for (let i = 0; i < count; ++i) {
  const source = next();
  const before = result(baseline, source, i % 2 === 1);
  const after = result(current, source, i % 2 === 1);
  if (before.includes(prefix)) ++rewritten;
  if (before !== after) {
    if (differ++ < 3) console.log(`differs:\n${source}\n--- baseline\n${before}\n--- this build\n${after}\n`);
  }
}
fs.rmSync(out, { recursive: true, force: true });
console.log(`${count} programs (seed ${seed}), ${rewritten} with generated class names, ${differ} differ`);
process.exitCode = differ === 0 ? 0 : 1;
