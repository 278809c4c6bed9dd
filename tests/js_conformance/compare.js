'use strict';
// Parses a corpus with our parser (quarn-parse --jsonl) and with the reference
// parser (typescript-estree), compares the normalized ESTree trees including
// byte positions, and prints the figures with the remaining differences grouped
// by kind. Exits 1 on any parse error of ours or when equality is below the gate.
//
//   node tests/js_conformance/compare.js --parser build/bin/quarn-parse [--set code|declarations]
//        [--sample N] [--filter TEXT] [--show N] [--jobs N] [--json FILE] [--list] [--strict] [--script] [--comments]
//        [--cache DIR] [FILE...]
// --strict: null, false and [] no longer count as absent (informational).
// --script: parse the FILEs given with the script goal (passed on to quarn-parse).
// --cache DIR: keep each file's verdict under a digest of the file and of our output line, so that
//   a later run printing the same (the sanitizer build's) skips the reference parser for it.
// --comments: also compare Program.comments ({type: "Line"|"Block", value, range}; other
//   fields such as a finer `kind` are ignored), passing --comments to quarn-parse.
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { spawnSync } = require('node:child_process');
const { Worker, isMainThread, parentPort, workerData } = require('node:worker_threads');

// Share of reference-parsable files whose trees must equal ours, positions
// included. null: report the figure without failing on it.
const EQUALITY_GATE = 0.99;

// Files where the reference is wrong and we are right, with the reason; they
// stay in the figures but are listed as explained.
const REFERENCE_FAULTS = {
  'pass/40215319424a8227.js': 'HTML-like comment `<!--` (script goal); TypeScript does not know them',
  'pass/47094fe8a994b7de.js': 'HTML-like comment `<!--` (script goal); TypeScript does not know them',
  'pass/8c56cf12f007a392.js': 'HTML-like comment `<!--` (script goal); TypeScript does not know them',
  'pass/c442dc81201e2b55.js': '`for(let;;)`: `let` is an identifier here; the reference makes a declaration',
  'pass-explicit/c442dc81201e2b55.js': '`for(let;;)`: `let` is an identifier here; the reference makes a declaration',
};

const CHUNK_FILES = 48;
const CHUNK_BYTES = 1 << 20;
const DIFFS_PER_FILE = 40;

if (!isMainThread) {
  runWorker();
} else {
  main();
}

function parseArgs(argv) {
  const o = { parser: null, set: 'code', sample: 1, filter: null, show: 30, jobs: 0, json: null, list: false, strict: false, script: false, comments: false, cache: null, files: [] };
  for (let i = 0; i < argv.length; i++) {
    const a = argv[i];
    if (a === '--parser') o.parser = argv[++i];
    else if (a === '--set') o.set = argv[++i];
    else if (a === '--sample') o.sample = Number(argv[++i]);
    else if (a === '--filter') o.filter = argv[++i];
    else if (a === '--show') o.show = Number(argv[++i]);
    else if (a === '--jobs') o.jobs = Number(argv[++i]);
    else if (a === '--json') o.json = argv[++i];
    else if (a === '--list') o.list = true;
    else if (a === '--strict') o.strict = true;
    else if (a === '--script') o.script = true;
    else if (a === '--comments') o.comments = true;
    else if (a === '--cache') o.cache = path.resolve(argv[++i]);
    else if (a.startsWith('--')) throw new Error(`unknown option ${a}`);
    else o.files.push(path.resolve(a));
  }
  if (!o.parser) throw new Error('--parser PATH (the quarn-parse executable) is required');
  return o;
}

