'use strict';
// Does the whole transformCode call cost time in proportion to its input? Each shape is built at
// one size and at ten times that size, and the script prints the ratio of their times (10 means
// linear) beside the ratio of their output sizes (code and map). Run by hand, not part of CI.
//
//   node bench/linear/run.js [--addon build/quarn.node] [--only name,name] [--reps 5] [--scale 1]
//       [--repeat 1] [--memory] [--wall] [--stages]
//
// Shapes: real TypeScript (corpus files concatenated, a component appended), and the hostile
// shapes the fuzz targets cannot reach within their input size: deep nesting, one long line,
// many names in one scope, huge strings and templates, long member/call/operator chains, many
// comments, many JSX elements and class attributes, many styled components.
// Each size is timed --reps times after a warm-up and the median counts; the two sizes alternate,
// so a change in the machine's load touches both alike. The time is the process's CPU time
// (user and system) during the call, which a shared machine disturbs far less than the wall
// clock; --wall takes the wall clock instead.
// --memory adds, for each shape at ten times its size, the peak RSS of that one call above the
// resident size before it, in a fresh process (as bench/transform does for the largest files).
// --stages (with a timing build, `node scripts/build.js --timing`, as --addon) adds a line per
// shape with each stage's ratio of the two sizes, to find the stage that grows faster than its input.
const fs = require('node:fs');
const path = require('node:path');
const { spawnSync } = require('node:child_process');

const root = path.resolve(__dirname, '..', '..');

function option(name, fallback) {
  const i = process.argv.indexOf(name);
  return i > 0 ? process.argv[i + 1] : fallback;
}
const addonPath = path.resolve(option('--addon', path.join(root, 'build', 'quarn.node')));
const reps = Number(option('--reps', 5));
const scale = Number(option('--scale', 1));
// Multiplies how often a deep shape repeats its nest at every size, so that even the 1x input
// outgrows the processor's caches and the ratio shows the cost of depth, not of cache misses.
const repeats = Number(option('--repeat', 1));
const only = option('--only', '');
const memory = process.argv.includes('--memory');
const wall = process.argv.includes('--wall');
const stages = process.argv.includes('--stages');
function clock() {
  if (wall) return Number(process.hrtime.bigint()) / 1e6;
  const u = process.cpuUsage();
  return (u.user + u.system) / 1e3;
}

const STYLE = '\nfunction QuarnProbe() { return null; }\nQuarnProbe.quarn = ".probe { color: red; }";\n';
const STYLE_JSX = '\nfunction QuarnProbe() { return <div className="probe x">k</div>; }\n' +
  'QuarnProbe.quarn = ".probe { color: red; }";\n';

// Real TypeScript: corpus .ts files in corpus order, concatenated until `bytes` (the parser
// accepts names declared twice, so the files need no wrapping).
let tsFiles = null;
function corpusTypeScript(bytes) {
  if (!tsFiles) {
    const { corpus } = require(path.join(root, 'tests', 'js_conformance', 'corpus.js'));
    // Files of ordinary size, so that both sizes hold the same mix.
    tsFiles = corpus('code').files.filter((f) => f.endsWith('.ts') && !f.endsWith('.d.ts') && fs.statSync(f).size < 100e3);
  }
  const parts = [];
  let n = 0;
  for (let i = 0; n < bytes; i = (i + 1) % tsFiles.length) {
    const text = fs.readFileSync(tsFiles[i], 'utf8') + '\n';
    parts.push(text);
    n += text.length;
  }
  return parts.join('') + STYLE;
}

const repeat = (s, n) => s.repeat(Math.max(1, Math.round(n)));

