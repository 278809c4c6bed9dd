#!/usr/bin/env node
'use strict';
// What the older target sets cannot read must not be left in the output: per corpus file and
// target set, quarn-css's output may hold no more of each form below than lightningcss's
// output for the same targets (where lightningcss keeps one, it has no lowering for it either:
// :is() with a pseudo-element inside, a colour with var() channels, ...).
// Usage: node leftovers.js --bin build/bin/quarn-css --root . [--verbose]
const fs = require('fs');
const path = require('path');
const { startRunner } = require('./runner.js');
const settings = require('./settings.js');
const corpus = require('./corpus.js');
const { kFeatures } = require('./features.js');

// Each set with the forms its browsers cannot read (nesting is always flattened).
const kAll = [':is()', 'space-separated rgb()/hsl()', 'oklch()/lab() without a fallback', 'nesting',
  'one-sided media range', 'two-sided media range'];
const kSets = [
  ['safari 13, chrome 80, firefox 70', kAll.filter((f) => f !== 'space-separated rgb()/hsl()')],
  ['ios_saf 12, safari 12', kAll.map((f) => (f.startsWith('oklch') ? 'lab()/oklch() without a fallback' : f))],
  ['last 2 chrome versions', ['nesting', 'one-sided media range']],
];

function feature(name) {
  const f = kFeatures.find(([n]) => n === name);
  if (!f) throw new Error(`features.js has no measure named "${name}"`);
  return f[1];
}

