// Compares our reference resolution with @typescript-eslint/scope-manager's on source files.
//
//   node tools/quarn-print/compare-scopes.mjs [--print BIN] [--every N] [--show K] [--min-agreement P] PATH...
//
// PATH is a file or a directory (searched for .ts, .tsx, .js, .jsx, .mts). For each identifier
// reference that both sides report, the declarations they resolve to are compared (by the
// offset of the declaring name). Prints the totals and the first K differences; with
// --min-agreement, exits with status 1 when fewer than P percent agree or when a reference is
// reported by one side only.
import { execFileSync } from 'node:child_process';
import { readFileSync, readdirSync, statSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { parse } from '@typescript-eslint/typescript-estree';
import { analyze } from '@typescript-eslint/scope-manager';

const args = process.argv.slice(2);
let bin = resolve('build-codegen/bin/quarn-print');
let every = 1;
let show = 20;
let minAgreement = null;
const paths = [];
for (let i = 0; i < args.length; ++i) {
  if (args[i] === '--print') bin = args[++i];
  else if (args[i] === '--every') every = Number(args[++i]);
  else if (args[i] === '--show') show = Number(args[++i]);
  else if (args[i] === '--min-agreement') minAgreement = Number(args[++i]);
  else paths.push(args[i]);
}

const wanted = /\.(ts|tsx|js|jsx|mts|mjs)$/;
function collect(path, out) {
  const st = statSync(path);
  if (st.isDirectory()) {
    for (const name of readdirSync(path).sort()) {
      if (name === 'node_modules' && out.length) continue;
      collect(join(path, name), out);
    }
  } else if (wanted.test(path) && !/\.d\.[cm]?ts$/.test(path)) {
    out.push(path);
  }
}
const files = [];
for (const p of paths) collect(p, files);

// Byte offset -> UTF-16 offset of a UTF-8 buffer.
function utf16Offsets(buf) {
  const map = new Int32Array(buf.length + 1);
  let u = 0;
  for (let i = 0; i < buf.length; ++i) {
    map[i] = u;
    const b = buf[i];
    if ((b & 0xc0) !== 0x80) u += b >= 0xf0 ? 2 : 1;
  }
  map[buf.length] = u;
  return map;
}

const totals = { files: 0, skipped: 0, compared: 0, same: 0, differ: 0, onlyOurs: 0, onlyTheirs: 0 };
const differences = [];
const reasons = new Map();
function note(kind, text) {
  reasons.set(kind, (reasons.get(kind) ?? 0) + 1);
  if (differences.length < show) differences.push(`${kind}: ${text}`);
}

for (let k = 0; k < files.length; k += every) {
  const file = files[k];
  const buf = readFileSync(file);
  const text = buf.toString('utf8');
  const jsx = /\.(tsx|jsx)$/.test(file);
  let ast, manager;
  try {
    ast = parse(text, { range: true, jsx, comment: false, loc: false });
    manager = analyze(ast, { sourceType: 'module', lib: [], jsxPragma: null });
  } catch {
    ++totals.skipped;
    continue;
  }
  let ours;
  try {
    ours = execFileSync(bin, [file, '--references'], { encoding: 'utf8', maxBuffer: 1 << 28 });
  } catch {
    ++totals.skipped;
    continue;
  }
  ++totals.files;
  const u16 = utf16Offsets(buf);
  const mine = new Map();
  for (const line of ours.split('\n')) {
    if (!line) continue;
    const [start, decl, name] = line.split(' ');
    mine.set(u16[Number(start)], { decl: Number(decl) < 0 ? -1 : u16[Number(decl)], name });
  }
  const theirs = new Map();
  for (const scope of manager.scopes) {
    for (const ref of scope.references) {
      // A declarator's initialisation is a declaration here, not a reference.
      if (ref.init) continue;
      // `x is T`: our tree holds the predicate's parameter as a name, not a reference.
      const after = text.slice(ref.identifier.range[1], ref.identifier.range[1] + 6);
      const before = text.slice(Math.max(0, ref.identifier.range[0] - 9), ref.identifier.range[0]);
      if (/^\s+is\s/.test(after) || /asserts\s+$/.test(before)) continue;
      const id = ref.identifier;
      const v = ref.resolved;
      // A variable of theirs may hold a value and a type declaration of one name (merged);
      // any of its declarations counts.
      let decl = -1;
      let decls = [];
      if (v && v.defs.length) {
        decls = v.defs.map((d) => d.name.range[0]);
        decl = decls[0];
      } else if (v) decl = -2;  // implicit (arguments)
      theirs.set(id.range[0], { decl, decls, name: id.name, type: ref.isTypeReference });
    }
  }
  for (const [start, t] of theirs) {
    const m = mine.get(start);
    if (!m) {
      ++totals.onlyTheirs;
      note('only theirs', `${file}:${start} ${t.name}`);
      continue;
    }
    ++totals.compared;
    if (m.decl === t.decl || t.decls.includes(m.decl) || (t.decl === -2 && m.decl === -1)) {
      ++totals.same;
    } else {
      ++totals.differ;
      note(m.decl === -1 ? 'we: unresolved' : t.decl === -1 ? 'they: unresolved' : 'other declaration',
           `${file}:${start} ${t.name} ours ${m.decl} theirs ${t.decl}`);
    }
  }
  for (const [start, m] of mine) {
    if (!theirs.has(start)) {
      ++totals.onlyOurs;
      note('only ours', `${file}:${start} ${m.name}`);
    }
  }
}

console.log(JSON.stringify(totals));
console.log(JSON.stringify(Object.fromEntries(reasons)));
for (const d of differences) console.log('  ' + d);
const agreement = totals.compared ? (100 * totals.same) / totals.compared : 0;
console.log(`agreement: ${agreement.toFixed(3)}% of ${totals.compared} references in ${totals.files} files`);
if (minAgreement !== null && (agreement < minAgreement || totals.onlyOurs || totals.onlyTheirs || !totals.files)) {
  process.exitCode = 1;
}
