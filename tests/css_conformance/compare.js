#!/usr/bin/env node
'use strict';
// Differential test of quarn-css against lightningcss over real CSS from npm packages, the
// hand-written cases in cases/ and the small inputs of inline_cases.js.
//
//   node compare.js --bin build/bin/quarn-css [--root DIR] [--jobs N] [--only TEXT]
//                   [--min-agree 100] [--min-equal 99] [--report OUT.md] [--dump DIR] [--verbose]
//                   [--targets QUERY] [--min-raw 0] [--max-unnamed N] [--both-references] [--cache DIR]
//
// Every input is compiled twice by each tool: plain, and with class scoping (lightningcss is
// given the same generated prefix as pattern text, "H_[local]"). Both printed results are
// minified by lightningcss with the same targets (repeated until stable) and must then be equal,
// and quarn-css's own output must not keep syntax the targets lack (features.js); where both
// reject, message and location must agree. With --targets, every input is compiled for that
// browserslist query instead of "defaults" (both tools get the same reduced targets).
//
// Where ours differs from lightningcss's output, lightningcss is asked a second way: nesting
// flattened first (nothing else lowered), then that flat stylesheet lowered for the targets.
// Ours equal to that two-step output counts as equal (its one-step lowering of nested rules
// has faults of its own, named in the report); --min-raw floors the one-step figure alone.
// With --cache DIR a verdict is kept under a digest of the input and of quarn-css's output, so
// that a later run printing the same (the sanitizer build's run) need not ask lightningcss again.
// Exits 1 when a figure is below its floor, when more differences than --max-unnamed have no
// known cause, or when the corpus is missing.
const fs = require('fs');
const os = require('os');
const path = require('path');
const settings = require('./settings');
const { startRunner } = require('./runner');
const corpus = require('./corpus');
const inlineCases = require('./inline_cases');
const { firstDifference, classify, excerpt, countDifferences, splitStatements } = require('./diff');
const { loweringGaps } = require('./features');
const oracleCache = require('../oracle_cache');

const kOlderTargets = 'safari 13, chrome 80, firefox 70';
const generated = require('./generated');
// Generated stylesheets, each compiled plain and scoped.
const kGenerated = 400;
const kMutated = 300;

function parseArgs(argv) {
  const args = {
    bin: null, root: path.resolve(__dirname, '..', '..'), jobs: Math.min(4, os.availableParallelism ? os.availableParallelism() : os.cpus().length),
    only: null, minAgree: 100, minEqual: 99, minRaw: 0, report: null, dump: null, verbose: false, timeoutMs: 20000, examples: 3,
    targets: null, bothReferences: false, maxUnnamed: Infinity, cache: null,
  };
  for (let i = 2; i < argv.length; i++) {
    const a = argv[i], v = () => argv[++i];
    if (a === '--bin') args.bin = path.resolve(v());
    else if (a === '--root') args.root = path.resolve(v());
    else if (a === '--jobs') args.jobs = Math.max(1, parseInt(v(), 10));
    else if (a === '--only') args.only = v();
    else if (a === '--min-agree') args.minAgree = parseFloat(v());
    else if (a === '--min-equal') args.minEqual = parseFloat(v());
    else if (a === '--min-raw') args.minRaw = parseFloat(v());
    else if (a === '--max-unnamed') args.maxUnnamed = parseInt(v(), 10);
    else if (a === '--report') args.report = path.resolve(v());
    else if (a === '--dump') args.dump = path.resolve(v());
    else if (a === '--examples') args.examples = parseInt(v(), 10);
    else if (a === '--verbose') args.verbose = true;
    else if (a === '--targets') args.targets = v();
    else if (a === '--both-references') args.bothReferences = true;
    else if (a === '--cache') args.cache = path.resolve(v());
    else throw new Error(`unknown argument ${a}`);
  }
  if (!args.bin) throw new Error('--bin path/to/quarn-css is required');
  return args;
}

async function pool(items, jobs, fn) {
  let next = 0;
  const workers = Array.from({ length: Math.min(jobs, items.length) }, async (_, w) => {
    while (next < items.length) {
      const i = next++;
      await fn(items[i], i, w);
    }
  });
  await Promise.all(workers);
}

// "Failed to parse CSS: <message> at <label>:<line>:<column>"
function parseFailure(text) {
  const t = text.trim().split('\n')[0];
  // The location is the last " at LABEL:LINE:COLUMN"; messages may contain " at " themselves.
  const m = /^(Failed to parse CSS|Failed to convert stylesheet to CSS): ([\s\S]*) at ([^\n]*?):(\d+):(\d+)$/.exec(t) ||
    /^(Failed to parse CSS|Failed to convert stylesheet to CSS): ([\s\S]*)$/.exec(t);
  if (!m) return { phase: null, message: t, label: null, loc: null };
  return {
    phase: m[1].startsWith('Failed to parse') ? 'parse' : 'convert',
    message: m[2],
    label: m[3] === undefined ? null : m[3],
    loc: m[4] === undefined ? null : { line: +m[4], column: +m[5] },
  };
}

// Messages that quote a token: how the token is described is the printer's own business,
// so these are compared up to the description.
const kQuotingPrefixes = [
  'Unexpected token in namespace selector: ', 'Unexpected token in attribute selector: ', 'Unexpected token ',
  'Expected identifier in class selector, got ', 'Expected | in attribute, got ', 'Expected namespace: ',
  'Invalid qualified name in attribute selector: ', 'No qualified name in attribute selector: ',
  'Invalid token in pseudo element: ', 'Unexpected identifier: ', 'Invalid value in attribute selector: ',
  "Pseudo-elements like '::before' or '::after' can't be followed by selectors like ",
];
function messageKey(message) {
  const p = kQuotingPrefixes.find((x) => message.startsWith(x));
  return p ? p.trim() + ' …' : message;
}

function sameFailure(expected, actual) {
  return expected.phase === actual.phase && messageKey(expected.message) === messageKey(actual.message) &&
    JSON.stringify(expected.loc) === JSON.stringify(actual.loc);
}

function describeFailure(f) {
  return `${f.phase === 'convert' ? 'convert' : 'parse'}: ${f.message}${f.loc ? ` @ ${f.loc.line}:${f.loc.column}` : ''}`;
}

// Compares export maps; returns a problem text or null. lightningcss's transform
// always optimises, so it drops empty rules before it exports their names;
// quarn-css prints them (no optimising pass), so a name that survives only in
// such rules (absent once our output is minified) is not an extra.
function compareExports(expected, actualText, minifiedOurs) {
  let actual;
  try {
    actual = JSON.parse(actualText);
  } catch (e) {
    return `export map is not JSON (${e.message})`;
  }
  // Only the extras are searched for: a search per name over a large stylesheet is slow.
  for (const k of Object.keys(actual || {})) {
    if (k in (expected || {})) continue;
    if (minifiedOurs !== null && !minifiedOurs.includes(actual[k].name)) delete actual[k];
  }
  const ek = Object.keys(expected || {}).sort(), ak = Object.keys(actual || {}).sort();
  const missing = ek.filter((k) => !(k in actual)), extra = ak.filter((k) => !(k in expected));
  if (missing.length) return `export map lacks ${missing.slice(0, 5).join(', ')}`;
  if (extra.length) return `export map has extra ${extra.slice(0, 5).join(', ')}`;
  for (const k of ek) {
    const e = expected[k], a = actual[k];
    if (a.name !== e.name) return `export ${k}: name ${JSON.stringify(a.name)}, expected ${JSON.stringify(e.name)}`;
    const referenced = a.referenced !== undefined ? a.referenced : a.isReferenced;
    if (referenced !== e.isReferenced) return `export ${k}: referenced ${referenced}, expected ${e.isReferenced}`;
    const norm = (list) => (list || []).map((c) => `${c.type}:${c.name}${c.specifier ? ' from ' + c.specifier : ''}`).join(' ');
    if (norm(a.composes) !== norm(e.composes)) return `export ${k}: composes [${norm(a.composes)}], expected [${norm(e.composes)}]`;
  }
  return null;
}

// One input in one mode: { group, name, cwd, file, bytes, scoped, label, expect? }.
function quarnArgv(item, tmp) {
  const argv = [];
  let exportsPath = null;
  if (item.scoped) {
    exportsPath = path.join(tmp, `exports-${item.index}-${item.scoped ? 's' : 'p'}.json`);
    argv.push('--scoped', item.label, '--exports', exportsPath);
  }
  if (item.query) argv.push('--targets', item.query);
  argv.push(item.file);
  return { argv, exportsPath };
}

// Both tools' output for one input, once more.
async function outputsOf(item, args, defaultTargets, tmp, runner) {
  const targets = item.query ? settings.resolveTargets(item.query) : defaultTargets;
  const ll = settings.compileWithLightning(item.label, item.bytes, targets, item.scoped);
  const q = await runner.run(args.bin, quarnArgv(item, tmp).argv, item.cwd, args.timeoutMs);
  return { ours: q.code === 0 ? q.stdout : q.stderr, ll: ll.css };
}

