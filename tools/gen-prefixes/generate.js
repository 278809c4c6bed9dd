#!/usr/bin/env node
'use strict';
// Regenerates lib/css/prefix_data.cc: which versions of each browser family read a property,
// a value or a pseudo-class/-element only with a vendor prefix. The figures are lightningcss's:
// the script compiles one small stylesheet per family and version with the pinned lightningcss
// and records which prefixed forms it prints, so quarn-css prefixes for the same versions.
// Usage: node tools/gen-prefixes/generate.js [--out FILE]
const fs = require('node:fs');
const path = require('node:path');

const root = path.resolve(__dirname, '..', '..');
const outFlag = process.argv.indexOf('--out');
const outFile = outFlag > 0 ? path.resolve(process.argv[outFlag + 1]) : path.join(root, 'lib', 'css', 'prefix_data.cc');
const lightningcss = require(path.join(root, 'node_modules', 'lightningcss'));
const agents = require(path.join(root, 'node_modules', 'caniuse-lite')).agents;
const lightningVersion = require(path.join(root, 'node_modules', 'lightningcss', 'package.json')).version;

const kFamilies = ['android', 'chrome', 'edge', 'firefox', 'ie', 'ios_saf', 'opera', 'safari', 'samsung'];
const kPrefixes = ['-webkit-', '-moz-', '-ms-', '-o-'];

// Properties prefixed by name, each with a value that needs no value prefix of its own.
const kProperties = [
  ['user-select', 'none'], ['backdrop-filter', 'blur(1px)'], ['hyphens', 'auto'], ['text-size-adjust', '100%'],
  ['tab-size', '4'], ['box-decoration-break', 'clone'], ['clip-path', 'circle()'], ['text-decoration', 'underline dotted'],
  ['backface-visibility', 'hidden'], ['mask', 'url(x)'], ['mask-image', 'url(x)'], ['mask-size', '1px'],
  ['mask-position', '1px 1px'], ['mask-repeat', 'no-repeat'], ['mask-clip', 'border-box'],
  ['mask-origin', 'border-box'], ['mask-composite', 'add'], ['appearance', 'none'], ['print-color-adjust', 'exact'],
  ['text-emphasis', 'dot'], ['text-emphasis-style', 'dot'], ['text-emphasis-color', 'red'],
  ['text-emphasis-position', 'over'], ['text-decoration-line', 'underline'], ['text-decoration-style', 'dotted'],
  ['text-decoration-color', 'red'], ['text-decoration-skip-ink', 'none'], ['mask-border', 'url(x) 30'],
  ['mask-border-source', 'url(x)'], ['mask-border-slice', '30'], ['mask-border-width', '1px'],
  ['mask-border-outset', '1px'], ['mask-border-repeat', 'round'], ['mask-mode', 'alpha'],
  ['background-clip', 'text'], ['transform', 'none'], ['transform-origin', '1px 1px'], ['transform-style', 'flat'],
  ['perspective', '1px'], ['perspective-origin', '1px 1px'], ['filter', 'blur(1px)'], ['box-sizing', 'border-box'],
  ['border-image', 'url(x) 30'], ['text-overflow', 'ellipsis'], ['text-align-last', 'left'],
  ['transition', 'opacity 1s'], ['transition-property', 'opacity'], ['transition-duration', '1s'],
  ['transition-timing-function', 'ease'], ['transition-delay', '1s'], ['animation', 'k 1s'],
  ['animation-name', 'k'], ['animation-duration', '1s'], ['animation-timing-function', 'ease'],
  ['animation-delay', '1s'], ['animation-iteration-count', '2'], ['animation-direction', 'reverse'],
  ['animation-fill-mode', 'both'], ['animation-play-state', 'paused'],
  // Flexbox: only the forms with the standard name (not the 2009 -webkit-box-* ones or IE 10's own names).
  ['flex', '1'], ['flex-grow', '1'], ['flex-shrink', '1'], ['flex-basis', '1px'], ['flex-direction', 'column'],
  ['flex-wrap', 'wrap'], ['flex-flow', 'row'], ['order', '1'], ['align-items', 'center'], ['align-self', 'center'],
  ['align-content', 'center'], ['justify-content', 'center'],
];
// Prefixed forms under another name.
const kRenamed = { 'mask-border': 'mask-box-image', 'mask-border-source': 'mask-box-image-source',
  'mask-border-slice': 'mask-box-image-slice', 'mask-border-width': 'mask-box-image-width',
  'mask-border-outset': 'mask-box-image-outset', 'mask-border-repeat': 'mask-box-image-repeat',
  'mask-mode': 'mask-source-type' };