// name -> [file name, size unit at 1x, (n) => source]. n is the repeat count; 10x uses 10n.
const SHAPES = [
  ['corpus-ts', 'real.ts', 2e6, (n) => corpusTypeScript(n)],
  // Nesting and chains grow in depth (within the parser's and printer's depth limits at both
  // sizes); each is repeated at both sizes so that the call takes long enough to time. Their
  // second argument multiplies the repeats: `wide` is the 1x depth repeated ten times as often,
  // the same size as 10x, to tell the cost of depth from that of size (a 1x input and its tree
  // stay in the processor's caches from one call to the next, a 10x one does not).
  ['deep-blocks', 'deep.js', 300, (n, k = 1) => STYLE + repeat(repeat('{', n) + 'x;' + repeat('}', n) + '\n', 50 * k)],
  ['deep-parens', 'deep.ts', 100, (n, k = 1) => STYLE + repeat('x = ' + repeat('(', n) + '1' + repeat(')', n) + ';\n', 200 * k)],
  ['deep-functions', 'deepf.js', 200, (n, k = 1) => STYLE + repeat(repeat('function f() { ', n) + 'return 1;' + repeat(' }', n) + '\n', 20 * k)],
  ['deep-functions-style', 'deeps.jsx', 200, (n) => 'import { Style } from "@quarnjs/client";\n' +
    repeat(repeat('function f() { ', n) + 'return <Style>{`.a { color: red; }`}</Style>;' + repeat(' }', n) + '\n', 20)],
  ['deep-functions-jsx', 'deepj.jsx', 200, (n) => STYLE_JSX +
    repeat(repeat('function f() { ', n) + 'return <p className="probe">x</p>;' + repeat(' }', n) + '\n', 20)],
  ['nested-arrows', 'arrows.ts', 200, (n, k = 1) => STYLE + repeat('x = ' + repeat('(a: number) => ', n) + 'a;\n', 20 * k)],
  ['member-chain', 'member.js', 300, (n, k = 1) => STYLE + repeat('x = a' + repeat('.b', n) + ';\n', 100 * k)],
  ['call-chain', 'call.ts', 150, (n, k = 1) => STYLE + repeat('x = a' + repeat('.b(1)', n) + ';\n', 100 * k)],
  ['binary-chain', 'binary.js', 300, (n, k = 1) => STYLE + repeat('x = 1' + repeat(' + a', n) + ';\n', 100 * k)],
  ['logical-chain', 'logical.js', 300, (n, k = 1) => STYLE + repeat('x = a' + repeat(' && b || c', n / 2) + ';\n', 100 * k)],
  ['long-line', 'line.js', 20000, (n) => STYLE + repeat('a = b + c; ', n) + '\n'],
  ['many-declarations', 'decl.js', 20000, (n) => {
    const out = [STYLE];
    for (let i = 0; i < n; ++i) out.push(`const v${i} = ${i};\n`);
    return out.join('');
  }],
  ['many-references', 'refs.ts', 20000, (n) => {
    const out = [STYLE, 'let v = 0;\nfunction f(a: number) {\n'];
    for (let i = 0; i < n; ++i) out.push(`  v = v + a + v${i % 50};\n`);
    out.push('}\n');
    return out.join('');
  }],
  ['many-scopes', 'scopes.js', 10000, (n) => {
    const out = [STYLE];
    for (let i = 0; i < n; ++i) out.push(`function f${i}(a, b) { let c = a; { let d = b; return c + d; } }\n`);
    return out.join('');
  }],
  ['huge-string', 'string.js', 200000, (n) => STYLE + 'x = "' + repeat('abcdefgh', n / 8) + '";\n'],
  ['huge-escaped-string', 'escaped.js', 200000, (n) => STYLE + 'x = "' + repeat('ab\\n\\u00e9\\x41', n / 12) + '";\n'],
  ['huge-template', 'template.js', 200000, (n) => STYLE + 'x = `' + repeat('abc ${y} defgh\n', n / 16) + '`;\n'],
  ['comma-list', 'comma.js', 20000, (n) => STYLE + 'f(' + repeat('a, ', n) + 'b);\n'],
  ['array-literal', 'array.js', 20000, (n) => STYLE + 'x = [' + repeat('1, ', n) + '];\n'],
  ['object-literal', 'object.ts', 10000, (n) => {
    const out = [STYLE, 'x = {'];
    for (let i = 0; i < n; ++i) out.push(`k${i}: ${i}, `);
    out.push('};\n');
    return out.join('');
  }],
  ['many-comments', 'comments.js', 20000, (n) => STYLE + repeat('/* c */ a; // d\n', n)],
  ['many-jsx', 'jsx.jsx', 5000, (n) => STYLE_JSX + 'x = <div>' + repeat('<span className="probe">t</span>', n) + '</div>;\n'],
  ['many-class-attributes', 'attrs.tsx', 2000, (n) => {
    const out = ['function C() {\n  return <div>\n'];
    for (let i = 0; i < n; ++i) out.push(`    <p className="a${i % 20} b">x</p>\n`);
    out.push('  </div>;\n}\nC.quarn = "');
    for (let i = 0; i < 20; ++i) out.push(`.a${i} { color: red; } `);
    out.push('";\n');
    return out.join('');
  }],
  ['many-components', 'components.tsx', 500, (n) => {
    const out = [];
    for (let i = 0; i < n; ++i) {
      out.push(`function C${i}() { return <div className="a">x</div>; }\nC${i}.quarn = ".a { color: red; }";\n`);
    }
    return out.join('');
  }],
  ['many-imports', 'imports.ts', 10000, (n) => {
    const out = [STYLE];
    for (let i = 0; i < n; ++i) out.push(`import { a${i} } from "m${i % 100}";\n`);
    return out.join('');
  }],
  ['many-types', 'types.ts', 5000, (n) => {
    const out = [STYLE];
    for (let i = 0; i < n; ++i) out.push(`type T${i}<A> = { a: A; b: T${i > 0 ? i - 1 : 0}<A>[] } | null;\n`);
    return out.join('');
  }],
];

