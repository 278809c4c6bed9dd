'use strict';
// Differential test on damaged inputs: small random edits of corpus files (a few
// characters deleted or inserted, truncation, a duplicated range, invalid UTF-8,
// NUL bytes), parsed by quarn-parse and by typescript-estree. Fails when
// quarn-parse crashes or hangs, when a rejection has no message or points outside
// the file, or when both accept a file and the trees (or the comment lists) differ.
// Files only one side rejects are counted and shown: the reference leaves many
// grammar errors to its type checker, so "only ours rejects" is expected.
//
//   node tests/js_conformance/mutate.js --parser build/bin/quarn-parse [--count 1500] [--seed 1] [--keep]
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { spawnSync } = require('node:child_process');
const { corpus } = require('./corpus.js');
const { referenceTree, commentList } = require('./reference.js');
const { normalize, diffTrees } = require('./estree.js');

const MAX_SOURCE_BYTES = 20000;
const BATCH = 100;
const INSERTS = ['(', ')', '{', '}', '[', ']', '<', '>', ';', ',', '.', '?', ':', '=', '!', '`', '"', "'", '/', '*',
  '@', '#', '\n', '=>', '...', '?.', 'as ', '<T>', 'async ', 'yield ', 'await ', '\\u0061', '${', '</', '/>', '//', '/*'];
const BAD_BYTES = [Buffer.from([0xff]), Buffer.from([0xc3]), Buffer.from([0xed, 0xa0, 0x80]), Buffer.from([0]), Buffer.from([0xf4, 0x90, 0x80, 0x80])];

function parseArgs(argv) {
  const o = { parser: null, count: 1500, seed: 1, keep: false };
  for (let i = 0; i < argv.length; i++) {
    if (argv[i] === '--parser') o.parser = argv[++i];
    else if (argv[i] === '--count') o.count = Number(argv[++i]);
    else if (argv[i] === '--seed') o.seed = Number(argv[++i]);
    else if (argv[i] === '--keep') o.keep = true;
    else throw new Error(`unknown argument ${argv[i]}`);
  }
  if (!o.parser) throw new Error('--parser PATH is required');
  return o;
}

// A small deterministic generator, so a seed names the same inputs everywhere.
function generator(seed) {
  let s = seed >>> 0 || 1;
  return () => {
    s ^= s << 13;
    s >>>= 0;
    s ^= s >>> 17;
    s ^= s << 5;
    s >>>= 0;
    return s / 0x100000000;
  };
}

function mutate(buf, rnd) {
  const pick = (n) => Math.floor(rnd() * n);
  const pos = pick(buf.length + 1);
  const k = rnd();
  if (k < 0.25) return { kind: 'delete', buf: Buffer.concat([buf.subarray(0, pos), buf.subarray(Math.min(buf.length, pos + 1 + pick(3)))]) };
  if (k < 0.55) return { kind: 'insert', buf: Buffer.concat([buf.subarray(0, pos), Buffer.from(INSERTS[pick(INSERTS.length)]), buf.subarray(pos)]) };
  if (k < 0.65) return { kind: 'truncate', buf: buf.subarray(0, pos) };
  if (k < 0.85) {
    const a = Math.min(pos, pick(buf.length + 1));
    const len = Math.min(pick(60), buf.length - a);
    return { kind: 'duplicate', buf: Buffer.concat([buf.subarray(0, a + len), buf.subarray(a, a + len), buf.subarray(a + len)]) };
  }
  return { kind: 'bytes', buf: Buffer.concat([buf.subarray(0, pos), BAD_BYTES[pick(BAD_BYTES.length)], buf.subarray(pos)]) };
}

function runBatch(parser, files) {
  const r = spawnSync(parser, ['--comments', '--jsonl', ...files], { encoding: 'utf8', maxBuffer: 1 << 30, timeout: 60000 });
  if (r.error || r.signal || /ERROR: \w+Sanitizer|runtime error:/.test(r.stderr || '')) return null;
  const out = new Map();
  for (const line of r.stdout.split('\n')) {
    if (!line) continue;
    const rec = JSON.parse(line);
    out.set(rec.file, rec);
  }
  return out;
}