// Keywords of a property that take a prefix in the value.
const kValues = [
  ['sticky', 'position'], ['fit-content', 'width'], ['min-content', 'width'], ['max-content', 'width'],
  ['stretch', 'width'], ['flex', 'display'], ['inline-flex', 'display'],
];
const kValueSpellings = { stretch: ['fill-available', 'available'], flex: ['flex', 'flexbox'],
  'inline-flex': ['inline-flex', 'inline-flexbox'] };
// Pseudo-classes (one colon) and pseudo-elements (two).
const kPseudos = [':fullscreen', ':any-link', '::placeholder', '::selection', '::file-selector-button', '::backdrop'];

function encode(version) {
  const [major, minor = 0, patch = 0] = version.split('-')[0].split('.').map(Number);
  return [major, minor, patch];
}
const packed = ([a, b, c]) => (a << 16) | (b << 8) | c;

function versionsOf(family) {
  const dates = agents[family].release_date;
  return Object.keys(dates).filter((v) => dates[v]).sort((a, b) => packed(encode(a)) - packed(encode(b)));
}

// For one stylesheet, per printed prefixed token: its prefix and the versions of each family it
// appears for, as ranges.
function probeTokens(css, pick) {
  const found = new Map();
  for (const family of kFamilies) {
    const versions = versionsOf(family);
    versions.forEach((version, index) => {
      const code = Buffer.from(css);
      const out = lightningcss.transform({ filename: 'p.css', code, targets: { [family]: packed(encode(version)) }, minify: true }).code.toString();
      for (const token of new Set(pick(out))) {
        const prefix = kPrefixes.findIndex((p) => token.startsWith(p));
        if (prefix < 0) continue;
        if (!found.has(token)) found.set(token, { prefix, indexes: new Map() });
        const perFamily = found.get(token).indexes;
        if (!perFamily.has(family)) perFamily.set(family, []);
        perFamily.get(family).push(index);
      }
    });
  }
  const result = [];
  for (const [token, { prefix, indexes }] of found) {
    const ranges = [];
    for (const [family, list] of indexes) {
      const versions = versionsOf(family);
      // Runs of consecutive versions.
      let start = 0;
      for (let i = 1; i <= list.length; i++) {
        if (i < list.length && list[i] === list[i - 1] + 1) continue;
        const from = list[start], to = list[i - 1];
        ranges.push({ family, prefix, from: encode(versions[from]), to: to === versions.length - 1 ? null : encode(versions[to]) });
        start = i;
      }
    }
    result.push({ token, prefix, ranges });
  }
  return result;
}

const byFamily = (a, b) => kFamilies.indexOf(a.family) - kFamilies.indexOf(b.family) || a.prefix - b.prefix;

// The tokens `accept` takes as one entry (one spelling per prefix); the others apart.
function probe(css, pick, accept = () => true, others = null) {
  const spelled = ['', '', '', ''];
  const ranges = [];
  for (const t of probeTokens(css, pick)) {
    if (!accept(t.token)) {
      if (others) others.push(t);
      continue;
    }
    if (spelled[t.prefix] && spelled[t.prefix] !== t.token) {
      throw new Error(`${css}: two spellings for ${kPrefixes[t.prefix]}: ${spelled[t.prefix]}, ${t.token}`);
    }
    spelled[t.prefix] = t.token;
    ranges.push(...t.ranges);
  }
  ranges.sort(byFamily);
  return { spelled, ranges };
}

const declarationNames = (out) => [...out.matchAll(/[{;](-[a-z]+-[a-z-]+):/g)].map((m) => m[1]);
const declarationValues = (out) => [...out.matchAll(/:(-[a-z]+-[a-z-]+)[;}]/g)].map((m) => m[1]);
const pseudoNames = (out) => [...out.matchAll(/:(-[a-z]+-[a-z-]+)/g)].map((m) => m[1]);

