#!/usr/bin/env node
'use strict';
// Vendor prefixes (quarn-css --prefix) against lightningcss with its prefixing on, per target set.
// The minified comparison of compare.js cannot see prefixes: lightningcss's minifier drops the
// prefixed forms it would not print itself, even with prefixing excluded. So each output is
// reduced to its prefix signature: the vendor-prefixed declaration names, the prefixed keywords
// in values (with their property) and the selectors with a prefixed pseudo, as a set (lightningcss
// merges rules that we keep apart). The small cases must also agree after minification, with
// declarations ordered by property group, since lightningcss moves prefixed copies around.
// Usage: node prefixes.js --bin build/bin/quarn-css --root . [--min-cases 100] [--min-corpus N]
//                          [--verbose] [--cases-only]
const fs = require('fs');
const os = require('os');
const path = require('path');
const { startRunner } = require('./runner.js');
const lightningcss = require('lightningcss');
const settings = require('./settings.js');
const corpus = require('./corpus.js');
const cases = require('./prefix_cases.js');

const kSets = ['safari 13, chrome 80, firefox 70', 'ios_saf 12, safari 12', 'last 2 chrome versions', 'defaults',
  'chrome 60, firefox 60, safari 10, edge 15, ie 11'];

function parseArgs(argv) {
  const args = { minCases: 100, minCorpus: 0, verbose: false };
  for (let i = 2; i < argv.length; i++) {
    const a = argv[i], v = () => argv[++i];
    if (a === '--bin') args.bin = path.resolve(v());
    else if (a === '--root') args.root = path.resolve(v());
    else if (a === '--min-cases') args.minCases = parseFloat(v());
    else if (a === '--min-corpus') args.minCorpus = parseFloat(v());
    else if (a === '--verbose') args.verbose = true;
    else if (a === '--cases-only') args.casesOnly = true;
    else throw new Error('unknown argument ' + a);
  }
  if (!args.bin || !args.root) throw new Error('--bin and --root are required');
  return args;
}

const kInclude = lightningcss.Features.Nesting | lightningcss.Features.MediaRangeSyntax;

function theirs(code, targets) {
  return lightningcss.transform({ filename: 'in.css', code, targets, minify: false, errorRecovery: false, include: kInclude })
    .code.toString();
}

// quarn-css's output, or null when it rejects the input; a crash, a hang or a sanitizer report
// fails the whole test.
// Started through a runner process (see runner.js): forking from this one, which holds the
// corpus, costs more than the run itself.
let crashes = 0, runner = null;
async function ours(bin, file, query) {
  const r = await runner.run(bin, ['--prefix', '--targets', query, file], undefined, 120000);
  const sanitizer = /ERROR: (?:Address|Leak|Memory|Thread)Sanitizer|runtime error: /.test(r.stderr);
  if ((r.code !== 0 && r.code !== 1) || sanitizer) {
    crashes++;
    console.log(`quarn-css crashes on ${file} [${query}]: ${r.timedOut ? 'timeout' : r.signal || 'exit ' + r.code} ${r.stderr.slice(0, 300)}`);
    return null;
  }
  return r.code === 0 ? r.stdout : null;
}

const kPrefixed = /-(?:webkit|moz|ms|o)-[a-zA-Z-]+/g;