function main() {
  let opts;
  try {
    opts = parseArgs(process.argv.slice(2));
  } catch (e) {
    console.error(e.message);
    process.exit(2);
  }
  if (!fs.existsSync(opts.parser)) {
    console.error(`parser executable not found: ${opts.parser}`);
    process.exit(2);
  }
  const { corpus, root } = require('./corpus.js');
  let files;
  let packages = [];
  let scriptFiles = new Set();
  try {
    if (opts.files.length) {
      files = opts.files;
      if (opts.script) scriptFiles = new Set(files);
    } else {
      ({ files, packages, scriptFiles } = corpus(opts.set));
    }
  } catch (e) {
    console.error(`FAIL: ${e.message}`);
    process.exit(1);
  }
  const total = files.length;
  if (opts.filter) files = files.filter((f) => f.includes(opts.filter));
  // Sampling keeps every N-th file in the sorted list, so a sample is stable.
  if (opts.sample > 1) files = files.filter((_, i) => i % opts.sample === 0);

  // A chunk is one quarn-parse run: files of one goal (module or script).
  const chunks = [];
  for (const script of [false, true]) {
    let cur = [];
    let curBytes = 0;
    for (const f of files) {
      if (scriptFiles.has(f) !== script) continue;
      const size = fs.statSync(f).size;
      if (cur.length && (cur.length >= CHUNK_FILES || curBytes + size > CHUNK_BYTES)) {
        chunks.push({ script, files: cur });
        cur = [];
        curBytes = 0;
      }
      cur.push(f);
      curBytes += size;
    }
    if (cur.length) chunks.push({ script, files: cur });
  }

  const jobs = Math.max(1, Math.min(opts.jobs || os.availableParallelism?.() || os.cpus().length, 8, chunks.length || 1));
  const started = Date.now();
  const results = [];
  let next = 0;
  let running = 0;
  let workerFailures = 0;
  const display = (f) => path.relative(path.join(root, 'node_modules'), f).startsWith('..') ? path.relative(root, f) : path.relative(path.join(root, 'node_modules'), f);

  const oracleCache = require('../oracle_cache.js');
  const cache = oracleCache.open(opts.cache, `js_estree-${opts.set}${opts.files.length ? '-files' : ''}`, oracleCache.salt({
    root, packages: ['@typescript-eslint/typescript-estree', 'typescript'], sources: oracleCache.harnessSources(__dirname),
  }));
  const used = {};
  let hits = 0;
  const finish = () => {
    cache.merge(used);
    cache.save();
    if (opts.cache) console.log(`verdicts: ${hits} on the same output as a run before (from ${opts.cache}), ${results.length - hits} compared`);
    report(opts, packages, results, { total, sampled: files.length, seconds: (Date.now() - started) / 1000, display, jobs, workerFailures });
  };
  if (chunks.length === 0) return finish();
  const verdicts = cache.stored();
  for (let w = 0; w < jobs; w++) {
    const worker = new Worker(__filename, { workerData: { parser: opts.parser, strict: opts.strict, comments: opts.comments, verdicts } });
    running++;
    const feed = () => {
      if (next < chunks.length) worker.postMessage(chunks[next++]);
      else worker.postMessage(null);
    };
    worker.on('message', (msg) => {
      for (const r of msg) {
        if (r.cached) hits++;
        if (r.key) {
          const { file: _f, key, cached: _c, ...verdict } = r;
          used[key] = verdict;
          delete r.key;
          delete r.cached;
        }
      }
      results.push(...msg);
      feed();
    });
    worker.on('error', (e) => {
      console.error(`worker failed: ${e && e.stack || e}`);
      workerFailures++;
    });
    worker.on('exit', () => {
      if (--running === 0) finish();
    });
    feed();
  }
}