const allRanges = [];
// An entry, with the ranges for a value holding var() where those differ (lightningcss
// prefixes some properties otherwise, or not at all, when it cannot read the value).
function entry(name, property, { spelled, ranges }, withVar) {
  const first = allRanges.length;
  allRanges.push(...ranges);
  let varFirst = first, varCount = ranges.length;
  if (withVar && JSON.stringify(withVar.ranges) !== JSON.stringify(ranges)) {
    varFirst = allRanges.length;
    varCount = withVar.ranges.length;
    allRanges.push(...withVar.ranges);
    withVar.spelled.forEach((t, i) => { if (t && !spelled[i]) spelled[i] = t; });
  }
  return { name, property, spelled, first, count: ranges.length, varFirst, varCount };
}
// Other prefixed names lightningcss prints for a property or keyword (the 2009 flexbox ones,
// IE 10's): removed where no target needs them, never added.
const legacy = [], legacyValues = [];
function legacyEntries(name, property, tokens, into) {
  for (const t of tokens) {
    const spelled = ['', '', '', ''];
    spelled[t.prefix] = t.token;
    into.push(entry(name, property, { spelled, ranges: t.ranges.sort(byFamily) }));
  }
}
const properties = kProperties.map(([name, value]) => {
  const base = kRenamed[name] || name;
  const accept = (t) => kPrefixes.some((p) => t === p + base);
  const others = [];
  const e = entry(name, '', probe(`a{${name}:${value}}`, declarationNames, accept, others),
    probe(`a{${name}:var(--x)}`, declarationNames, accept));
  legacyEntries(name, '', others, legacy);
  return e;
});
const values = kValues.map(([name, property]) => {
  const forms = kValueSpellings[name] || [name];
  const accept = (t) => kPrefixes.some((p) => forms.some((f) => t === p + f));
  const others = [];
  const e = entry(name, property === 'width' ? '' : property, probe(`a{${property}:${name}}`, declarationValues, accept, others));
  legacyEntries(name, property === 'width' ? '' : property, others, legacyValues);
  return e;
});
const pseudos = kPseudos.map((p) => entry(p.replace(/^:+/, ''), '', probe(`a${p}{color:red}`, pseudoNames)));

const familyNames = { android: 'android', chrome: 'chrome', edge: 'edge', firefox: 'firefox', ie: 'ie', ios_saf: 'ios_saf',
  opera: 'opera', safari: 'safari', samsung: 'samsung' };
const prefixNames = ['kWebkit', 'kMoz', 'kMs', 'kO'];
const v = (x) => (x ? `{${x.join(', ')}}` : 'kLatest');
const lines = [];
lines.push('// Generated by tools/gen-prefixes/generate.js from lightningcss ' + lightningVersion + '; do not edit.');
lines.push('#include "lib/css/prefix_data.h"', '', 'namespace quarn::css::prefix_data {', '');
lines.push('using browsers::Targets;', '');
lines.push('const Range kRanges[] = {');
for (const r of allRanges) lines.push(`    {&Targets::${familyNames[r.family]}, ${prefixNames[r.prefix]}, ${v(r.from)}, ${v(r.to)}},`);
lines.push('};', '');
function table(name, entries) {
  lines.push(`const Entry ${name}[] = {`);
  for (const e of entries) {
    lines.push(`    {"${e.name}", "${e.property}", {"${e.spelled.join('", "')}"}, ${e.first}, ${e.count}, ${e.varFirst}, ${e.varCount}},`);
  }
  lines.push('};');
  lines.push(`const uint32_t ${name}Count = ${entries.length};`, '');
}
table('kProperties', properties);
table('kValues', values);
table('kPseudos', pseudos);
table('kLegacy', legacy);
table('kLegacyValues', legacyValues);
lines.push('}  // namespace quarn::css::prefix_data', '');
fs.writeFileSync(outFile, lines.join('\n'));
console.log(`wrote ${path.relative(root, outFile)}: ${properties.length} properties, ${values.length} values, ${pseudos.length} pseudos, ${legacy.length + legacyValues.length} legacy names, ${allRanges.length} ranges`);