// The shapes that grow in depth, whose make takes a multiplier of the repeats.
const DEPTH_SHAPES = new Set(['deep-blocks', 'deep-parens', 'deep-functions', 'nested-arrows', 'member-chain', 'call-chain',
  'binary-chain', 'logical-chain']);

const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};

function statusKb(field) {
  const m = new RegExp(`^${field}:\\s+(\\d+) kB`, 'm').exec(fs.readFileSync('/proc/self/status', 'utf8'));
  return m ? Number(m[1]) : NaN;
}

function shapeByName(name) {
  const shape = SHAPES.find((s) => s[0] === name);
  if (!shape) throw new Error(`no shape ${name}`);
  return shape;
}

// One call of the shape at ten times its size, in this fresh process.
function memoryChild(name) {
  const [, file, unit, make] = shapeByName(name);
  const { transformCode } = require(addonPath);
  const out = fs.mkdtempSync('/dev/shm/quarn-linear-');
  transformCode('function A() {}\nA.quarn = ".a { color: red; }";\n', 'warm.tsx', { cssOutDir: out });
  const text = Buffer.from(make(10 * unit * scale), 'utf8').toString('utf8');
  if (global.gc) global.gc();
  fs.writeFileSync('/proc/self/clear_refs', '5');
  const before = statusKb('VmRSS');
  const r = transformCode(text, file, { cssOutDir: out });
  const peak = statusKb('VmHWM');
  fs.rmSync(out, { recursive: true, force: true });
  return { bytes: Buffer.byteLength(text), growthKB: peak - before, ok: r !== null };
}