function main() {
  let opts;
  try {
    opts = parseArgs(process.argv.slice(2));
  } catch (e) {
    console.error(e.message);
    process.exit(2);
  }
  const rnd = generator(opts.seed);
  let sources;
  try {
    sources = corpus('code').files.filter((f) => fs.statSync(f).size <= MAX_SOURCE_BYTES);
  } catch (e) {
    console.error(`FAIL: ${e.message}`);
    process.exit(1);
  }
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'quarn-mutate-'));
  const cases = [];
  for (let i = 0; i < opts.count; i++) {
    const from = sources[Math.floor(rnd() * sources.length)];
    const m = mutate(fs.readFileSync(from), rnd);
    const file = path.join(dir, `m${i}${path.extname(from)}`);
    fs.writeFileSync(file, m.buf);
    cases.push({ file, from, kind: m.kind, buf: m.buf });
  }

  const started = Date.now();
  const counts = { bothAccept: 0, bothReject: 0, onlyOursRejects: 0, onlyReferenceRejects: 0, invalidUtf8: 0, crashes: 0, treeDiffs: 0, badDiagnostics: 0 };
  const examples = { crashes: [], treeDiffs: [], badDiagnostics: [], onlyOursRejects: [], onlyReferenceRejects: [] };
  const note = (key, text) => {
    counts[key]++;
    if (examples[key] && examples[key].length < 8) examples[key].push(text);
  };
  for (let i = 0; i < cases.length; i += BATCH) {
    const batch = cases.slice(i, i + BATCH);
    let recs = runBatch(opts.parser, batch.map((c) => c.file));
    for (const c of batch) {
      let rec = recs && recs.get(c.file);
      if (!rec) {
        const one = runBatch(opts.parser, [c.file]);
        rec = one && one.get(c.file);
        if (!rec) {
          note('crashes', `${c.file} (${c.kind} of ${c.from})`);
          continue;
        }
      }
      const oursOk = rec.ok === true && (!rec.errors || rec.errors.length === 0);
      // A rejection must say something and point inside the file.
      if (!oursOk) {
        const e = rec.errors && rec.errors[0];
        const offset = e && typeof e === 'object' ? (e.offset ?? e.start) : undefined;
        const message = e && typeof e === 'object' ? e.message : e;
        if (!message || (offset !== undefined && !(offset >= 0 && offset <= c.buf.length))) {
          note('badDiagnostics', `${path.basename(c.file)} (${c.kind} of ${c.from}): ${JSON.stringify(e)} for ${c.buf.length} bytes`);
        }
      }
      const text = c.buf.toString('utf8');
      if (Buffer.byteLength(text) !== c.buf.length) {
        counts.invalidUtf8++;
        continue; // no reference positions to compare against; only crashes count
      }
      const ref = referenceTree(text, c.file, true);
      const where = `${path.basename(c.file)} (${c.kind} of ${path.relative(path.join(__dirname, '..', '..', 'node_modules'), c.from)})`;
      if (oursOk && ref.ok) {
        const ours = normalize(rec.ast, null);
        ours.comments = commentList(rec.ast.comments, null);
        const d = diffTrees(ref.tree, ours, 3);
        if (d.length) note('treeDiffs', `${where}: ${d[0].category} at ${d[0].path}: reference ${d[0].expected}, ours ${d[0].actual}`);
        else counts.bothAccept++;
      } else if (!oursOk && !ref.ok) {
        counts.bothReject++;
      } else if (!oursOk) {
        note('onlyOursRejects', `${where}: ${JSON.stringify(rec.errors && rec.errors[0])}`);
      } else {
        note('onlyReferenceRejects', `${where}: ${ref.error}`);
      }
    }
    recs = null;
  }
  if (!opts.keep) fs.rmSync(dir, { recursive: true, force: true });

  console.log(`damaged inputs: ${cases.length} (seed ${opts.seed}) from ${sources.length} corpus files of at most ${MAX_SOURCE_BYTES} bytes; ${((Date.now() - started) / 1000).toFixed(1)} s`);
  console.log(`both accept, trees equal: ${counts.bothAccept}; both reject: ${counts.bothReject}; invalid UTF-8 (crash check only): ${counts.invalidUtf8}`);
  console.log(`only ours rejects: ${counts.onlyOursRejects}; only the reference rejects: ${counts.onlyReferenceRejects}`);
  console.log(`crashes or hangs: ${counts.crashes}; both accept but trees differ: ${counts.treeDiffs}; diagnostics without text or outside the file: ${counts.badDiagnostics}`);
  for (const [key, list] of Object.entries(examples)) {
    if (!list.length) continue;
    console.log(`\n${key}:`);
    for (const e of list) console.log(`  ${e}`);
  }
  if (opts.keep) console.log(`\ninputs kept in ${dir}`);
  const pass = counts.crashes === 0 && counts.treeDiffs === 0 && counts.badDiagnostics === 0;
  console.log(pass ? '\nPASS' : '\nFAIL');
  process.exitCode = pass ? 0 : 1;
}

main();
