'use strict';
// Parse throughput and memory of quarn-parse beside @babel/parser, typescript
// (createSourceFile) and oxc-parser, on the real-code corpus of the conformance
// tests (tests/js_conformance/corpus.js). Not part of CI.
//
//   node bench/parse/run.js [--parser build/bin/quarn-parse] [--baseline OTHER/quarn-parse] [--passes 3]
//                           [--only quarn,babel,...]
//
// --baseline adds another quarn-parse build (row "baseline") to the same interleaved rounds,
// for before/after comparisons on a loaded machine.
//
// Each Node parser runs in a process of its own with every source already in
// memory; the passes of all parsers are interleaved round by round after a
// warm-up round, and each parser's fastest pass counts. Memory:
// peak RSS growth while one large file's tree is alive, per MB of that file.
const fs = require('node:fs');
const path = require('node:path');
const { spawnSync, fork } = require('node:child_process');

const root = path.resolve(__dirname, '..', '..');
const MEMORY_FILES = ['@tldraw/editor/src/lib/editor/Editor.ts', 'effect/src/Effect.ts'];
const JS_PARSERS = ['babel', 'typescript', 'oxc'];

function load(name) {
  return require(require.resolve(name, { paths: [root] }));
}

// Returns parse(text, file) for one JS parser; it throws on a syntax error.
function jsParser(name) {
  if (name === 'babel') {
    const babel = load('@babel/parser');
    return (text, file) => {
      const plugins = [];
      if (/\.(tsx?|mts|cts)$/.test(file)) plugins.push('typescript');
      if (/\.(tsx|jsx)$/.test(file)) plugins.push('jsx');
      plugins.push('decorators-legacy');
      return babel.parse(text, { sourceType: 'module', plugins, errorRecovery: false, attachComment: false });
    };
  }
  if (name === 'typescript') {
    const ts = load('typescript');
    const kinds = { '.ts': ts.ScriptKind.TS, '.tsx': ts.ScriptKind.TSX, '.jsx': ts.ScriptKind.JSX, '.mts': ts.ScriptKind.TS, '.cts': ts.ScriptKind.TS };
    return (text, file) => {
      const sf = ts.createSourceFile(file, text, ts.ScriptTarget.Latest, false, kinds[path.extname(file)] ?? ts.ScriptKind.TS);
      if (sf.parseDiagnostics && sf.parseDiagnostics.length) throw new Error(ts.flattenDiagnosticMessageText(sf.parseDiagnostics[0].messageText, '\n'));
      return sf;
    };
  }
  if (name === 'oxc') {
    const oxc = load('oxc-parser');
    return (text, file) => {
      const r = oxc.parseSync(file, text, { rawTransfer: oxc.rawTransferSupported() });
      if (r.errors.length) throw new Error(r.errors[0].message);
      return r.program;
    };
  }
  throw new Error(`unknown parser ${name}`);
}

function corpusFiles() {
  return require(path.join(root, 'tests', 'js_conformance', 'corpus.js')).corpus('code').files;
}

// Child process: one JS parser with the corpus in memory; runs one timed pass
// over it per message, so the parent can interleave the parsers' passes.
function serveThroughput(name) {
  const parse = jsParser(name);
  const files = corpusFiles();
  const sources = files.map((f) => fs.readFileSync(f, 'utf8'));
  process.on('message', (msg) => {
    if (msg !== 'pass') {
      process.exit(0);
    }
    if (global.gc) global.gc();
    const t0 = process.hrtime.bigint();
    let errors = 0;
    for (let i = 0; i < files.length; i++) {
      try {
        parse(sources[i], files[i]);
      } catch {
        errors++;
      }
    }
    process.send({ seconds: Number(process.hrtime.bigint() - t0) / 1e9, errors });
  });
  process.send({ ready: true });
}

function startServer(name) {
  const child = fork(__filename, ['--serve', name], { execArgv: ['--expose-gc', '--max-old-space-size=8192'] });
  let pending = null;
  child.on('message', (m) => {
    const p = pending;
    pending = null;
    if (p) p(m);
  });
  const ask = (msg) => new Promise((resolve) => {
    pending = resolve;
    if (msg) child.send(msg);
  });
  const ready = ask(null);
  return { ready, pass: () => ask('pass'), stop: () => child.send('stop') };
}