async function compareOne(item, args, defaultTargets, tmp, runner, cache) {
  const result = { item, status: null, category: null, detail: null };
  const targets = item.query ? settings.resolveTargets(item.query) : defaultTargets;
  const { argv, exportsPath } = quarnArgv(item, tmp);
  const q = await runner.run(args.bin, argv, item.cwd, args.timeoutMs);
  if (args.dump) dump(args.dump, item, settings.compileWithLightning(item.label, item.bytes, targets, item.scoped), q);

  // Sanitizer builds exit with 1 too, so their reports are recognised by text.
  const sanitizer = /ERROR: (?:Address|Leak|Memory|Thread)Sanitizer|runtime error: /.exec(q.stderr);
  if (q.timedOut || q.signal || (q.code !== 0 && q.code !== 1) || sanitizer) {
    result.status = 'crash';
    result.category = q.timedOut ? 'quarn-css hangs (timeout)' : sanitizer ? `quarn-css sanitizer report (${sanitizer[0].trim()})`
      : `quarn-css crashes (${q.signal || 'exit ' + q.code})`;
    result.detail = q.stderr.slice(0, 300);
    return result;
  }
  // The small inputs run twice: output that changes between runs means memory read before written.
  if (item.group === 'cases' || item.group === 'inline') {
    const again = await runner.run(args.bin, argv, item.cwd, args.timeoutMs);
    if (again.code !== q.code || again.stdout !== q.stdout || again.stderr !== q.stderr) {
      result.status = 'crash';
      result.category = 'quarn-css output differs between two runs';
      result.detail = { first: (q.stdout || q.stderr).slice(0, 200), second: (again.stdout || again.stderr).slice(0, 200) };
      return result;
    }
  }
  let exportsText = null;
  if (item.scoped && q.code === 0) {
    try {
      exportsText = fs.readFileSync(exportsPath, 'utf8');
    } catch {
      exportsText = null;
    }
  }
  // The rest depends only on the input and on what quarn-css printed: the same output as in an
  // earlier run (the plain build's, for the sanitizer run) has the same verdict.
  const key = args.dump ? null : oracleCache.digest([item.group, item.pkg, item.name, item.file, item.label, item.scoped,
    item.query || '', item.expect || null, item.bytes, JSON.stringify(targets || null), args.bothReferences,
    String(q.code), q.stdout, q.stderr, exportsText === null ? '(none)' : exportsText]);
  const known = key && cache.get(key);
  if (known) {
    const { rerun, ...verdict } = known;
    Object.assign(result, verdict);
    // Both outputs again for the second run of a difference without a cause (see main).
    if (rerun) keepOutputs(result, q.stdout, settings.compileWithLightning(item.label, item.bytes, targets, item.scoped).css);
    return result;
  }
  judge(result, item, args, targets, q, exportsText);
  if (key) {
    const { item: _, ...verdict } = result;
    cache.set(key, result.outputs ? { ...verdict, rerun: true } : verdict);
  }
  return result;
}

function judge(result, item, args, targets, q, exportsText) {
  const ll = settings.compileWithLightning(item.label, item.bytes, targets, item.scoped);
  const qOk = q.code === 0;
  const expectFailure = item.expect && !item.expect.accept ? item.expect : null;

  if (expectFailure) {
    const want = { phase: expectFailure.phase || 'parse', message: expectFailure.message, loc: expectFailure.line === null ? null : { line: expectFailure.line, column: expectFailure.column } };
    if (ll.ok || !sameFailure(want, ll)) result.oracleDrift = ll.ok ? 'lightningcss now accepts it' : describeFailure(ll);
    if (qOk) {
      result.status = 'disagree';
      result.category = `quarn-css accepts invalid input (${messageKey(want.message)})`;
      result.detail = { input: item.bytes.toString(), expected: describeFailure(want), actual: q.stdout.slice(0, 200) };
      return result;
    }
    return compareFailures(result, want, q, item);
  }

  if (!ll.ok && !qOk) return compareFailures(result, ll, q, item);
  if (!ll.ok) {
    result.status = 'disagree';
    result.category = `quarn-css accepts what lightningcss rejects (${messageKey(ll.message)})`;
    result.detail = { expected: ll.full, actual: '(accepted)' };
    return result;
  }
  if (!qOk) {
    const f = parseFailure(q.stderr);
    result.status = 'disagree';
    result.category = `quarn-css rejects valid CSS (${messageKey(f.message)})`;
    result.detail = { expected: '(accepted)', actual: q.stderr.trim().slice(0, 300) };
    return result;
  }

  // Both accept.
  const printed = q.stdout;
  const problems = [];
  if (!printed.endsWith('\n')) problems.push('output does not end with a line feed');
  if (item.scoped && exportsText === null) {
    problems.push('no export map written');
    exportsText = '{}';
  }
  let b = settings.minifyWithLightning(printed, targets);
  if (!b.ok) {
    result.status = 'differ';
    result.category = `quarn-css output does not parse (${messageKey(b.message)})`;
    result.detail = { expected: '', actual: b.message + (b.loc ? ` @ ${b.loc.line}:${b.loc.column}` : ''), raw: printed.slice(0, 300) };
    return result;
  }
  // Our minified output against one lightningcss reference: one minify each usually settles it;
  // the passes to a fixpoint only run when they differ.
  let canonicalOurs = null;
  const against = (reference) => {
    const a = settings.minifyWithLightning(reference.css, targets);
    if (a.ok && a.css === b.css) return { a, ours: b, equal: true };
    if (!a.ok) return { a, ours: b, equal: false };
    const ca = settings.canonicalWithLightning(reference.css, targets);
    canonicalOurs = canonicalOurs || settings.canonicalWithLightning(printed, targets);
    return { a: ca, ours: canonicalOurs, equal: ca.ok && canonicalOurs.ok && ca.css === canonicalOurs.css };
  };
  const one = against(ll);
  // The two-step reference is only needed where the one-step one differs, unless both are
  // asked for (--both-references), to count the stylesheets each one alone would decide.
  const ll2 = one.equal && !args.bothReferences ? { ok: false } : settings.compileTwoStepWithLightning(item.label, item.bytes, targets, item.scoped);
  const two = ll2.ok ? against(ll2) : { equal: false };
  result.reference = { one: one.equal, two: ll2.ok || !one.equal ? two.equal : null };
  // The reference that decides: the one-step output, or else the two-step one where that one
  // alone equals ours (a fault of the one-step lowering, named below where its form is known).
  const decided = one.equal || !two.equal ? { ll, cmp: one } : { ll: ll2, cmp: two };
  if (item.scoped) {
    const p = compareExports(decided.ll.exports, exportsText, decided.cmp.ours.ok ? decided.cmp.ours.css : null);
    if (p) problems.push(p);
  }
  if (!one.equal && !two.equal) {
    const { a } = one;
    if (!a.ok) {
      result.status = 'differ';
      result.category = `lightningcss output does not parse (${a.message})`;
      result.cause = 'lightningcss prints CSS that it cannot read back (its bug)';
      return result;
    }
    const ours = one.ours.ok ? one.ours : b;
    const d = firstDifference(a.css, ours.css);
    result.status = 'differ';
    result.category = classify(d);
    result.detail = { ...excerpt(d), statements: countDifferences(a.css, ours.css) };
    result.cause = knownCause(a.css, ours.css, targets);
    if (!result.cause && two.a && two.a.ok) result.cause = knownTwoStepCause(two.a.css, (two.ours.ok ? two.ours : b).css, targets);
    if (!result.cause) result.cause = combinedCause(a.css, ours.css, targets, false);
    if (!result.cause && two.a && two.a.ok) result.cause = combinedCause(two.a.css, (two.ours.ok ? two.ours : b).css, targets, true);
    // Kept for the second run of a difference without a cause (see main), then dropped.
    if (!result.cause) keepOutputs(result, printed, ll.css);
    return result;
  }
  // What the targets lack is counted in the text of each reference; a list split in one and
  // not in the other changes the counts but not what is lowered, so either reference will do.
  const gaps = [ll, ll2].filter((x) => x.ok).map((x) => loweringGaps(x.css, printed, targets)).reduce((x, y) => (y.length < x.length ? y : x));
  if (gaps.length) {
    result.status = 'differ';
    result.category = `not lowered: ${gaps[0]}`;
    result.detail = { gaps };
    return result;
  }
  if (problems.length) {
    result.status = 'differ';
    // Group by the kind of problem, not by the names involved.
    result.category = problems[0].replace(/^(export map (?:lacks|has extra)) .*/, '$1 names').replace(/^export \S+: (\w+).*/, 'export map: wrong $1');
    result.detail = { problems };
    return result;
  }
  result.status = 'equal';
  if (!one.equal) {
    result.twoStep = true;
    result.cause = one.a.ok
      ? knownCause(one.a.css, (one.ours.ok ? one.ours : b).css, targets) || 'its one-step output differs from its own two-step output in a form not named yet'
      : 'lightningcss prints CSS that it cannot read back (its bug)';
  }
  return result;
}