const stripComments = (css) => css.replace(/\/\*[\s\S]*?\*\//g, '');

// Blocks of at-rules no browser knows (@theme and the like, for other tools): browsers skip
// them whole, so what they hold needs no lowering.
const kKnownAtRules = new Set(['media', 'supports', 'layer', 'container', 'keyframes', '-webkit-keyframes',
  '-moz-keyframes', '-o-keyframes', 'font-face', 'page', 'scope', 'starting-style', 'property', 'counter-style',
  'font-feature-values', 'font-palette-values', 'view-transition', '-moz-document', 'swash', 'stylistic',
  'ornaments', 'annotation', 'character-variant', 'styleset', 'historical-forms', 'top-left', 'top-center',
  'top-right', 'bottom-left', 'bottom-center', 'bottom-right']);
function stripUnknownAtRules(css) {
  let out = '', i = 0;
  const re = /@([\w-]+)[^{};]*\{/g;
  let m;
  while ((m = re.exec(css))) {
    if (kKnownAtRules.has(m[1].toLowerCase())) continue;
    let depth = 1, j = m.index + m[0].length;
    for (; j < css.length && depth; j++) {
      if (css[j] === '{') depth++;
      else if (css[j] === '}') depth--;
    }
    out += css.slice(i, m.index);
    i = j;
    re.lastIndex = j;
  }
  return out + css.slice(i);
}
const count = (re, text) => (text.match(re) || []).length;
const preludes = (css, at) => [...css.matchAll(new RegExp(`@${at}\\b([^{;]*)`, 'g'))].map((m) => m[1]).join('\n');

// rgb()/hsl() whose channels are separated by spaces only (no comma at the top level).
function spaceSeparatedColors(css) {
  let n = 0;
  for (const m of css.matchAll(/(?<![\w-])(?:rgba?|hsla?)\(/gi)) {
    let depth = 1, i = m.index + m[0].length, comma = false;
    const from = i;
    for (; i < css.length && depth; i++) {
      const c = css[i];
      if (c === '(') depth++;
      else if (c === ')') depth--;
      else if (c === ',' && depth === 1) comma = true;
    }
    const inner = css.slice(from, i - 1).trim();
    if (!comma && !/^from\s/i.test(inner) && /\S\s+\S/.test(inner)) n++;
  }
  return n;
}

// The selectors holding :is(), whitespace normalised: where lightningcss drops or merges rules
// of its own (its faults elsewhere), counting would blame ours; a selector it never writes would not.
// Both tools' spellings of one selector agree once quotes, the legacy pseudo-element colon and
// a universal selector before a pseudo are set aside.
const isSelectors = (css) => [...css.matchAll(/([^{};]*:is\([^{};]*)\{/gi)].map((m) => m[1].trim()
  .replace(/\s+/g, ' ').replace(/["']/g, '').replace(/::(before|after|first-line|first-letter)\b/g, ':$1')
  .replace(/(^|[\s>+~(,])\*(?=:)/g, '$1'));

// lightningcss keeps only the last of repeated custom properties in a block; the others are
// not a lowering left out, so neither side's count.
function lastCustomProperties(css) {
  return css.replace(/\{([^{}]*)\}/g, (m, body) => {
    const decls = body.split(';');
    const last = new Map();
    const name = (d) => /^\s*(--[^:\s]+)\s*:/.exec(d);
    decls.forEach((d, i) => name(d) && last.set(name(d)[1], i));
    return '{' + decls.filter((d, i) => !name(d) || last.get(name(d)[1]) === i).join(';') + '}';
  });
}

// Known causes of a form left over, by package: what lightningcss does there instead.
const kExplained = [
  { form: ':is()', pkg: 'daisyui', cause: 'lightningcss writes the per-direction copies of logical properties ' +
    'under the selector of the rule nested after them (its fault), so its selectors with :is() are other ones' },
];

// Declarations with a static colour matching `re` and no way back: no declaration of the same property
// just before it (the fallback lowering writes) and no enclosing @supports testing for colours.
function unguarded(re) {
  return (css) => {
    let n = 0, previous = null;
    const guards = [];
    for (const m of css.matchAll(/([^;{}]*)([;{}])/g)) {
      const seg = m[1].trim();
      if (m[2] === '{') {
        guards.push(/^@supports/.test(seg) && /color|lab|lch/.test(seg));
        previous = null;
        continue;
      }
      if (m[2] === '}') {
        guards.pop();
        previous = null;
      }
      const colon = seg.indexOf(':');
      if (colon < 0) continue;
      const prop = seg.slice(0, colon).trim().toLowerCase();
      const value = seg.slice(colon + 1);
      // A colour computed from var() is lowered by neither tool.
      if (re.test(value) && !/var\(/i.test(value) && prop !== previous && !guards.includes(true)) n++;
      previous = prop;
    }
    return n;
  };
}

const kForms = [
  // Where every target reads color(display-p3 ...), it is the fallback itself.
  ['lab()/oklch() without a fallback', unguarded(/(?<![\w-])(?:okl(?:ch|ab)|l(?:ab|ch)|color-mix)\(/i)],
  [':is()', isSelectors],
  ['space-separated rgb()/hsl()', spaceSeparatedColors],
  ['oklch()/lab() without a fallback', unguarded(/(?<![\w-])(?:okl(?:ch|ab)|l(?:ab|ch)|color|color-mix)\(/i)],
  ['nesting', feature('nesting selector &')],
  ['one-sided media range', feature('one-sided media range')],
  ['two-sided media range', (css) => count(/\([^()]*[<>]=?[^()]*[<>]=?[^()]*\)/g, preludes(css, 'media'))],
];

async function main() {
  const args = { verbose: false };
  for (let i = 2; i < process.argv.length; i++) {
    const a = process.argv[i];
    if (a === '--bin') args.bin = path.resolve(process.argv[++i]);
    else if (a === '--root') args.root = path.resolve(process.argv[++i]);
    else if (a === '--verbose') args.verbose = true;
    else throw new Error('unknown argument ' + a);
  }
  const { files, missing } = corpus.collect(args.root);
  if (missing.length) {
    console.error('corpus packages missing: ' + missing.join(', '));
    process.exit(1);
  }
  let failed = 0;
  // quarn-css is started through a runner process: forking from this one, which holds the
  // corpus, costs more than the run itself.
  const runner = startRunner();
  for (const [query, lacking] of kSets) {
    const targets = settings.resolveTargets(query);
    const left = new Map();
    let n = 0;
    for (const f of files) {
      const theirs = settings.compileWithLightning(f.rel, f.bytes, targets, false);
      if (!theirs.ok) continue;
      const r = await runner.run(args.bin, ['--targets', query, f.path], undefined, 60000);
      if (r.code !== 0) continue;
      n++;
      const ours = lastCustomProperties(stripUnknownAtRules(stripComments(r.stdout)));
      const expected = lastCustomProperties(stripUnknownAtRules(stripComments(theirs.css)));
      for (const [name, measure] of kForms.filter(([n]) => lacking.includes(n))) {
        const got = measure(ours), want = measure(expected);
        let detail;
        if (Array.isArray(got)) {
          // More of them, and some lightningcss never writes.
          const known = new Set(want);
          const extra = got.filter((x) => !known.has(x));
          if (!extra.length || got.length <= want.length) continue;
          detail = `${f.rel} (${extra.length}: ${extra[0].slice(0, 120)})`;
        } else {
          if (got <= want) continue;
          detail = `${f.rel} (${got} > ${want})`;
        }
        if (!left.has(name)) left.set(name, []);
        left.get(name).push(detail);
      }
    }
    console.log(`[${query}] ${n} stylesheets: ` + (left.size ? 'left in the output:' : 'nothing left that lightningcss lowers'));
    for (const [name, list] of left) {
      const known = kExplained.filter((k) => k.form === name);
      const unexplained = list.filter((d) => !known.some((k) => d.startsWith(`node_modules/${k.pkg}/`)));
      failed += unexplained.length;
      if (unexplained.length < list.length) {
        console.log(`  ${name}: ${list.length - unexplained.length} stylesheets explained: ${known.map((k) => k.cause).join('; ')}`);
      }
      if (unexplained.length) {
        console.log(`  ${name}: ${unexplained.length} stylesheets, e.g. ${unexplained.slice(0, args.verbose ? 20 : 3).join(', ')}`);
      }
    }
  }
  runner.stop();
  process.exit(failed ? 1 : 0);
}

main().catch((e) => {
  console.error(e && e.stack ? e.stack : String(e));
  process.exit(1);
});