// Child process: memory of one file's tree.
function childMemory(name, file) {
  const parse = jsParser(name);
  const text = fs.readFileSync(file, 'utf8');
  parse('let warm = 1;', 'warm.ts');
  global.gc();
  const before = process.memoryUsage();
  const rss0 = process.resourceUsage().maxRSS;
  const tree = parse(text, file);
  const peak = process.resourceUsage().maxRSS;
  global.gc();
  const after = process.memoryUsage();
  const retained = after.heapUsed + after.external - before.heapUsed - before.external;
  if (!tree) throw new Error('no tree');
  return { bytes: fs.statSync(file).size, peakGrowthKb: peak - Math.max(rss0, Math.round(before.rss / 1024)), retainedBytes: retained };
}

function runChild(args) {
  const r = spawnSync(process.execPath, ['--expose-gc', '--max-old-space-size=8192', __filename, ...args], { encoding: 'utf8', maxBuffer: 1 << 26 });
  if (r.status !== 0) throw new Error(`child ${args.join(' ')} failed: ${r.stderr}`);
  return JSON.parse(r.stdout.trim().split('\n').pop());
}

// quarn-parse: which mode parses without printing trees.
function quarnMode(parser) {
  const probe = path.join(root, 'tests', 'js_conformance', 'corpus.js');
  for (const flag of ['--bench', '--quiet']) {
    const r = spawnSync(parser, [flag, probe], { encoding: 'utf8' });
    if (r.status === 0 && !/unknown|usage/i.test(r.stderr)) return flag;
  }
  return '--jsonl';
}

function peakRssKb(cmd, args) {
  if (fs.existsSync('/usr/bin/time')) {
    const r = spawnSync('/usr/bin/time', ['-f', '%M', cmd, ...args], { encoding: 'utf8', maxBuffer: 1 << 30 });
    const m = /(\d+)\s*$/.exec(r.stderr);
    return { status: r.status, stdout: r.stdout, kb: m ? Number(m[1]) : NaN };
  }
  const r = spawnSync(cmd, args, { encoding: 'utf8', maxBuffer: 1 << 30 });
  return { status: r.status, stdout: r.stdout, kb: NaN };
}

// One pass of quarn-parse over the corpus, in batches of 400 files. With --bench
// the time is the parse time it reports; otherwise the wall clock.
function quarnPass(parser, mode, chunks) {
  const t0 = process.hrtime.bigint();
  let reported = 0;
  let haveReport = mode === '--bench';
  let errors = 0;
  for (const chunk of chunks) {
    const r = spawnSync(parser, [mode, ...chunk], { encoding: 'utf8', maxBuffer: 1 << 30, stdio: ['ignore', mode === '--jsonl' ? 'ignore' : 'pipe', 'pipe'] });
    if (r.status !== 0 && mode !== '--jsonl') errors++;
    if (mode === '--bench') {
      try {
        const j = JSON.parse(r.stdout.trim().split('\n').pop());
        reported += j.seconds;
        errors += j.errors || 0;
      } catch {
        haveReport = false;
      }
    }
  }
  const wall = Number(process.hrtime.bigint() - t0) / 1e9;
  return { seconds: haveReport ? reported : wall, errors };
}

function quarnMemory(parser, mode, file) {
  const empty = path.join(require('node:os').tmpdir(), 'quarn-bench-empty.ts');
  fs.writeFileSync(empty, '');
  const quiet = mode === '--jsonl' ? '--jsonl' : mode;
  const base = peakRssKb(parser, [quiet, empty]).kb;
  const full = peakRssKb(parser, [quiet, file]).kb;
  return { bytes: fs.statSync(file).size, peakGrowthKb: full - base, retainedBytes: NaN };
}

function fmt(x, digits = 1) {
  return Number.isFinite(x) ? x.toFixed(digits) : 'n/a';
}

function main() {
  const args = process.argv.slice(2);
  if (args[0] === '--serve') return serveThroughput(args[1]);
  if (args[0] === '--child') {
    process.stdout.write(JSON.stringify(childMemory(args[2], args[3])) + '\n');
    return;
  }
  return measure(args);
}