function keepOutputs(result, ours, ll) {
  Object.defineProperty(result, 'outputs', { value: { ours, ll }, enumerable: false, configurable: true });
}

function compareFailures(result, want, q, item) {
  const got = parseFailure(q.stderr);
  result.status = 'both-reject';
  if (sameFailure(want, got)) {
    result.messageMatch = true;
    if (got.label !== null && want.loc && got.label !== item.label) {
      result.messageMatch = false;
      result.category = 'error location names another file';
      result.detail = { expected: item.label, actual: got.label };
    }
    if (result.messageMatch && messageKey(want.message) !== want.message && got.message !== want.message) result.tokenWording = true;
    return result;
  }
  result.messageMatch = false;
  const what = want.phase !== got.phase ? 'phase' : messageKey(want.message) !== messageKey(got.message) ? 'message' : 'location';
  result.category = `error ${what} differs (${messageKey(want.message)})`;
  result.detail = { input: item.group === 'inline' ? item.bytes.toString() : undefined, expected: describeFailure(want), actual: q.stderr.trim().slice(0, 300) };
  return result;
}

function dump(dir, item, ll, q) {
  const base = path.join(dir, `${item.scoped ? 'scoped' : 'plain'}`, item.name.replace(/[^\w.-]+/g, '_'));
  fs.mkdirSync(path.dirname(base), { recursive: true });
  fs.writeFileSync(base + '.lightningcss.css', ll.ok ? ll.css : ll.full + '\n');
  fs.writeFileSync(base + '.quarn.css', q.code === 0 ? q.stdout : q.stderr);
}

function pct(n, d) {
  return d ? (100 * n / d).toFixed(2) + '%' : 'n/a';
}

async function main() {
  const args = parseArgs(process.argv);
  if (!fs.existsSync(args.bin)) {
    console.error(`quarn-css not found at ${args.bin}`);
    process.exit(1);
  }
  const { files, missing } = corpus.collect(args.root);
  if (missing.length) {
    console.error(`corpus packages missing from ${path.join(args.root, 'node_modules')}: ${missing.join(', ')} (run npm install)`);
    process.exit(1);
  }
  const query = args.targets;
  const targets = settings.resolveTargets(query || 'defaults');
  const tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'css-conformance-'));
  const items = [];
  files.forEach((f, i) => {
    if (args.only && !f.rel.includes(args.only)) return;
    const group = f.pkg === 'cases' ? 'cases' : 'corpus';
    const name = f.pkg === 'cases' ? path.basename(f.rel) : f.rel.replace(/^node_modules\//, '');
    for (const scoped of [false, true]) {
      items.push({ index: i, group, pkg: f.pkg, name, cwd: args.root, file: f.rel, bytes: f.bytes, scoped, label: scoped ? `${f.rel}:${i}` : f.rel, query });
    }
    // The hand-written cases once more for browsers that lack far more (nesting, ranges, colours,
    // :is(), logical properties...): lowering that "defaults" never asks for. Reported apart, not gated.
    if (group === 'cases' && !query) {
      items.push({ index: i, group: 'older', pkg: `cases (${kOlderTargets})`, name: `${name} [older targets]`, cwd: args.root,
        file: f.rel, bytes: f.bytes, scoped: false, label: f.rel, query: kOlderTargets });
    }
  });
  inlineCases.forEach((c, i) => {
    if (args.only && !c.css.includes(args.only)) return;
    const dir = path.join(tmp, `inline-${i}`);
    fs.mkdirSync(dir);
    const bytes = Buffer.from(c.css);
    fs.writeFileSync(path.join(dir, 'in.css'), bytes);
    items.push({
      index: files.length + i, group: 'inline', pkg: 'inline', name: `inline #${i}`, cwd: dir, file: 'in.css', bytes,
      scoped: !!c.scoped, label: c.scoped ? 'src/Card.tsx:2' : 'in.css', expect: c, query,
    });
  });

  // Corpus stylesheets with a few random edits each: the faults real files get while being written.
  generated.mutate(files, kMutated).forEach((css, i) => {
    if (args.only && !'mutated'.includes(args.only)) return;
    const dir = path.join(tmp, `mutated-${i}`);
    fs.mkdirSync(dir);
    const bytes = Buffer.from(css);
    fs.writeFileSync(path.join(dir, 'in.css'), bytes);
    for (const scoped of [false, true]) {
      items.push({
        index: files.length + inlineCases.length + kGenerated + i, group: 'mutated', pkg: 'mutated', name: `mutated #${i}`,
        cwd: dir, file: 'in.css', bytes, scoped, label: scoped ? 'src/Card.tsx:2' : 'in.css', query,
      });
    }
  });
  generated.generate(kGenerated).forEach((css, i) => {
    if (args.only && !'generated'.includes(args.only)) return;
    const dir = path.join(tmp, `generated-${i}`);
    fs.mkdirSync(dir);
    const bytes = Buffer.from(css);
    fs.writeFileSync(path.join(dir, 'in.css'), bytes);
    for (const scoped of [false, true]) {
      items.push({
        index: files.length + inlineCases.length + i, group: 'generated', pkg: 'generated', name: `generated #${i}`,
        cwd: dir, file: 'in.css', bytes, scoped, label: scoped ? 'src/Card.tsx:2' : 'in.css', query,
      });
    }
  });

  const started = Date.now();
  const results = new Array(items.length);
  const runners = Array.from({ length: args.jobs }, startRunner);
  const cache = oracleCache.open(args.cache, `css_conformance-${query || 'defaults'}`, oracleCache.salt({
    root: args.root, packages: ['lightningcss', 'browserslist', 'caniuse-lite'], sources: oracleCache.harnessSources(__dirname),
  }));
  await pool(items, args.jobs, async (item, i, w) => {
    const first = await compareOne(item, args, targets, tmp, runners[w], cache);
    results[i] = first;
    if (!first.outputs) return;
    // A difference without a cause runs once more, to tell a side whose output changes between
    // runs (ours: a fault, reported as such; lightningcss's: named) from a lasting difference.
    const before = first.outputs;
    delete first.outputs;
    const again = await outputsOf(item, args, targets, tmp, runners[w]);
    if (again.ours !== before.ours) {
      results[i] = { ...first, status: 'crash', category: 'quarn-css output differs between two runs', detail: { first: before.ours.slice(0, 200), second: again.ours.slice(0, 200) } };
    } else if (again.ll !== before.ll) {
      first.cause = 'lightningcss output differs between two runs of the same input (its nondeterminism)';
    }
  });
  for (const r of runners) r.stop();
  cache.save();
  const seconds = (Date.now() - started) / 1000;
  fs.rmSync(tmp, { recursive: true, force: true });

  const summary = summarize(results);
  print(summary, results, args, targets, seconds);
  if (args.cache) {
    const { hits, misses } = cache.stats();
    console.log(`  verdicts: ${hits} on the same output as a run before (from ${args.cache}), ${misses} computed`);
  }
  if (args.report) fs.writeFileSync(args.report, markdown(summary, results, args, targets));
  const generatedOk = ['generated', 'mutated'].every((k) => summary[k].agree === summary[k].total && summary[k].valid === summary[k].total);
  const unnamed = unnamedDifferences(summary).length;
  const ok = summary.agreePct >= args.minAgree && summary.equalPct >= args.minEqual && summary.equalRawPct >= args.minRaw && generatedOk
    && unnamed <= args.maxUnnamed;
  const goal = summary.agreePct >= 100 && summary.equalPct >= 99 ? 'goal met' : 'goal: agreement 100%, equal >= 99%';
  console.log(`css conformance: ${ok ? 'pass' : 'FAIL'} (floor: agreement >= ${args.minAgree}%, equal >= ${args.minEqual}%, ` +
    `equal to the one-step output >= ${args.minRaw}%${args.maxUnnamed < Infinity ? `, differences without a known cause <= ${args.maxUnnamed}` : ''}; ${goal})`);
  process.exit(ok ? 0 : 1);
}