function runParser(parser, files, script, comments) {
  const r = spawnSync(parser, [...(script ? ['--script'] : []), ...(comments ? ['--comments'] : []), '--jsonl', ...files], { encoding: 'utf8', maxBuffer: 1 << 30, timeout: 300000 });
  if (r.error) return { crashed: `could not run: ${r.error.message}` };
  if (r.signal) return { crashed: `killed by ${r.signal}` };
  // Sanitizer builds report memory errors and undefined behaviour on stderr.
  const san = /^.*(ERROR: \w+Sanitizer|runtime error:).*$/m.exec(r.stderr || '');
  if (san) return { crashed: san[0].slice(0, 300) };
  // Each line is kept as text: a file whose line was seen before has its verdict in the cache,
  // and only the others are parsed (lineRecord). The file name is read from the line's start.
  const records = new Map();
  const lines = r.stdout.split('\n');
  let index = 0;
  for (const line of lines) {
    if (!line) continue;
    const entry = { line, rec: undefined };
    let file = fileOfLine(line);
    if (file === undefined) {
      const rec = lineRecord(entry);
      if (rec.crashed) return rec;
      file = rec.file;
    }
    records.set(file !== undefined ? path.resolve(file) : files[index], entry);
    index++;
  }
  return { records, status: r.status, stderr: r.stderr };
}

// The "file" member that quarn-parse writes first, or undefined.
function fileOfLine(line) {
  const m = /^\{"file":("(?:[^"\\]|\\.)*")[,}]/.exec(line);
  if (!m) return undefined;
  try {
    return JSON.parse(m[1]);
  } catch {
    return undefined;
  }
}

// The parsed record of a kept line, or { crashed } when the line is not JSON.
function lineRecord(entry) {
  if (entry.rec === undefined) {
    try {
      entry.rec = JSON.parse(entry.line);
    } catch (e) {
      return { crashed: `output line is not JSON (${e.message}): ${entry.line.slice(0, 120)}` };
    }
  }
  return entry.rec;
}

function runWorker() {
  const { referenceTree, commentList } = require('./reference.js');
  const { normalize, diffTrees, setStrictDefaults } = require('./estree.js');
  const { digest } = require('../oracle_cache.js');
  const { root } = require('./corpus.js');
  const parser = workerData.parser;
  const verdicts = workerData.verdicts;
  setStrictDefaults(workerData.strict);
  const snippet = (buf, range) => {
    if (!range) return '';
    const s = buf.subarray(range[0], Math.min(range[1], range[0] + 240)).toString('utf8');
    return range[1] - range[0] > 240 ? s + '…' : s;
  };
  parentPort.on('message', (msg) => {
    if (msg === null) {
      process.exit(0);
    }
    const chunk = msg.files;
    let run = runParser(parser, chunk, msg.script, workerData.comments);
    const perFile = new Map();
    if (run.crashed) {
      // Find which file brings the tool down: run each file on its own.
      for (const f of chunk) {
        const one = runParser(parser, [f], msg.script, workerData.comments);
        if (one.crashed) perFile.set(f, { crashed: one.crashed });
        else perFile.set(f, one.records.get(f) ?? { missing: true });
      }
    } else {
      for (const f of chunk) perFile.set(f, run.records.get(f) ?? { missing: true });
    }
    run = null;
    const out = [];
    for (const f of chunk) {
      const buf = fs.readFileSync(f);
      let rec = perFile.get(f);
      perFile.delete(f);
      // The verdict depends on the file and on our output line alone: one seen in a run before
      // (the plain build's, for the sanitizer run) is not compared with the reference again.
      const key = rec.line === undefined ? null
        : digest([path.relative(root, f), buf, String(msg.script), String(workerData.strict), String(workerData.comments), rec.line]);
      if (key && verdicts[key]) {
        out.push({ ...verdicts[key], file: f, key, cached: true });
        continue;
      }
      if (rec.line !== undefined) rec = lineRecord(rec);
      const text = buf.toString('utf8');
      const res = { file: f, bytes: buf.length };
      if (Buffer.byteLength(text) !== buf.length) res.invalidUtf8 = true;
      if (rec.crashed) res.crashed = rec.crashed;
      else if (rec.missing) res.crashed = 'no output line for this file';
      else {
        const errors = Array.isArray(rec.errors) ? rec.errors : [];
        res.ok = rec.ok === true && errors.length === 0;
        if (!res.ok) res.errors = errors.slice(0, 3).map((e) => (typeof e === 'string' ? e : JSON.stringify(e)));
      }
      const ref = referenceTree(text, f, workerData.comments);
      if (!ref.ok) {
        res.refError = ref.error;
      } else if (res.ok) {
        const ours = normalize(rec.ast, null);
        if (workerData.comments) ours.comments = commentList(rec.ast && rec.ast.comments, null);
        const diffs = diffTrees(ref.tree, ours, DIFFS_PER_FILE);
        res.equal = diffs.length === 0;
        res.equalShape = diffs.every((d) => d.position);
        res.diffs = diffs.map((d) => ({ ...d, snippet: snippet(buf, d.range) }));
      }
      if (key && !res.crashed) res.key = key;
      out.push(res);
    }
    parentPort.postMessage(out);
  });
}