function main() {
  const child = process.argv.indexOf('--memory-child');
  if (child > 0) {
    console.log(JSON.stringify(memoryChild(process.argv[child + 1])));
    return;
  }
  const { transformCode, phaseTimes } = require(addonPath);
  if (stages && !phaseTimes) throw new Error(`--stages needs a timing build (node scripts/build.js --timing) as --addon`);
  const out = fs.mkdtempSync('/dev/shm/quarn-linear-');
  const shapes = only ? only.split(',').map(shapeByName) : SHAPES;
  console.log(`addon ${path.relative(root, addonPath) || addonPath}; ${reps} timed calls per size, median ` +
    `${wall ? 'wall-clock' : 'CPU'} time`);
  console.log(`| shape | 1x KB | 1x ms | 10x KB | 10x ms | time ratio | output ratio | wide ms | 10x / wide |` +
    `${memory ? ' 10x peak RSS (MB) | per source byte |' : ''}`);
  console.log(`| --- | ---: | ---: | ---: | ---: | ---: | ---: | ---: | ---: |${memory ? ' ---: | ---: |' : ''}`);
  for (const [name, file, unit, make] of shapes) {
    try {
      row(name, file, unit, make);
    } catch (e) {
      console.log(`| ${name} | ${e.message} |`);
    }
  }
  fs.rmSync(out, { recursive: true, force: true });

  function row(name, file, unit, make) {
    const deep = DEPTH_SHAPES.has(name);
    const small = deep ? make(unit * scale, repeats) : make(unit * scale);
    const large = deep ? make(10 * unit * scale, repeats) : make(10 * unit * scale);
    const wide = deep ? make(unit * scale, 10 * repeats) : null;
    const printed = [];
    const call = (text) => {
      const t0 = clock();
      const r = transformCode(text, file, { cssOutDir: out });
      const t = clock() - t0;
      if (!r) throw new Error(`${name}: no result at ${Buffer.byteLength(text)} bytes`);
      printed.push(r.code.length + r.sourcemap.length);
      return t;
    };
    call(small);
    call(large);
    // Printed code indents every level: for deep nesting the output itself grows faster than the input.
    const outputRatio = printed[1] / printed[0];
    const ts = [], tl = [], tw = [];
    if (wide) call(wide);
    // Stage sums per size, over the timed calls.
    const phases = [{}, {}];
    const addPhases = (into) => {
      if (!stages) return;
      for (const [k, v] of Object.entries(phaseTimes())) if (k !== 'calls') into[k] = (into[k] || 0) + v;
    };
    if (stages) phaseTimes();
    for (let i = 0; i < reps; ++i) {
      ts.push(call(small));
      addPhases(phases[0]);
      tl.push(call(large));
      addPhases(phases[1]);
      if (wide) {
        tw.push(call(wide));
        if (stages) phaseTimes();
      }
    }
    const a = median(ts), b = median(tl);
    const w = wide ? median(tw) : NaN;
    let line = `| ${name} | ${(Buffer.byteLength(small) / 1024).toFixed(0)} | ${a.toFixed(2)} | ` +
      `${(Buffer.byteLength(large) / 1024).toFixed(0)} | ${b.toFixed(2)} | ${(b / a).toFixed(2)} | ${outputRatio.toFixed(1)} | ` +
      `${wide ? `${w.toFixed(2)} | ${(b / w).toFixed(2)}` : ' | '} |`;
    if (memory) {
      const p = spawnSync(process.execPath, ['--expose-gc', __filename, '--addon', addonPath, '--scale', String(scale),
                                             '--memory-child', name], { encoding: 'utf8' });
      if (p.status !== 0) throw new Error(p.stderr);
      const m = JSON.parse(p.stdout.trim());
      line += ` ${(m.growthKB / 1024).toFixed(1)} | ${((m.growthKB * 1024) / m.bytes).toFixed(2)} |`;
    }
    console.log(line);
    if (stages) {
      const parts = Object.keys(phases[0]).filter((k) => phases[0][k] > 0)
        .map((k) => `${k} ${(phases[0][k] / reps / 1e6).toFixed(2)}/${(phases[1][k] / reps / 1e6).toFixed(2)} ms ` +
          `(${(phases[1][k] / phases[0][k]).toFixed(1)})`);
      console.log(`|  | stages, mean 1x/10x (ratio): ${parts.join(', ')} |`);
    }
  }
}

main();