// The prefix signature of a printed stylesheet (readable layout of either tool).
function signature(css) {
  const out = new Set();
  const text = css.replace(/\/\*[\s\S]*?\*\//g, '').replace(/"(?:[^"\\]|\\.)*"|'(?:[^'\\]|\\.)*'/g, '""')
    .replace(/url\([^)]*\)/g, 'url()');
  // Segments between braces and semicolons: selectors before "{", declarations otherwise.
  const re = /([^{};]*)([{};])/g;
  let m;
  while ((m = re.exec(text))) {
    const segment = m[1].trim();
    if (!segment) continue;
    if (m[2] === '{') {
      if (segment.startsWith('@')) {
        if (/^@-(?:webkit|moz|o|ms)-/.test(segment)) out.add('at ' + segment.split(/\s/)[0]);
        continue;
      }
      for (const sel of splitTop(segment)) {
        // lightningcss writes the legacy pseudo-elements with one colon for older targets.
        const s = sel.replace(/\s*([>+~])\s*/g, '$1').replace(/\s+/g, ' ').trim()
          .replace(/::(before|after|first-line|first-letter)\b/g, ':$1')
          // and drops a universal selector before a pseudo (*::x is ::x).
          .replace(/(^|[\s>+~(,])\*(?=:)/g, '$1');
        if (/:-(?:webkit|moz|ms|o)-/.test(s)) out.add('selector ' + s);
      }
      continue;
    }
    const colon = segment.indexOf(':');
    if (colon < 0) continue;
    const name = segment.slice(0, colon).trim().toLowerCase();
    if (name.startsWith('--')) continue;
    const value = segment.slice(colon + 1);
    const important = /!\s*important\s*$/i.test(value) ? ' !important' : '';
    const withVar = /\bvar\(/i.test(value) ? ' (var)' : '';
    if (/^-(?:webkit|moz|ms|o)-/.test(name)) out.add('property ' + name + important + withVar);
    for (const t of value.match(kPrefixed) || []) out.add(`value ${name}: ${t.toLowerCase()}${important}`);
  }
  return out;
}

function splitTop(list) {
  const parts = [];
  let depth = 0, from = 0;
  for (let i = 0; i < list.length; i++) {
    const c = list[i];
    if (c === '(' || c === '[') depth++;
    else if ((c === ')' || c === ']') && depth) depth--;
    else if (c === ',' && !depth) {
      parts.push(list.slice(from, i));
      from = i + 1;
    }
  }
  parts.push(list.slice(from));
  return parts;
}

// The differences that lightningcss's own faults explain, by what each entry shows.
const kFaults = [
  // Its prefixed copies drop a selector's :is() arguments after a pseudo-element: the entries
  // agree once those arguments are set aside.
  { name: 'lightningcss prints an empty :is() / :-webkit-any() after a pseudo-element (its bug: the copy matches otherwise)',
    when: (theirs) => /:(?:-webkit-any|-moz-any|is)\(\)/.test(theirs),
    shape: (e) => e.replace(/:(?:-webkit-any|-moz-any|is)\((?:[^()]|\((?:[^()]|\([^()]*\))*\))*\)/g, ':any()') },
  // It reads IE's :-ms-input-placeholder and old Firefox's :-moz-placeholder as prefixed
  // :placeholder-shown and prints :-ms-placeholder-shown / :-moz-placeholder-shown, which no
  // browser knows, so the rule no longer applies anywhere.
  { name: 'lightningcss renames :-ms-input-placeholder / :-moz-placeholder to a :placeholder-shown no browser knows (its bug)',
    when: () => true,
    shape: (e) => e.replace(/:-(ms|moz)-(?:input-placeholder|placeholder-shown|placeholder)\b/g, ':-$1-placeholder') },
  // It writes :-webkit-any() / :-moz-any() copies of a :not() list with complex selectors,
  // which those any() reject: copies no browser reads.
  { name: 'lightningcss writes :-webkit-any() / :-moz-any() copies holding complex selectors, which no browser reads',
    when: () => true, drop: (e) => /^missing selector /.test(e) && anyWithComplex(e) },
  // With var() in the value it adds no prefixed copy of user-select, appearance and others,
  // which the targets that read only the prefixed name then lose.
  { name: 'lightningcss adds no prefixed copy of some properties when the value has var() (targets that read only the prefixed name lose it)',
    when: () => true, drop: (e) => /^extra property .* \(var\)$/.test(e) },
];

// A :-webkit-any() or :-moz-any() whose arguments hold a combinator.
function anyWithComplex(entry) {
  const re = /:-(?:webkit|moz)-any\(/g;
  let m;
  while ((m = re.exec(entry))) {
    let depth = 1, i = m.index + m[0].length;
    const from = i;
    for (; i < entry.length && depth; i++) {
      if (entry[i] === '(') depth++;
      else if (entry[i] === ')') depth--;
    }
    const args = entry.slice(from, i - 1).replace(/\([^()]*\)/g, '()');
    if (/[^,]\s+[^,\s]|[>+~]/.test(args.split(',').map((a) => a.trim()).join(','))) return true;
  }
  return false;
}

function namedFault(diff, theirs) {
  let left = diff;
  const used = [];
  for (const f of kFaults) {
    if (!f.when(theirs)) continue;
    let next = left;
    if (f.drop) next = left.filter((e) => !f.drop(e));
    if (f.shape) {
      const side = (e) => e.slice(0, e.indexOf(' '));
      const body = (e) => f.shape(e.slice(e.indexOf(' ') + 1));
      const missing = new Set(next.filter((e) => side(e) === 'missing').map(body));
      const extra = new Set(next.filter((e) => side(e) === 'extra').map(body));
      next = next.filter((e) => !(side(e) === 'missing' ? extra : missing).has(body(e)));
    }
    if (next.length < left.length) used.push(f.name);
    left = next;
  }
  return left.length ? null : used.join('; ');
}

function setDiff(a, b) {
  return [...a].filter((x) => !b.has(x));
}

// Minified with prefixes kept as written, declarations of a block ordered by property group
// (the name without its prefix, up to the first "-") and otherwise as printed.
function canonical(css, targets) {
  const r = settings.canonicalWithLightning(css, targets);
  if (!r.ok) return 'unreadable: ' + r.message;
  return r.css.replace(/\{([^{}]*)\}/g, (all, body) => {
    const decls = splitTop(body.replace(/;/g, '\u0000')).join(',').split('\u0000').filter(Boolean);
    const group = (d) => d.replace(/^-(?:webkit|moz|ms|o)-/, '').split(/[-:]/)[0];
    // lightningcss prints a prefixed copy the author wrote a second time; once is the same.
    const unique = decls.filter((d, i) => d !== decls[i - 1]);
    const sorted = unique.map((d, i) => ({ d, i, g: group(d) })).sort((x, y) => (x.g < y.g ? -1 : x.g > y.g ? 1 : x.i - y.i));
    return '{' + sorted.map((x) => x.d).join(';') + '}';
  });
}

async function main() {
  const args = parseArgs(process.argv);
  const tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'quarn-prefixes-'));
  runner = startRunner();
  let failed = false;
  try {
    // The small cases: signature and minified form must both agree, for every set.
    let total = 0, equal = 0;
    for (const [index, row] of cases.entries()) {
      const { css, skip = [] } = typeof row === 'string' ? { css: row } : row;
      const file = path.join(tmp, `case-${index}.css`);
      fs.writeFileSync(file, css);
      for (const query of kSets.filter((q) => !skip.includes(q))) {
        total++;
        const targets = settings.resolveTargets(query);
        const q = await ours(args.bin, file, query);
        let t;
        try { t = theirs(Buffer.from(css), targets); } catch (e) { t = null; }
        if (q === null || t === null) {
          console.log(`case ${index} [${query}]: ${q === null ? 'quarn-css' : 'lightningcss'} rejects it`);
          continue;
        }
        const a = signature(q), b = signature(t);
        const missing = setDiff(b, a), extra = setDiff(a, b);
        const ca = canonical(q, targets), cb = canonical(t, targets);
        if (!missing.length && !extra.length && ca === cb) {
          equal++;
          continue;
        }
        console.log(`case ${index} [${query}]: ${JSON.stringify(css)}`);
        if (missing.length) console.log('  missing: ' + missing.join(' | '));
        if (extra.length) console.log('  extra:   ' + extra.join(' | '));
        if (ca !== cb) console.log(`  minified:\n    ours:   ${ca}\n    theirs: ${cb}`);
      }
    }
    const casePct = (100 * equal) / total;
    console.log(`prefix cases: ${equal}/${total} equal (${casePct.toFixed(2)}%)`);
    if (casePct < args.minCases) failed = true;
    if (args.casesOnly) return failed || crashes ? 1 : 0;

    // The corpus: the signature alone (the rest of each output is compare.js's business).
    const { files, missing } = corpus.collect(args.root);
    if (missing.length) {
      console.error('corpus packages missing: ' + missing.join(', '));
      process.exit(1);
    }
    for (const query of kSets) {
      const targets = settings.resolveTargets(query);
      let n = 0, same = 0;
      const causes = new Map(), named = new Map();
      for (const f of files) {
        let t;
        try { t = theirs(f.bytes, targets); } catch { continue; }
        const q = await ours(args.bin, f.path, query);
        if (q === null) continue;
        n++;
        const a = signature(q), b = signature(t);
        const diff = [...setDiff(b, a).map((x) => 'missing ' + x), ...setDiff(a, b).map((x) => 'extra ' + x)];
        if (!diff.length) {
          same++;
          continue;
        }
        const fault = namedFault(diff, t);
        if (fault) {
          named.set(fault, (named.get(fault) || 0) + 1);
          continue;
        }
        for (const d of diff) {
          const key = d.replace(/^(\w+ \w+) .*?(-(?:webkit|moz|ms|o)-[\w-]+).*$/, '$1 $2');
          const c = causes.get(key) || { count: 0, example: `${f.rel}: ${d}` };
          c.count++;
          causes.set(key, c);
        }
      }
      const explained = [...named.values()].reduce((x, y) => x + y, 0);
      const pct = n ? (100 * (same + explained)) / n : 0;
      console.log(`corpus [${query}]: prefix signature equal ${same}/${n}, with the named lightningcss faults ` +
        `${same + explained}/${n} (${pct.toFixed(2)}%)`);
      for (const [fault, count] of named) console.log(`  ${count}x ${fault}`);
      if (causes.size) console.log('  unexplained:');
      const top = [...causes.entries()].sort((x, y) => y[1].count - x[1].count).slice(0, args.verbose ? 40 : 8);
      for (const [key, c] of top) console.log(`  ${c.count}x ${key} (e.g. ${c.example})`);
      if (pct < args.minCorpus) failed = true;
    }
  } finally {
    runner.stop();
    fs.rmSync(tmp, { recursive: true, force: true });
  }
  return failed || crashes ? 1 : 0;
}

if (require.main === module) {
  main().then((code) => { process.exitCode = code; }, (e) => {
    console.error(e && e.stack ? e.stack : String(e));
    process.exitCode = 1;
  });
}
else module.exports = { signature, namedFault, setDiff };