// Differences whose cause is known to lie in lightningcss, recognised by their text, so the
// report says why instead of leaving them among the open ones.
const kKnownQuirks = [
  [/grid:none \/ 1fr/, 'lightningcss turns grid: auto-flow / … into none / … (its bug, not idempotent)'],
  [/animation:[^;}]*_(?:inherit|initial|unset|revert|revert-layer)\b/, 'lightningcss scopes a CSS-wide keyword in animation as a keyframes name (its bug)'],
  [/:is\([^{]*\.(?:[\w-]+) [^{]*\)\{|-o-prefocus/, 'lightningcss optimiser split or wrapped a selector list (see notes)'],
  [/@media \([^)]*[<>]=?[^)]*[<>]/, 'two-sided range lowered: opera 80 (op_mob) lacks range syntax; lightningcss has no opera data for it'],
];
// Blocks `@supports (color:lab(0% 0 0)){…}` (and their display-p3 twins, which older targets
// get) at any depth, as they are written.
function labSupportsBlocks(css) {
  const out = [];
  for (const head of ['@supports (color:lab(0% 0 0)){', '@supports (color:color(display-p3 0 0 0)){']) {
    for (let i = css.indexOf(head); i >= 0; i = css.indexOf(head, i + 1)) {
      let depth = 0, j = i + head.length - 1;
      for (; j < css.length; j++) {
        if (css[j] === '{') depth++;
        else if (css[j] === '}' && --depth === 0) break;
      }
      out.push(css.slice(i, j + 1));
    }
  }
  return out;
}

// Differences that lightningcss's own faults explain, checked on the whole minified
// outputs: undo the fault in its output, and ours must then be the same.
// Rules for one text direction, as logical properties are lowered for browsers without them
// (:lang() over the right-to-left languages, or :dir()).
// lightningcss writes an empty :is() for a rule whose selector ends in a pseudo-element.
const kDirectionRules = /(?<=^|[{}])[^{}@]*(?::lang\(ae|:dir\(|:is\(\))[^{}]*\{[^{}]*\}/g;

const kP3 = /color\(display-p3 ([^)]*)\)/g;
function sameButP3Digits(expected, actual) {
  if (!expected.includes('display-p3') || expected.replace(kP3, 'p3') !== actual.replace(kP3, 'p3')) return false;
  const numbers = (css) => [...css.matchAll(kP3)].flatMap((m) => m[1].trim().split(/[\s/]+/).map(Number));
  const e = numbers(expected), a = numbers(actual);
  return e.length === a.length && e.every((v, i) => Math.abs(v - a[i]) <= 1.5e-6);
}

const kKeptComplexIs = 'lightningcss keeps an :is() around a nested complex selector for targets without :is(), '
  + 'which then drop the rule; ours writes out the selectors it stands for';

function knownCause(expected, actual, targets) {
  // lightningcss splits a selector list with a vendor-prefixed pseudo the targets lack, merges
  // the supported part into a rule before it and loses the split-off one: ours keeps it.
  const theirs = new Set(splitStatements(expected));
  const lost = splitStatements(actual).filter((stmt) => !theirs.has(stmt));
  if (lost.length && lost.every((stmt) => /^[^{@]*:-(?:o|moz|ms|webkit)-[^{]*\{[^{}]*\}$/.test(stmt))) {
    let kept = actual;
    for (const stmt of lost) kept = kept.replace(stmt, '');
    const k = settings.canonicalWithLightning(kept, targets);
    if (k.ok && k.css === expected) return 'lightningcss merges the supported part of a split selector list into the rule before it and drops the vendor-prefixed part (its bug)';
  }
  // lightningcss drops !important from the per-direction copies it writes for logical
  // properties (they lose to any other declaration): with ours dropped too, both are the same.
  if (/!important/.test(actual) && actual.search(kDirectionRules) >= 0) {
    const dropped = actual.replace(kDirectionRules, (rule) => rule.replace(/!important/g, ''));
    const d = settings.canonicalWithLightning(dropped, targets);
    if (d.ok && d.css === expected) return 'lightningcss drops !important from the per-direction copies of logical properties (its bug)';
  }
  // lightningcss writes the per-direction copies of a rule's logical properties under the
  // selector of the rule nested after it (wrong elements get them) and then splits the lists
  // around them: without those copies, both outputs minify to the same rules.
  if (expected.search(kDirectionRules) >= 0 || actual.search(kDirectionRules) >= 0) {
    const without = (css) => settings.canonicalWithLightning(css.replace(kDirectionRules, ''), targets);
    const e = without(expected), a = without(actual);
    const count = (css) => (css.match(kDirectionRules) || []).length;
    if (e.ok && a.ok && e.css === a.css) {
      // Fewer copies than ours: some were left out, not only misplaced.
      return count(expected) < count(actual)
        ? 'lightningcss leaves out or misplaces the per-direction copies of logical properties in a nested rule or at-rule (its bug)'
        : 'lightningcss puts the per-direction copies of logical properties under the selector of the rule nested after them (its bug)';
    }
    if (e.ok && a.ok && sameButP3Digits(e.css, a.css)) {
      return 'lightningcss misplaces per-direction copies and computes display-p3 in single precision (its bugs)';
    }
  }
  // lightningcss converts to display-p3 in single precision, so its sixth digit may be off
  // by one (a neutral grey gets unequal channels): ours is the value rounded from double
  // precision. Equal but for such digits counts as that cause.
  if (sameButP3Digits(expected, actual)) {
    return 'lightningcss computes display-p3 in single precision: the sixth digit is off by one (its rounding error)';
  }
  // Declarations of an at-rule nested in a style rule get their @supports copy under the
  // selector of the rule nested after them: a copy we do not print, since its selector is wrong.
  const ours = new Set(labSupportsBlocks(actual));
  let trimmed = expected;
  for (const block of labSupportsBlocks(expected)) {
    if (ours.has(block)) continue;
    const decls = block.slice(block.indexOf('{', block.indexOf('{') + 1) + 1);
    const names = [...decls.matchAll(/(--[\w-]+):/g)].map((m) => m[1]);
    const selector = block.slice(block.indexOf('{') + 1, block.indexOf('{', block.indexOf('{') + 1));
    // In our output the rule with that selector must not set those properties.
    const rule = actual.indexOf(selector + '{');
    const body = rule >= 0 ? actual.slice(rule, actual.indexOf('}', rule)) : '';
    if (names.length && rule >= 0 && names.every((n) => !body.includes(n + ':'))) trimmed = trimmed.replace(block, '');
  }
  if (trimmed !== expected && trimmed === actual) {
    return 'lightningcss adds the @supports copy of declarations in a nested at-rule under the selector of the rule after them (its bug)';
  }
  // Both of the last two faults in one stylesheet.
  if (trimmed !== expected && trimmed.search(kDirectionRules) >= 0) {
    const without = (css) => settings.canonicalWithLightning(css.replace(kDirectionRules, ''), targets);
    const e = without(trimmed), a = without(actual);
    if (e.ok && a.ok && e.css === a.css) {
      return 'lightningcss misplaces per-direction copies and @supports copies under the selector of the rule nested after them (its bugs)';
    }
  }
  // A CSS-wide keyword in animation scoped as if it were a keyframes name.
  const keyword = /(animation(?:-name)?:(?:[^;{}]*[\s,])?)[\w-]+_(inherit|initial|unset|revert-layer|revert)\b/g;
  if (keyword.test(expected)) {
    // A keyword declaration also sorts elsewhere in its rule, so order within rules is ignored.
    const sorted = (css) => css.replace(/\{([^{}]*)\}/g, (m, body) => '{' + body.split(';').sort().join(';') + '}');
    const undone = sorted(trimmed.replace(keyword, '$1$2'));
    if (undone === sorted(actual)) {
      return trimmed === expected
        ? 'lightningcss scopes a CSS-wide keyword in animation as a keyframes name (its bug)'
        : 'lightningcss scopes a CSS-wide keyword in animation and misplaces @supports copies (its bugs)';
    }
  }
  // grid: auto-flow / … becomes none / …, which then prints differently on each pass.
  if (/grid:none \//.test(expected) && expected.replace(/grid:none \/ ?/g, 'grid:none/') === actual.replace(/grid:none\/ ?/g, 'grid:none/')) {
    return 'lightningcss turns grid: auto-flow / … into none / … (its bug, not idempotent)';
  }
  // A nested selector after a descendant combinator, `X &` with & a complex selector, is
  // `X :is(A > B)`: X may be A itself or an ancestor of it. lightningcss, splitting a list
  // for targets without :is(), prints `X A > B`, where X must be an ancestor of A.
  const unwrapped = unwrapComplexIs(actual);
  if (unwrapped !== actual) {
    const u = settings.canonicalWithLightning(unwrapped, targets);
    if (u.ok && (u.css === expected || sameUpToOrder(expected, u.css))) {
      return 'lightningcss drops the :is() around a nested complex selector after a descendant combinator, so fewer elements match (its bug)';
    }
  }
  // Ours collapsed back to lightningcss's form, one list at a time and then with adjacent rules
  // of the same declarations as one list (the minifier splits lists holding :is() or :where()).
  const sameAs = (css) => {
    const c = settings.canonicalWithLightning(css, targets);
    return c.ok && (c.css === expected || !!sameUpToOrder(expected, c.css) || sameRuleSets(expected, c.css));
  };
  const collapsed = collapseComplexLowering(actual);
  if (collapsed !== actual && sameAs(collapsed)) return kKeptComplexIs;
  const collapsedAcross = collapseAcrossRules(actual);
  if (collapsedAcross !== collapsed && sameAs(collapsedAcross)) return kKeptComplexIs;
  // Or lightningcss's :is() written out as ours writes it (the sibling forms too).
  const expanded = expandComplexIs(expected);
  if (expanded !== expected) {
    const e = settings.canonicalWithLightning(expanded, targets);
    // Ours expanded too: an :is() the author wrote is then written out on both sides.
    const a = settings.canonicalWithLightning(expandComplexIs(actual), targets);
    if (e.ok && a.ok && (e.css === a.css || sameUpToOrder(e.css, a.css) || sameRuleSets(e.css, a.css))) return kKeptComplexIs;
  }
  // Where lightningcss drops that :is() (splitting a list), its form is ours without the others.
  const kDroppedIs = 'lightningcss drops the :is() around a nested complex selector after a descendant combinator, so fewer elements match (its bug)';
  const dropped = collapseComplexLowering(actual, false);
  if (dropped !== actual && sameAs(dropped)) return kDroppedIs;
  const droppedAcross = collapseAcrossRules(actual, false);
  if (droppedAcross !== dropped && sameAs(droppedAcross)) return kDroppedIs;
  const order = sameUpToOrder(expected, actual);
  if (order) {
    return ['the same declarations in another order within their rules, no two reordered ones setting the same property (both correct)', ...order.faults].join('; ');
  }
  return null;
}

// The same, against the two-step reference.
function knownTwoStepCause(expected, actual, targets) {
  // lightningcss's one-step lowering writes no @supports copy for the declarations of an
  // at-rule nested in a style rule (or writes it under another selector), and neither does
  // ours; on flat input it writes the copy. Without those copies both are the same.
  const ours = new Set(labSupportsBlocks(actual));
  let trimmed = expected;
  for (const block of labSupportsBlocks(expected)) if (!ours.has(block)) trimmed = trimmed.replace(block, '');
  if (trimmed !== expected) {
    const t = settings.canonicalWithLightning(trimmed, targets);
    const copies = 'in two steps lightningcss adds @supports copies for declarations in nested at-rules, which ours (as its one-step output) leaves out';
    if (t.ok && (t.css === actual || sameUpToOrder(t.css, actual))) return copies;
    const more = t.ok ? knownCause(t.css, actual, targets) : null;
    if (more) return `${copies}; and ${more}`;
  }
  const cause = knownCause(expected, actual, targets);
  return cause ? `against its two-step output: ${cause}` : null;
}

// Several of the faults above in one stylesheet: each is undone in turn (on the side that has
// it, or on both where the fault is a form the other side must not have either) and the
// results must then be the same. Tried only when no single fault explains a difference.
// (The pseudo-element may come first: `::part(x):not(:is())`.)
const kDirectionWithPseudo = /(?<=^|[{}])[^{}@]*(?:(?::lang\(ae|:dir\(|:is\(\))[^{}]*(?:::|:before|:after)|::[^{}]*:is\(\))[^{}]*\{[^{}]*\}/g;
function combinedCause(expected, actual, targets, twoStep) {
  const complexIs = (css) => (css.match(/ :is\(/g) || []).length;
  const steps = [
    twoStep ? null : ['lightningcss misplaces or leaves out per-direction copies of logical properties (its bug)',
      (e, a) => [e.replace(kDirectionRules, ''), a.replace(kDirectionRules, '')]],
    ['lightningcss scopes a CSS-wide keyword in animation as a keyframes name (its bug)',
      (e, a) => [e.replace(/(animation(?:-name)?:(?:[^;{}]*[\s,])?)[\w-]+_(inherit|initial|unset|revert-layer|revert)\b/g, '$1$2'), a]],
    ['lightningcss drops !important from the per-direction copies of logical properties (its bug)',
      (e, a) => (/!important/.test(a) ? [e, a.replace(kDirectionRules, (rule) => rule.replace(/!important/g, ''))] : null)],
    ['lightningcss writes the per-direction copies of a rule ending in a pseudo-element under an empty :is() (its bug)',
      (e, a) => (/:is\(\)/.test(e) ? [e.replace(kDirectionWithPseudo, ''), a.replace(kDirectionWithPseudo, '')] : null)],
    ['lightningcss drops the :is() around a nested complex selector after a descendant combinator (its bug)',
      (e, a) => {
        if (complexIs(a) > complexIs(e)) return [unwrapComplexIs(e), unwrapComplexIs(a)];
        return null;
      }],
    // Written out on its side where it can be (ours collapsed would also catch the selectors of
    // the next fault), else ours collapsed.
    [kKeptComplexIs, (e, a) => {
      const x = expandComplexIs(e);
      if (x !== e) return [x, expandComplexIs(a)];
      const c = collapseAcrossRules(a);
      return c !== a ? [e, c] : null;
    }],
    // Only the selectors its side lacks are dropped from ours.
    ['lightningcss drops the :is() around a nested complex selector after a descendant combinator (its bug)',
      (e, a) => {
        const c = collapseAcrossRules(a, false, (sel) => e.includes(sel));
        return c !== a ? [e, c] : null;
      }],
    [twoStep ? 'its two-step output has @supports copies for declarations in nested at-rules, which ours (as its one-step output) leaves out'
      : 'lightningcss writes @supports copies of declarations in nested at-rules under another selector (its bug)',
    (e, a) => {
      const ours = new Set(labSupportsBlocks(a));
      let t = e;
      for (const block of labSupportsBlocks(e)) if (!ours.has(block)) t = t.replace(block, '');
      return t === e ? null : [t, a];
    }],
  ].filter(Boolean);
  // Both sides are minified already: one more pass settles most; the fixpoint only where not.
  const memo = new Map();
  const minified = (css, canonical) => {
    const key = (canonical ? 'c' : 'm') + css;
    if (!memo.has(key)) memo.set(key, canonical ? settings.canonicalWithLightning(css, targets) : settings.minifyWithLightning(css, targets));
    return memo.get(key);
  };
  const same = (e, a) => {
    const x1 = minified(e, false), y1 = minified(a, false);
    if (x1.ok && y1.ok && x1.css === y1.css) return [];
    const x = minified(e, true), y = minified(a, true);
    if (!x.ok || !y.ok) return false;
    if (x.css === y.css || sameRuleSets(x.css, y.css)) return [];
    if (sameButP3Digits(x.css, y.css)) return [kDeclarationFaults.p3];
    const order = sameUpToOrder(x.css, y.css);
    return order ? ['declarations otherwise in another order, none setting the same property (both correct)', ...order.faults] : false;
  };
  const attempt = (chosen) => {
    let e = expected, a = actual;
    for (const i of chosen) {
      // A fault already undone with another one leaves nothing to undo.
      const r = steps[i][1](e, a);
      if (r) [e, a] = r;
    }
    return same(e, a);
  };
  // All the faults undone first (one check where none explains it); then each is put back
  // where it is not needed, so that only the faults the difference shows are named.
  let chosen = steps.map((_, i) => i).filter((i) => {
    const r = steps[i][1](expected, actual);
    return r && (r[0] !== expected || r[1] !== actual);
  });
  let rest = chosen.length ? attempt(chosen) : false;
  // An undo that was not needed may spoil the rest (a copy taken for missing that ours has
  // with other digits): once without each.
  for (const i of rest ? [] : [...chosen]) {
    const fewer = chosen.filter((j) => j !== i);
    rest = fewer.length ? attempt(fewer) : false;
    if (rest) {
      chosen = fewer;
      break;
    }
  }
  if (!rest) return null;
  for (const i of [...chosen]) {
    const fewer = chosen.filter((j) => j !== i);
    const r = fewer.length ? attempt(fewer) : same(expected, actual);
    if (r) [chosen, rest] = [fewer, r];
  }
  return [...chosen.map((i) => steps[i][0]), ...rest].join('; ') + (twoStep ? ' (against its two-step output)' : '');
  return null;
}

// ` :is(A > B)` (one complex selector, after a descendant combinator) becomes ` A > B`.
function unwrapComplexIs(css) {
  let out = '', from = 0;
  for (let i = css.indexOf(' :is('); i >= 0; i = css.indexOf(' :is(', i + 1)) {
    let depth = 0, j = i + 4, comma = false, combinator = false;
    for (; j < css.length; j++) {
      const c = css[j];
      if (c === '(') depth++;
      else if (c === ')' && --depth === 0) break;
      else if (depth === 1 && c === ',') comma = true;
      else if (depth === 1 && (c === '>' || c === '+' || c === '~' || c === ' ')) combinator = true;
    }
    if (j >= css.length || comma || !combinator) continue;
    out += css.slice(from, i + 1) + css.slice(i + 5, j);
    from = j + 1;
  }
  return from ? out + css.slice(from) : css;
}

// Ours, written for targets without :is(): `X :is(A > B)` becomes `X.A > B, X A > B` (and
// `X :is(A B)` also gets `A X B`), which match what the :is() matches. lightningcss keeps the
// :is(). Undone on ours: the selectors that differ from another of the same list only by
// that descendant space left out, or by the compounds around it swapped, are dropped, and
// the one with the space gets its :is() back (`wrap`), as lightningcss prints it. `keep`: merged
// selectors not to drop.
function topLevelParts(selector) {
  // Compounds and the combinators between them, skipping brackets, strings and escapes.
  const parts = [];
  let depth = 0, start = 0, quote = '';
  for (let i = 0; i < selector.length; i++) {
    const c = selector[i];
    if (quote) {
      if (c === '\\') i++;
      else if (c === quote) quote = '';
    } else if (c === '\\') {
      if (/[0-9a-fA-F]/.test(selector[i + 1] || '')) {
        let n = 0;
        while (n < 6 && /[0-9a-fA-F]/.test(selector[i + 1] || '')) { i++; n++; }
        if (selector[i + 1] === ' ') i++;
      } else i++;
    } else if (c === '"' || c === "'") quote = c;
    else if (c === '(' || c === '[') depth++;
    else if (c === ')' || c === ']') depth--;
    else if (depth === 0 && (c === ' ' || c === '>' || c === '+' || c === '~')) {
      parts.push(selector.slice(start, i), c);
      start = i + 1;
    }
  }
  parts.push(selector.slice(start));
  return parts;
}
function collapseComplexLowering(css, wrap = true, keep = null) {
  return css.replace(/(^|[{};])([^{}@;]+)\{/g, (m, before, prelude) => {
    const list = splitSelectorList(prelude);
    if (list.length < 2) return m;
    const present = new Set(list);
    const extra = new Set();
    const wrapped = new Map();
    for (const sel of list) {
      const parts = topLevelParts(sel);
      // A parent of two compounds: the space, X, its combinator, B.
      for (let k = 1; k + 3 < parts.length; k += 2) {
        if (parts[k] !== ' ') continue;
        const merged = [...parts.slice(0, k - 1), parts[k - 1] + parts[k + 1], ...parts.slice(k + 2)].join('');
        if (!present.has(merged) || (keep && keep(merged))) continue;
        extra.add(merged);
        const swapped = [...parts.slice(0, k - 1), parts[k + 1], ' ', parts[k - 1], ...parts.slice(k + 2)].join('');
        if (swapped !== sel && present.has(swapped)) extra.add(swapped);
        if (wrap) {
          // A pseudo-element stays after the :is(), which cannot hold it.
          const b = parts[k + 3].match(/^(.*?)((?:::[\w-]+|:(?:before|after|first-line|first-letter))(?::[\w-]+)*)$/);
          const inner = [...parts.slice(k + 1, k + 3), b ? b[1] : parts[k + 3]].join('');
          wrapped.set(sel, [...parts.slice(0, k + 1), ':is(', inner, ')', b ? b[2] : '', ...parts.slice(k + 4)].join(''));
        }
        break;
      }
    }
    if (!extra.size) return m;
    return before + list.filter((sel) => !extra.has(sel)).map((sel) => wrapped.get(sel) || sel).join(',') + '{';
  });
}
// Runs of adjacent rules with the same declarations: `fn(selectors, body, text)` gives what
// stands for each run of two or more rules (`text`, as written, keeps it).
function eachSameBodyRun(css, fn) {
  const leaf = /(?<=^|[{}])([^{}@;]+)\{([^{}]*)\}/g;
  let out = '', from = 0, run = null;
  const flush = () => {
    if (run) out += run.selectors.length > 1 ? fn(run.selectors, run.body, css.slice(run.start, run.end)) : css.slice(run.start, run.end);
    run = null;
  };
  for (const m of css.matchAll(leaf)) {
    if (run && m.index === run.end && m[2] === run.body) {
      run.selectors.push(m[1]);
    } else {
      flush();
      out += css.slice(from, m.index);
      run = { selectors: [m[1]], body: m[2], start: m.index };
    }
    run.end = from = m.index + m[0].length;
  }
  flush();
  return out + css.slice(from);
}
// Adjacent rules with the same declarations, as one rule with the selector lists of all.
function mergeSameBody(css) {
  return eachSameBodyRun(css, (selectors, body) => selectors.join(',') + '{' + body + '}');
}
// The collapse above, also over such runs: ours writes the selectors of a complex parent into
// one list, which lightningcss's minifier splits into a rule each where it holds :is() or
// :where(). A run that nothing collapses stays as it was.
function collapseAcrossRules(css, wrap = true, keep = null) {
  return eachSameBodyRun(collapseComplexLowering(css, wrap, keep), (selectors, body, text) => {
    const one = selectors.join(',') + '{' + body + '}';
    const c = collapseComplexLowering(one, wrap, keep);
    return c === one ? text : c;
  });
}

// Whether two minified stylesheets are the same once adjacent rules of the same declarations are
// one rule with the selectors of all (sorted, each once): which of such rules comes first sets no
// value differently. The minifier puts the selectors of a list it splits in another order.
function sameRuleSets(x, y) {
  const norm = (css) => mergeSameBody(css).replace(/(?<=^|[{}])([^{}@;]+)(?=\{[^{}]*\})/g,
    (prelude) => [...new Set(splitSelectorList(prelude))].sort().join(','));
  return norm(x) === norm(y);
}

// lightningcss's `L d :is(X c B)` (a nested `&` standing for one complex selector of two
// compounds, kept in :is() for targets without it), written out as the selectors our lowering
// writes for it: the element of L's last compound (G) and that of X (F) are one element, or
// stand in an order the two relations allow. Forms our lowering keeps in :is() stay as they are.
const kPseudoElement = /::|:(?:before|after|first-line|first-letter)\b/;
function typeOf(compound) {
  const m = /^(?:\*|-?[a-zA-Z_][\w-]*)(?!\|)/.exec(compound);
  return m ? m[0] : null;
}
function expandSelector(sel) {
  const parts = topLevelParts(sel);
  let at = -1, open = -1, close = -1;
  for (let i = 0; i < parts.length; i += 2) {
    for (let j = parts[i].indexOf(':is('); j >= 0; j = parts[i].indexOf(':is(', j + 1)) {
      let depth = 0, k = j + 3;
      for (; k < parts[i].length; k++) {
        if (parts[i][k] === '(') depth++;
        else if (parts[i][k] === ')' && --depth === 0) break;
      }
      const inner = parts[i].slice(j + 4, k);
      const p = topLevelParts(inner);
      if (splitSelectorList(inner).length !== 1 || p.length !== 3) continue;
      if (at >= 0) return null;  // two candidates: not a form ours writes out
      [at, open, close] = [i, j, k];
    }
  }
  if (at < 0) return null;
  const compound = parts[at];
  const inner = topLevelParts(compound.slice(open + 4, close));
  const [x, cp, b] = inner;
  if (kPseudoElement.test(x) || kPseudoElement.test(b)) return null;
  const before = compound.slice(0, open), after = compound.slice(close + 1);
  if (typeOf(before) || kPseudoElement.test(before) || /^\*|\|/.test(after)) return null;
  const tail = b + before + after + parts.slice(at + 1).join('');
  // In the first compound the :is() is one the author wrote (a leading `&` is written as it is).
  if (at === 0 || (at === 2 && parts[0] === '')) return null;
  const d = parts[at - 1], last = parts[at - 2], ancestors = parts.slice(0, at - 2).join('');
  const l = ancestors + last, lCompound = at === 2;
  const lType = typeOf(last), xType = typeOf(x);
  let canMerge = !kPseudoElement.test(last) && !/\|/.test(last + x), neverSame = false, merged = null;
  if (canMerge) {
    let dropL = false, dropX = false;
    if (lType && xType) {
      if (xType === '*') dropX = true;
      else if (lType === '*') dropL = true;
      else if (lType === xType) dropX = true;
      else if (lType.toLowerCase() === xType.toLowerCase()) canMerge = false;
      else neverSame = true;
    }
    const lRest = dropL ? last.slice(lType.length) : last, xRest = dropX ? x.slice(xType.length) : x;
    merged = ancestors + (xType && !dropX ? xRest + lRest : lRest + xRest);
  }
  const forms = [];
  let ok = true;
  const same = (rel) => {
    if (!canMerge) ok = false;
    else if (!neverSame) forms.push(merged + rel);
  };
  const xFirst = (text) => {
    if (!lCompound) ok = false;
    else forms.push(text);
  };
  const tree = (c) => c === ' ' || c === '>';
  if (tree(d) && !tree(cp)) forms.push(l + d + x + cp);
  else if (d === ' ' && cp === '>') { same('>'); forms.push(l + ' ' + x + '>'); }
  else if (d === ' ' && cp === ' ') { same(' '); forms.push(l + ' ' + x + ' '); xFirst(x + ' ' + l + ' '); }
  else if (d === '>' && cp === '>') same('>');
  else if (d === '>' && cp === ' ') { same('>'); xFirst(x + ' ' + l + '>'); }
  else if (!tree(d) && tree(cp)) xFirst(x + cp + l + d);
  else if (d === '+' && cp === '+') same('+');
  else if (d === '+') { same('+'); xFirst(x + '~' + l + '+'); }
  else if (cp === '+') { same('+'); forms.push(l + '~' + x + '+'); }
  else { same('~'); forms.push(l + '~' + x + '~'); xFirst(x + '~' + l + '~'); }
  return ok && forms.length ? forms.map((f) => f + tail) : null;
}
function expandComplexIs(css) {
  return css.replace(/(^|[{};])([^{}@;]+)\{/g, (m, before, prelude) => {
    let changed = false;
    const list = splitSelectorList(prelude).flatMap((sel) => {
      const forms = expandSelector(sel);
      if (!forms) return [sel];
      changed = true;
      return forms;
    });
    return changed ? before + list.join(',') + '{' : m;
  });
}

function splitSelectorList(prelude) {
  const out = [];
  let depth = 0, start = 0, quote = '';
  for (let i = 0; i < prelude.length; i++) {
    const c = prelude[i];
    if (quote) {
      if (c === '\\') i++;
      else if (c === quote) quote = '';
    } else if (c === '\\') i++;
    else if (c === '"' || c === "'") quote = c;
    else if (c === '(' || c === '[') depth++;
    else if (c === ')' || c === ']') depth--;
    else if (depth === 0 && c === ',') {
      out.push(prelude.slice(start, i));
      start = i + 1;
    }
  }
  out.push(prelude.slice(start));
  return out;
}

// Whether two declarations may set the same property, so that their order matters. Kept
// coarse where in doubt: a shorthand and its longhands (the names' parts, one a subset of the
// other's), logical and physical sides of one box property, and a few shorthands whose
// longhands are named otherwise.
const kShorthandOf = {
  top: 'inset', right: 'inset', bottom: 'inset', left: 'inset', 'row-gap': 'gap', 'column-gap': 'gap',
  'line-height': 'font', 'column-width': 'columns', 'column-count': 'columns',
  'align-items': 'place', 'align-content': 'place', 'align-self': 'place', 'justify-items': 'place',
  'justify-content': 'place', 'justify-self': 'place', 'place-items': 'place', 'place-content': 'place',
  'place-self': 'place', 'flex-direction': 'flex', 'flex-wrap': 'flex',
};
function touchSameProperty(a, b) {
  a = a.replace(/^-(?:webkit|moz|ms|o)-/, '');
  b = b.replace(/^-(?:webkit|moz|ms|o)-/, '');
  if (a === b || a === 'all' || b === 'all') return true;
  if (a.startsWith('--') || b.startsWith('--')) return false;
  const ga = (kShorthandOf[a] || a).split('-'), gb = (kShorthandOf[b] || b).split('-');
  if (ga[0] !== gb[0]) return false;
  if (['grid', 'font', 'mask', 'text', 'place', 'inset', 'gap', 'columns', 'flex'].includes(ga[0])) return true;
  const subset = (x, y) => x.every((part) => y.includes(part));
  if (subset(ga, gb) || subset(gb, ga)) return true;
  const logical = (g) => g.some((part) => ['inline', 'block', 'start', 'end'].includes(part));
  return logical(ga) !== logical(gb);
}

function declarationsOf(body) {
  const out = [];
  let depth = 0, start = 0;
  for (let i = 0; i < body.length; i++) {
    const c = body[i];
    if (c === '"' || c === "'") {
      for (i++; i < body.length && body[i] !== c; i++) if (body[i] === '\\') i++;
    } else if (c === '(') depth++;
    else if (c === ')') depth--;
    else if (c === ';' && depth === 0) {
      out.push(body.slice(start, i));
      start = i + 1;
    }
  }
  if (start < body.length) out.push(body.slice(start));
  return out;
}

// Two declarations equal, or equal but for another fault of lightningcss's named here:
// display-p3 digits within single-precision error, or grid: none / … printed two ways.
const kDeclarationFaults = {
  p3: 'lightningcss computes display-p3 in single precision (its rounding error)',
  grid: 'lightningcss turns grid: auto-flow / … into none / … (its bug, not idempotent)',
};
function declarationFault(x, y) {
  if (x === y) return '';
  if (sameButP3Digits(x, y)) return 'p3';
  const grid = (d) => d.replace(/^grid:none ?\/ ?/, 'grid:none/');
  if (/^grid:none/.test(x) && grid(x) === grid(y)) return 'grid';
  return null;
}

// Whether two minified stylesheets have the same rules with the same declarations, where any
// reordering within a rule only swaps declarations that set different properties: then both
// apply the same values to the same elements.
function sameUpToOrder(expected, actual) {
  const leaf = /\{([^{}]*)\}/g;
  if (expected.replace(leaf, '{}') !== actual.replace(leaf, '{}')) return false;
  const eb = [...expected.matchAll(leaf)].map((m) => m[1]), ab = [...actual.matchAll(leaf)].map((m) => m[1]);
  if (eb.length !== ab.length) return false;
  let reordered = false;
  const faults = new Set();
  for (let k = 0; k < eb.length; k++) {
    if (eb[k] === ab[k]) continue;
    const e = declarationsOf(eb[k]), a = declarationsOf(ab[k]);
    if (e.length !== a.length) return false;
    // Where each of ours sits in theirs.
    const used = new Array(e.length).fill(false);
    const at = a.map((d) => {
      const j = e.findIndex((x, i) => !used[i] && declarationFault(x, d) !== null);
      if (j >= 0) used[j] = true;
      if (j >= 0 && e[j] !== d) faults.add(declarationFault(e[j], d));
      return j;
    });
    if (at.includes(-1)) return false;
    const prop = (d) => d.slice(0, d.indexOf(':')).trim().toLowerCase();
    for (let i = 0; i < a.length; i++) {
      for (let j = i + 1; j < a.length; j++) {
        if (at[i] > at[j] && touchSameProperty(prop(a[i]), prop(a[j]))) return false;
      }
    }
    if (at.some((j, i) => j !== i)) reordered = true;
  }
  return reordered ? { faults: [...faults].map((f) => kDeclarationFaults[f]) } : null;
}

function explain(r) {
  if (r.cause) return r.cause;
  const d = r.detail;
  if (!d || typeof d.expected !== 'string') return null;
  const hit = kKnownQuirks.find(([re]) => re.test(d.expected) && !re.test(d.actual || ''));
  return hit ? hit[1] : null;
}

function summarize(results) {
  const s = { total: 0, bytes: 0, agree: 0, equal: 0, equalRaw: 0, refs: { both: 0, one: 0, two: 0, neither: 0, unknown: 0 }, twoStep: new Map(), bothReject: 0, messageMatch: 0, tokenWording: 0, crash: 0, groups: {}, categories: new Map(), drift: [], older: { total: 0, equal: 0 } };
  s.generated = { total: 0, agree: 0, equal: 0, valid: 0, problems: [] };
  s.mutated = { total: 0, agree: 0, equal: 0, valid: 0, problems: [] };
  for (const r of results) {
    if (r.item.group === 'generated' || r.item.group === 'mutated') {
      const g = s[r.item.group];
      g.total++;
      const agrees = r.status === 'equal' || r.status === 'differ' || r.status === 'both-reject';
      const valid = !(r.category || '').startsWith('quarn-css output does not parse') && r.status !== 'crash';
      if (agrees) g.agree++;
      if (valid) g.valid++;
      if (r.status === 'equal' || (r.status === 'both-reject' && r.messageMatch)) g.equal++;
      if (!agrees || !valid || (r.status === 'both-reject' && !r.messageMatch)) g.problems.push(r);
      if (r.status === 'crash') s.crash++;
      continue;
    }
    if (r.item.group === 'older') {
      s.older.total++;
      if (r.status === 'equal' || (r.status === 'both-reject' && r.messageMatch)) s.older.equal++;
      else {
        const cat = `[older targets] ${r.category}`;
        s.categories.set(cat, [...(s.categories.get(cat) || []), r]);
      }
      if (r.status === 'crash') s.crash++;
      continue;
    }
    s.total++;
    const g = (s.groups[r.item.pkg] = s.groups[r.item.pkg] || { total: 0, equal: 0, agree: 0, bytes: 0 });
    g.total++;
    g.bytes += r.item.bytes.length;
    s.bytes += r.item.bytes.length;
    const agrees = r.status === 'equal' || r.status === 'differ' || r.status === 'both-reject';
    const equal = r.status === 'equal' || (r.status === 'both-reject' && r.messageMatch);
    if (agrees) { s.agree++; g.agree++; }
    if (equal) { s.equal++; g.equal++; }
    if (equal && !r.twoStep) s.equalRaw++;
    if (r.twoStep) s.twoStep.set(r.cause, [...(s.twoStep.get(r.cause) || []), r]);
    if (r.reference) {
      const { one, two } = r.reference;
      s.refs[one ? (two === null ? 'unknown' : two ? 'both' : 'one') : two ? 'two' : 'neither']++;
    }
    if (r.status === 'both-reject') { s.bothReject++; if (r.messageMatch) s.messageMatch++; }
    if (r.tokenWording) s.tokenWording++;
    if (r.status === 'crash') s.crash++;
    if (r.oracleDrift) s.drift.push(r);
    if (!equal) {
      const list = s.categories.get(r.category) || [];
      list.push(r);
      s.categories.set(r.category, list);
    }
  }
  s.agreePct = s.total ? (100 * s.agree) / s.total : 0;
  s.equalPct = s.total ? (100 * s.equal) / s.total : 0;
  s.equalRawPct = s.total ? (100 * s.equalRaw) / s.total : 0;
  s.sorted = [...s.categories.entries()].sort((a, b) => b[1].length - a[1].length || (a[0] < b[0] ? -1 : 1));
  return s;
}

// The differences counted in the figures (not those of the cases run again for older targets),
// and those of them that no known cause explains.
function openDifferences(s) {
  return s.sorted.filter(([cat]) => !cat.startsWith('[older targets]')).flatMap(([, list]) => list);
}
function unnamedDifferences(s) {
  return openDifferences(s).filter((r) => !explain(r));
}

function print(s, results, args, targets, seconds) {
  const corpusFiles = new Set(results.filter((r) => !['inline', 'generated', 'mutated'].includes(r.item.group)).map((r) => r.item.file)).size;
  const pkgs = Object.keys(s.groups).filter((p) => p !== 'cases' && p !== 'inline').length;
  console.log(`css conformance: quarn-css vs lightningcss, targets ${args.targets ? JSON.stringify(args.targets) + " = " : ""}${settings.formatTargets(targets)}`);
  console.log(`  inputs: ${corpusFiles} files from ${pkgs} packages and cases/, each plain and scoped, plus ${results.filter((r) => r.item.group === 'inline').length} inline cases; ${(s.bytes / 1e6).toFixed(2)} MB; ${seconds.toFixed(1)} s`);
  console.log(`  both accept or both reject: ${pct(s.agree, s.total)} (${s.agree}/${s.total})`);
  console.log(`  equal after minification (or same error) to either lightningcss reference: ${pct(s.equal, s.total)} (${s.equal}/${s.total})`);
  console.log(`    to its one-step output alone (raw): ${pct(s.equalRaw, s.total)} (${s.equalRaw}/${s.total})`);
  const r = s.refs;
  console.log(`    both accept: ${r.both + r.one + r.two + r.neither + r.unknown}; decided by the one-step output ${r.both + r.one + r.unknown}` +
    (r.unknown ? '' : ` (ours equals both references ${r.both}, only the one-step ${r.one})`) +
    `, by the two-step output alone ${r.two}, by neither ${r.neither}`);
  const oneOnly = results.filter((x) => x.reference && x.reference.one && x.reference.two === false);
  if (oneOnly.length) console.log(`    equal to the one-step output only: ${oneOnly.slice(0, args.verbose ? 10 : args.examples).map((x) => (x.item.scoped ? '[scoped] ' : '') + x.item.name).join(', ')}`);
  for (const [cause, list] of [...s.twoStep].sort((x, y) => y[1].length - x[1].length)) {
    console.log(`    ${String(list.length).padStart(4)}  equal to lightningcss's two-step output (its one-step fault: ${cause})`);
    for (const x of list.slice(0, args.verbose ? 10 : args.examples)) console.log(`          ${x.item.scoped ? '[scoped] ' : ''}${x.item.name}`);
  }
  // Per file: a corpus or case file counts when both its plain and its scoped compile are equal.
  const perFile = new Map();
  for (const r of results) {
    if (r.item.group !== 'corpus' && r.item.group !== 'cases') continue;
    const ok = r.status === 'equal' || (r.status === 'both-reject' && r.messageMatch);
    const e = perFile.get(r.item.file) || { ok: true, bytes: r.item.bytes.length };
    e.ok = e.ok && ok;
    perFile.set(r.item.file, e);
  }
  const files = [...perFile.values()], okFiles = files.filter((e) => e.ok);
  const bytes = (list) => list.reduce((n, e) => n + e.bytes, 0);
  console.log(`  files equal in both modes: ${pct(okFiles.length, files.length)} (${okFiles.length}/${files.length}), by bytes ${pct(bytes(okFiles), bytes(files))}`);
  console.log(`  both reject: ${s.bothReject}, same message and location: ${s.messageMatch}` + (s.tokenWording ? ` (${s.tokenWording} describe the token in other words)` : ''));
  if (s.older.total) console.log(`  cases again with targets "${kOlderTargets}" (not gated): equal ${pct(s.older.equal, s.older.total)} (${s.older.equal}/${s.older.total})`);
  for (const [group, title] of [['generated', 'generated stylesheets'], ['mutated', 'mutated corpus stylesheets']]) {
    const g = s[group];
    if (!g.total) continue;
    console.log(`  ${title} (${g.total / 2}, plain and scoped; gated at 100% for the first two): both accept or both reject ${pct(g.agree, g.total)}, ` +
      `output read back by lightningcss ${pct(g.valid, g.total)}, equal after minification or same error ${pct(g.equal, g.total)}`);
    const kinds = new Map();
    for (const r of results) {
      if (r.item.group !== group || (r.status !== 'differ' && !(r.status === 'both-reject' && !r.messageMatch))) continue;
      const k = r.status === 'both-reject' ? 'error message or location' : r.cause || r.category;
      kinds.set(k, (kinds.get(k) || 0) + 1);
    }
    const top = [...kinds].sort((a, b) => b[1] - a[1]).slice(0, args.verbose ? 20 : 5);
    if (top.length) console.log(`    differences: ${top.map(([k, n]) => `${n} ${k}`).join('; ')}`);
    for (const r of g.problems.filter((p) => p.status !== 'both-reject').slice(0, 10)) {
      console.log(`    ${r.item.scoped ? '[scoped] ' : ''}${r.item.name}: ${r.status} ${r.category || ''} ${r.detail ? JSON.stringify(r.detail).slice(0, 300) : ''}`);
    }
  }
  if (s.crash) console.log(`  CRASHES/HANGS: ${s.crash}`);
  const rows = Object.entries(s.groups).sort((a, b) => (a[0] < b[0] ? -1 : 1));
  console.log('  by source (equal/total, both modes):');
  for (const [pkg, g] of rows) console.log(`    ${pkg.padEnd(32)} ${String(g.equal).padStart(4)}/${String(g.total).padEnd(4)} ${pct(g.equal, g.total).padStart(8)}  ${(g.bytes / 1024).toFixed(0).padStart(6)} KiB`);
  const open = openDifferences(s);
  const unnamed = unnamedDifferences(s);
  if (open.length) console.log(`  differences with a known cause: ${open.length - unnamed.length} of ${open.length}`);
  if (unnamed.length) console.log(`    without one: ${unnamed.map((r) => `${r.item.scoped ? '[scoped] ' : ''}${r.item.name}`).join(', ')}`);
  if (s.sorted.length) console.log('  differences by category (count: examples):');
  for (const [cat, list] of s.sorted) {
    const why = new Map();
    for (const w of list.map(explain).filter(Boolean)) why.set(w, (why.get(w) || 0) + 1);
    const note = [...why].map(([w, n]) => `${n} of them: ${w}`).join('; ');
    console.log(`    ${String(list.length).padStart(4)}  ${cat}${note ? `  [${note}]` : ''}`);
    for (const r of list.slice(0, args.verbose ? 10 : args.examples)) {
      console.log(`          ${r.item.scoped ? '[scoped] ' : ''}${r.item.name}`);
      if (args.verbose && r.detail) console.log('            ' + JSON.stringify(r.detail).slice(0, 600));
    }
  }
  for (const r of s.drift) console.log(`  note: lightningcss no longer matches the table for ${JSON.stringify(r.item.bytes.toString().slice(0, 60))}: ${r.oracleDrift}`);
}

function markdown(s, results, args, targets) {
  const lines = [];
  lines.push(`Run of ${new Date().toISOString()}: ${s.total} comparisons, agreement ${pct(s.agree, s.total)}, equal ${pct(s.equal, s.total)}, both reject ${s.bothReject} (same message+location ${s.messageMatch}).`);
  lines.push('');
  for (const [cat, list] of s.sorted) {
    lines.push(`### ${cat} (${list.length})`);
    for (const r of list.slice(0, args.examples)) {
      lines.push(`- ${r.item.scoped ? '[scoped] ' : ''}${r.item.name}`);
      if (r.detail) {
        const d = r.detail;
        if (d.input !== undefined) lines.push('  - input: `' + JSON.stringify(d.input) + '`');
        if (d.expected !== undefined) lines.push('  - lightningcss: `' + String(d.expected).replace(/`/g, "'") + '`');
        if (d.actual !== undefined) lines.push('  - quarn-css:    `' + String(d.actual).replace(/`/g, "'") + '`');
        if (d.gaps || d.problems) lines.push('  - ' + (d.gaps || d.problems).join('; '));
        if (d.statements) lines.push(`  - top-level statements: ${d.statements.missing} of ${d.statements.of} not matched, ${d.statements.extra} extra`);
      }
    }
    lines.push('');
  }
  return lines.join('\n');
}

if (require.main === module) {
  main().catch((e) => {
    console.error(e && e.stack ? e.stack : String(e));
    process.exit(1);
  });
}
module.exports = { knownCause, knownTwoStepCause, combinedCause, sameUpToOrder, touchSameProperty, unwrapComplexIs, collapseComplexLowering, expandComplexIs, mergeSameBody, collapseAcrossRules };