function pct(n, d) {
  return d ? ((100 * n) / d).toFixed(2) + '%' : 'n/a';
}

function report(opts, packages, results, info) {
  const { display } = info;
  results.sort((a, b) => (a.file < b.file ? -1 : 1));
  const bytes = results.reduce((s, r) => s + r.bytes, 0);
  const crashed = results.filter((r) => r.crashed);
  const failed = results.filter((r) => !r.crashed && !r.ok);
  const parsed = results.filter((r) => r.ok);
  const refOk = results.filter((r) => !r.refError);
  const compared = results.filter((r) => r.ok && !r.refError);
  const equal = compared.filter((r) => r.equal);
  const equalShape = compared.filter((r) => r.equalShape);
  const refFailed = results.filter((r) => r.refError);
  const faultOf = (r) => REFERENCE_FAULTS[r.file.split(path.sep).slice(-2).join('/')];
  const differing = compared.filter((r) => !r.equal);
  const explained = differing.filter(faultOf);

  const lines = [];
  const say = (s = '') => lines.push(s);
  say(`corpus "${opts.set}"${opts.strict ? ' (strict: null, false and [] compared)' : ''}: ${results.length} files, ${(bytes / 1e6).toFixed(1)} MB` +
    (info.sampled !== info.total ? ` (sample: ${info.sampled} of ${info.total} files${opts.filter ? `, filter "${opts.filter}"` : ''}${opts.sample > 1 ? `, every ${opts.sample}th` : ''})` : ''));
  if (packages.length) say(`packages: ${packages.map((p) => `${p.name}@${p.version} (${p.files.length})`).join(', ')}`);
  say(`parsed without errors:            ${parsed.length}/${results.length} (${pct(parsed.length, results.length)})`);
  say(`reference parser failed on:       ${refFailed.length} files (left out of the comparison)`);
  say(`ESTree equal, positions included: ${equal.length}/${compared.length} (${pct(equal.length, compared.length)})`);
  say(`ESTree equal, ignoring positions: ${equalShape.length}/${compared.length} (${pct(equalShape.length, compared.length)})`);
  if (explained.length) say(`equal, or the reference at fault:  ${equal.length + explained.length}/${compared.length} (${pct(equal.length + explained.length, compared.length)})`);
  say(`time: ${info.seconds.toFixed(1)} s with ${info.jobs} workers`);

  if (crashed.length) {
    say();
    say(`CRASHED or no output (${crashed.length}):`);
    for (const r of crashed.slice(0, 20)) say(`  ${display(r.file)}: ${r.crashed}`);
  }
  if (failed.length) {
    say();
    say(`PARSE ERRORS (${failed.length} files):`);
    for (const r of failed.slice(0, 40)) say(`  ${display(r.file)}: ${(r.errors || []).join(' | ')}${r.refError ? `   [reference fails too: ${r.refError}]` : ''}`);
  }
  if (refFailed.length) {
    say();
    say(`reference parser failures:`);
    for (const r of refFailed.slice(0, 10)) say(`  ${display(r.file)}: ${r.refError}`);
  }

  // Group differences: per category, the number of files, the occurrences and
  // the shortest example (the best reproducer).
  const cats = new Map();
  for (const r of compared) {
    if (r.equal) continue;
    const seen = new Set();
    for (const d of r.diffs) {
      let c = cats.get(d.category);
      if (!c) cats.set(d.category, (c = { category: d.category, position: d.position, files: 0, occurrences: 0, example: null }));
      c.occurrences++;
      if (!seen.has(d.category)) {
        seen.add(d.category);
        c.files++;
      }
      const len = d.range ? d.range[1] - d.range[0] : Infinity;
      if (!c.example || len < c.example.len) c.example = { len, file: display(r.file), path: d.path, expected: d.expected, actual: d.actual, range: d.range, snippet: d.snippet };
    }
  }
  const sorted = [...cats.values()].sort((a, b) => b.files - a.files || b.occurrences - a.occurrences);
  if (sorted.length) {
    say();
    say(`differences by kind (files affected, occurrences; up to ${DIFFS_PER_FILE} per file), shortest example:`);
    for (const c of sorted.slice(0, opts.show)) {
      const e = c.example;
      say(`  ${String(c.files).padStart(5)} ${String(c.occurrences).padStart(6)}  ${c.category}`);
      say(`        ${e.file} @${e.range ? e.range.join('-') : '?'} ${e.path}: reference ${e.expected}, ours ${e.actual}`);
      if (e.snippet) say(`        | ${e.snippet.replace(/\n/g, '\n        | ')}`);
    }
    if (sorted.length > opts.show) say(`  … ${sorted.length - opts.show} more kinds (--show N)`);
  }
  if (explained.length) {
    say();
    say(`differing files explained by a reference fault (${explained.length} of ${differing.length}):`);
    for (const r of explained) say(`  ${display(r.file)}: ${faultOf(r)}`);
  }
  if (opts.list) {
    say();
    say('files that differ:');
    for (const r of differing) say(`  ${display(r.file)}: ${r.diffs[0].category} at ${r.diffs[0].path}`);
  }

  const equality = compared.length ? equal.length / compared.length : 0;
  let pass = crashed.length === 0 && failed.length === 0 && results.length > 0;
  say();
  if (info.workerFailures || results.length !== info.sampled) {
    pass = false;
    say(`FAIL: ${info.workerFailures} comparison workers failed; ${results.length} of ${info.sampled} files compared`);
  }
  if (crashed.length || failed.length) say(`FAIL: ${crashed.length} crashes and ${failed.length} files with parse errors (the corpus must parse without errors)`);
  if (EQUALITY_GATE !== null && equality < EQUALITY_GATE) {
    pass = false;
    say(`FAIL: ESTree equality ${pct(equal.length, compared.length)} is below the gate of ${(EQUALITY_GATE * 100).toFixed(2)}%`);
  } else if (EQUALITY_GATE === null) {
    say(`(ESTree equality is reported, not gated yet)`);
  }
  say(pass ? 'PASS' : 'FAIL');
  console.log(lines.join('\n'));

  if (opts.json) {
    fs.writeFileSync(opts.json, JSON.stringify({
      set: opts.set, files: results.length, bytes, parsed: parsed.length, compared: compared.length,
      equal: equal.length, equalShape: equalShape.length, refFailed: refFailed.length, crashed: crashed.length,
      seconds: info.seconds,
      failures: failed.map((r) => ({ file: display(r.file), errors: r.errors })),
      categories: sorted.map((c) => ({ ...c, example: { ...c.example, len: undefined } })),
      differing: compared.filter((r) => !r.equal).map((r) => ({ file: display(r.file), first: r.diffs[0] && r.diffs[0].category })),
    }, null, 1));
  }
  process.exitCode = pass ? 0 : 1;
}