async function measure(args) {
  let parser = null;
  let passes = 3;
  let only = null;
  let baseline = null;
  for (let i = 0; i < args.length; i++) {
    if (args[i] === '--parser') parser = path.resolve(args[++i]);
    else if (args[i] === '--passes') passes = Number(args[++i]);
    else if (args[i] === '--only') only = new Set(args[++i].split(','));
    else if (args[i] === '--baseline') baseline = path.resolve(args[++i]);
  }
  if (!parser) {
    for (const dir of ['build', 'build-parser', 'build-conformance']) {
      const p = path.join(root, dir, 'bin', 'quarn-parse');
      if (fs.existsSync(p)) {
        parser = p;
        break;
      }
    }
  }
  let names = ['quarn', ...JS_PARSERS].filter((n) => !only || only.has(n));
  if (baseline) {
    if (!fs.existsSync(baseline)) throw new Error(`baseline ${baseline} not found`);
    names.splice(1, 0, 'baseline');
  }
  if (names.includes('quarn') && (!parser || !fs.existsSync(parser))) {
    console.error('quarn-parse not found (build it, or pass --parser PATH); skipping it');
    names = names.filter((n) => n !== 'quarn');
  }
  const memFiles = MEMORY_FILES.map((f) => path.join(root, 'node_modules', f));
  const files = corpusFiles();
  const bytes = files.reduce((sum, f) => sum + fs.statSync(f).size, 0);
  const mode = names.includes('quarn') ? quarnMode(parser) : null;
  const chunks = [];
  for (let i = 0; i < files.length; i += 400) chunks.push(files.slice(i, i + 400));

  // Passes are interleaved (one pass of each parser per round, pass 0 warms
  // up), so a change in the machine's load touches every parser alike; the
  // order rotates each round, since the parser that runs right after another
  // meets a different state of the caches and of the CPU's clock.
  const runners = {};
  for (const name of names) {
    if (name === 'quarn') runners[name] = { pass: async () => quarnPass(parser, mode, chunks), stop() {} };
    else if (name === 'baseline') runners[name] = { pass: async () => quarnPass(baseline, mode, chunks), stop() {} };
    else {
      runners[name] = startServer(name);
      await runners[name].ready;
    }
  }
  const best = Object.fromEntries(names.map((n) => [n, { seconds: Infinity, errors: 0 }]));
  for (let round = 0; round <= passes; round++) {
    for (let k = 0; k < names.length; k++) {
      const name = names[(round + k) % names.length];
      const r = await runners[name].pass();
      best[name].errors = r.errors;
      if (round > 0) best[name].seconds = Math.min(best[name].seconds, r.seconds);
    }
  }
  for (const name of names) runners[name].stop();
  const rows = names.map((name) => ({
    name,
    files: files.length,
    bytes,
    ...best[name],
    mem: memFiles.map((f) => (name === 'quarn' ? quarnMemory(parser, mode, f)
      : name === 'baseline' ? quarnMemory(baseline, mode, f) : runChild(['--child', 'memory', name, f]))),
  }));
  if (!rows.length) return;
  const mb = rows[0].bytes / 1e6;
  console.log(`corpus: ${rows[0].files} files, ${fmt(mb)} MB (tests/js_conformance/corpus.js, set "code"); best of ${passes} interleaved passes after a warm-up`);
  if (mode === '--bench') {
    console.log('quarn-parse: parse time as its --bench mode reports it (files read first, no output); JS parsers: in-process, sources preloaded');
  } else if (mode) {
    console.log(`note: quarn-parse has no --bench; timed "${mode}" by wall clock, process start${mode === '--jsonl' ? ', file reading and JSON printing' : ' and file reading'} included`);
  }
  const quarn = rows.find((r) => r.name === 'quarn');
  console.log('');
  console.log('parser       MB/s   time(s)  vs quarn  errors  | peak RSS growth per MB of source (' + MEMORY_FILES.map((f) => path.basename(f)).join(', ') + ')');
  for (const r of rows) {
    const mbs = r.bytes / 1e6 / r.seconds;
    const ratio = quarn ? (quarn.bytes / 1e6 / quarn.seconds) / mbs : NaN;
    const memText = r.mem.map((m) => `${fmt(m.peakGrowthKb / 1024 / (m.bytes / 1e6))} MB` + (Number.isFinite(m.retainedBytes) ? ` (retained ${fmt(m.retainedBytes / 1e6 / (m.bytes / 1e6))})` : '')).join(', ');
    console.log(`${r.name.padEnd(11)} ${fmt(mbs).padStart(6)} ${fmt(r.seconds, 2).padStart(8)}  ${(r.name === 'quarn' ? '1x' : Number.isFinite(ratio) ? fmt(ratio, 2) + 'x' : 'n/a').padStart(8)}  ${String(r.errors).padStart(6)}  | ${memText}`);
  }
  console.log('');
  console.log('"vs quarn": how many times faster quarn-parse is than that parser. Errors: files the parser rejected.');
}

main();
