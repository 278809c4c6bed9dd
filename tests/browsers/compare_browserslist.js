'use strict';
// Resolves a table of queries (and a few hundred generated ones) with the npm
// browserslist package and with our resolver (through resolve_dump), and
// requires identical lists, or identical error messages. Also checks the
// V8-compatible sort against V8's own on inconsistent comparators.
// Usage: node compare_browserslist.js <resolve_dump> <source dir>
const { execFileSync } = require('node:child_process');
const path = require('node:path');

const dump = process.argv[2] && path.resolve(process.argv[2]);
const sourceDir = process.argv[3] && path.resolve(process.argv[3]);
if (!dump || !sourceDir) {
  console.error('usage: node compare_browserslist.js <resolve_dump> <source dir>');
  process.exit(2);
}
process.env.BROWSERSLIST_IGNORE_OLD_DATA = '1';
// `last N years` counts back from now: both sides get the same fixed now.
const kNow = Date.UTC(2026, 4, 17, 12, 30);
Date.now = () => kNow;
let browserslist;
try {
  browserslist = require(require.resolve('browserslist', { paths: [sourceDir] }));
} catch (e) {
  console.error('FAIL: the npm package browserslist is not installed under ' + sourceDir + ' (run npm ci)');
  process.exit(1);
}
const caniuseVersion = require(path.join(sourceDir, 'node_modules', 'caniuse-lite', 'package.json')).version;
const browserslistVersion = require(path.join(sourceDir, 'node_modules', 'browserslist', 'package.json')).version;

// Written by hand: "defaults" first, then the grammar and browserslist's quirks.
const table = [
  'defaults',
  '> 0.5%', '>= 1%', '< 0.01%', '<= 0.05%', '>.5%', '>0%', '>= 0%', '< 1%',
  'cover 90%', 'cover 99.5%', 'cover .5%', 'cover 100%',
  'last 2 versions', 'last 1 version', 'last 0 versions', 'last 3 major versions', 'last 1 major version',
  'last 5 Chrome versions', 'last 2 ff major versions', 'last 100 android versions', 'last 3 op_mob versions',
  'last 70 op_mob versions', 'last 2 and_chr versions', 'last 1 ios versions', 'last 2 op_mini versions',
  'last 2 op_mini major versions', 'last 3 android major versions',
  'Firefox ESR', 'firefox esr', 'ff ESR', 'fx esr',
  'dead', 'defaults, not dead', 'defaults and not dead', 'not dead', 'not ie <= 11',
  '> 1%, not ie 11', 'last 2 versions and > 1%', 'last 2 versions or > 1%', 'last 2 versions and not dead',
  'chrome >= 100', 'chrome > 100 and chrome < 110', 'chrome>=150', 'safari >= 15.2', 'safari > 15.3',
  'ios_saf >= 15.2', 'ios_saf <= 15.2', 'ios_saf < 15.6', 'ios_saf > 18.5', 'ios 15.2', 'ios_saf 15.2-15.3',
  'ios_saf 15.3', 'safari 15.2-16', 'ie 6-8', 'Explorer 11', 'explorer >= 10', 'blackberry 7', 'bb 10',
  'op_mini all', 'OperaMini all', 'operamini all', 'and_chr 1', 'ChromeAndroid 100', 'fx 100', 'Chrome 100.0',
  'chrome 100.1', 'chrome 4.0', 'safari tp', 'safari TP', 'unreleased versions', 'unreleased chrome versions',
  'unreleased Safari versions', 'unreleased electron versions', 'since 2024', 'since 2023-06', 'since 2025-01-15',
  'since 99', 'since 2030', 'since 2024-13', 'since 2024-00-00', 'firefox >= esr', 'firefox > ESR',
  'chrome >= esr', 'phantomjs 2.1', 'phantomjs 1.9', 'xyz', 'chrome', 'defaults, not xyz', 'not xyz',
  'last 2 versions, not chrome > 0, not firefox > 0', 'samsung 4', 'android 4.4.3', 'android 4.4.3-4.4.4',
  'android 4.4.4', 'kaios 3', 'kaios 3.1', 'kaios 3.0-3.1', '', 'defaults,,chrome 100', ' and chrome 100',
  'defaults,', 'defaults,\nnot dead', 'chrome 100\nand\nchrome 100', 'op_mob >= 12', 'Baidu >= 0', 'ie_mob 11', 'and_uc 15.5', 'and_qq 1', 'edge 12-18',
  'opera 9.5-10.1', 'opera 9.6', 'opera 10', 'safari 5.1-6', 'safari >= 27', 'chrome 10 - 12',
  'last 2 versions or not dead', 'DEFAULTS', 'Dead', 'LAST 2 VERSIONS', 'Last 2 Chrome Major Versions',
  'safari 18.5-18.7', 'safari 18.6', 'ios_saf 26.6-26.7', 'ios_saf >= 26.7', 'ios_saf <= 26.6',
  'firefox 2-3', 'chrome 0', 'chrome 999', 'cover 0%', 'last 99999999999999999999 versions',
  'since 1', 'since 275760', 'since 0099-01-01', 'xyz op_mini all', 'not op_mini all',
  'supports css-grid', 'fully supports css-nesting', 'partially supports css-nesting', 'supports CSS-grid',
  'supports es6-module and > 1%', 'defaults and fully supports css-has', 'supports nope', 'supports x_y-z',
  'chrome > 100, chrome 90', 'ios_saf 4.0', 'ios_saf 4.1', 'samsung 5', 'samsung 5.4', 'samsung 5.0-5.4',
  'last 2 years', 'last 1 year', 'LAST 3 YEARS', 'last 1.5 years', 'last 0.25 years, not dead', 'last 2 years and chrome > 120',
  'last 20 years', 'last 0 years', 'not last 2 years', 'defaults, not last 1 year', 'last 2. years', 'last .5 years',
];

// Node.js and Electron queries add no browser: each must resolve as the query
// beside it, which browserslist answers without them.
const withoutRuntimes = [
  ['defaults, node 20', 'defaults'], ['maintained node versions, > 1%', '> 1%'], ['last 2 node versions, chrome 100', 'chrome 100'],
  ['current node, safari 13', 'safari 13'], ['node >= 18, last 1 firefox version', 'last 1 firefox version'],
  ['chrome 100, not node 20', 'chrome 100'], ['node 99, chrome 100', 'chrome 100'], ['last 2 electron versions, ie 11', 'ie 11'],
  ['electron 30, edge 120', 'edge 120'], ['electron >= 20, safari 14', 'safari 14'], ['electron 1.0-2.0, opera 90', 'opera 90'],
  ['last 2 node major versions, defaults', 'defaults'], ['unreleased electron versions, chrome 90', 'chrome 90'],
];

// Generated: random clauses over every agent, alias and grammar form.
function generated(count) {
  let seed = 20241220;
  const rand = () => {
    seed = (seed + 0x6d2b79f5) | 0;
    let t = Math.imul(seed ^ (seed >>> 15), 1 | seed);
    t = (t + Math.imul(t ^ (t >>> 7), 61 | t)) ^ t;
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
  const pick = (list) => list[Math.floor(rand() * list.length)];
  const names = Object.keys(browserslist.data).concat(Object.keys(browserslist.aliases));
  const features = require('node:fs').readdirSync(path.join(sourceDir, 'node_modules', 'caniuse-lite', 'data', 'features'))
    .map((f) => f.replace(/\.js$/, '')).concat(['not-a-feature']);
  const cased = (s) => (rand() < 0.2 ? s.toUpperCase() : rand() < 0.2 ? s[0].toUpperCase() + s.slice(1) : s);
  const versionOf = (name) => {
    const data = browserslist.data[browserslist.aliases[name] || name];
    const v = pick(data.versions);
    if (rand() < 0.3 && v.includes('-')) return pick(v.split('-'));
    if (rand() < 0.1) return String(Math.floor(rand() * 200));
    return v;
  };
  const clause = () => {
    const b = pick(names);
    switch (Math.floor(rand() * 16)) {
      case 0: return pick(['>', '>=', '<', '<=']) + ' ' + pick(['0', '0.01', '0.05', '.1', '0.3', '0.5', '1', '2', '5']) + '%';
      case 1: return 'cover ' + pick(['50', '80', '90', '95', '99', '99.9']) + '%';
      case 2: return 'last ' + Math.floor(rand() * 6) + pick([' versions', ' version', ' major versions']);
      case 3: return 'last ' + Math.floor(rand() * 6) + ' ' + cased(b) + pick([' versions', ' major versions']);
      case 4: case 5: return cased(b) + ' ' + pick(['>', '>=', '<', '<=']) + ' ' + versionOf(b);
      case 6: case 7: return cased(b) + ' ' + versionOf(b);
      case 8: return cased(b) + ' ' + versionOf(b) + '-' + versionOf(b);
      case 9: return pick(['dead', 'defaults', 'Firefox ESR', 'op_mini all', 'unreleased versions']);
      case 10: return 'unreleased ' + cased(b) + ' versions';
      case 11: return 'since ' + (2008 + Math.floor(rand() * 20)) + (rand() < 0.5 ? '-' + (1 + Math.floor(rand() * 12)) : '');
      case 12: return 'since ' + (2010 + Math.floor(rand() * 17)) + '-0' + (1 + Math.floor(rand() * 9)) + '-1' + Math.floor(rand() * 10);
      case 13: return pick(['', 'fully ', 'partially ', 'Fully ']) + 'supports ' + pick(features);
      case 14: return 'last ' + Math.floor(rand() * 4) + ' ' + cased(b) + ' versions';
      default: return pick(['safari TP', 'ios_saf 15.2', 'android 4.4.3', 'kaios 3.1', 'samsung 4', 'ie 11']);
    }
  };
  const out = [];
  for (let i = 0; i < count; ++i) {
    let q = clause();
    const n = Math.floor(rand() * 4);
    for (let k = 0; k < n; ++k) q += pick([', ', ' or ', ' and ', ', not ', ' and not ', ' OR ', ',']) + clause();
    out.push(q);
  }
  return out;
}

// Token soup: mostly nonsense, so that both sides must fail the same way, or
// succeed the same way, on odd spacing, case, Unicode spaces and operators.
// Words that lead to the kinds we leave out (node, electron, regions, stats,
// years, baseline, extends) are not in it.
function soup(count) {
  let seed = 977;
  const rand = () => {
    seed = (seed * 1103515245 + 12345) % 2147483648;
    return seed / 2147483648;
  };
  const tokens = ['last', '2', '0', '10', '007', 'versions', 'version', 'major', 'chrome', 'Chrome', 'ios', 'safari',
    'op_mini', 'all', 'tp', 'TP', 'esr', 'firefox', 'fx', 'ff', '>=', '>', '<', '<=', '%', '0.5', '.5', '5.', '15.2',
    '15.2-15.3', '-', 'cover', 'since', '2020', '2020-01', '2020-13-40', '99', 'not', 'NOT', 'and', 'or', 'OR', ',',
    'dead', 'defaults', 'unreleased', 'phantomjs', '1.9', '1x9', '2.1', 'android', '4.4.3', 'kaios', 'samsung',
    '\u00a0', '\u3000', '\t', '\n', '\r\n', '\u2028', '\ufeff', 'ie', '6-8', '_', 'xyz', 'operamini', 'and_chr', '109', 'edge',
    'supports', 'fully', 'css-grid', 'flexbox'];
  const out = [];
  for (let i = 0; i < count; ++i) {
    let q = '';
    const n = 1 + Math.floor(rand() * 7);
    for (let k = 0; k < n; ++k) {
      q += tokens[Math.floor(rand() * tokens.length)];
      const r = rand();
      q += r < 0.6 ? ' ' : r < 0.7 ? '' : r < 0.8 ? ', ' : r < 0.9 ? '  ' : ' and ';
    }
    out.push(rand() < 0.5 ? q.trim() : q);
  }
  return out;
}

// Valid queries with small damage: white space swapped for other white
// space, letters re-cased, a character dropped or doubled.
function mutated(queries) {
  let seed = 4242;
  const rand = () => {
    seed = (seed * 1103515245 + 12345) % 2147483648;
    return seed / 2147483648;
  };
  const spaces = [' ', '  ', '\t', '\n', '\u00a0', '\u2003', '\u3000', '\ufeff', ''];
  return queries.map((q) => {
    let out = '';
    for (const ch of q) {
      const r = rand();
      if (ch === ' ' && r < 0.15) out += spaces[Math.floor(rand() * spaces.length)];
      else if (r < 0.03) out += ch === ch.toUpperCase() ? ch.toLowerCase() : ch.toUpperCase();
      else if (r < 0.035) continue;
      else if (r < 0.04) out += ch + ch;
      else out += ch;
    }
    return rand() < 0.2 ? ' ' + out + '\n' : out;
  });
}

function ours(queries, mode) {
  const sep = mode === 'sort' ? '\n' : '\0';
  const text = execFileSync(dump, mode === 'sort' ? [mode] : [mode, String(kNow)], { input: queries.join(sep) + sep, maxBuffer: 1 << 28 }).toString();
  return text.split(sep).slice(0, queries.length);
}

function theirs(query) {
  try {
    return 'OK\t' + browserslist(query).join(',');
  } catch (e) {
    return 'ERR\t' + e.message;
  }
}

// The family reduction, written out again from its definition, over
// browserslist's own answer.
const FAMILIES = [
  ['android', ['android']], ['chrome', ['chrome', 'and_chr']], ['edge', ['edge']],
  ['firefox', ['firefox', 'and_ff']], ['ie', ['ie']], ['ios_saf', ['ios_saf']],
  ['opera', ['opera', 'op_mob']], ['safari', ['safari']], ['samsung', ['samsung']],
];
function reduce(list) {
  const best = {};
  for (const entry of list) {
    const [name, version] = entry.split(' ');
    const family = FAMILIES.find(([, names]) => names.includes(name));
    if (!family) continue;
    const parts = version.split('-')[0].split('.');
    if (parts.length > 3 || !parts.every((p) => /^\d{1,9}$/.test(p))) continue;
    const v = [0, 1, 2].map((i) => Number(parts[i] || 0));
    const old = best[family[0]];
    if (!old || (v[0] - old[0] || v[1] - old[1] || v[2] - old[2]) < 0) best[family[0]] = v;
  }
  return FAMILIES.filter(([f]) => best[f]).map(([f]) => f + ' ' + best[f].join('.')).join(',');
}

let failed = 0;
function compareQueries(label, queries, equivalents = queries) {
  const got = ours(queries, 'queries');
  const gotReduced = ours(queries, 'reduced');
  let same = 0, sameReduced = 0, errors = 0;
  queries.forEach((q, i) => {
    const want = theirs(equivalents[i]);
    if (want.startsWith('ERR')) ++errors;
    if (got[i] === want) {
      ++same;
    } else if (failed++ < 20) {
      console.log('MISMATCH ' + JSON.stringify(q) + '\n  browserslist: ' + want.slice(0, 600) + '\n  ours:         ' + String(got[i]).slice(0, 600));
    }
    const wantReduced = want.startsWith('OK\t') ? 'OK\t' + reduce(want.slice(3).split(',').filter(Boolean)) : want;
    if (gotReduced[i] === wantReduced) {
      ++sameReduced;
    } else if (failed++ < 20) {
      console.log('REDUCED MISMATCH ' + JSON.stringify(q) + '\n  from browserslist: ' + wantReduced + '\n  ours:              ' + gotReduced[i]);
    }
  });
  console.log(label + ': ' + same + ' of ' + queries.length + ' queries resolve identically (' + errors +
    ' of them errors), ' + sameReduced + ' reduce identically');
  return same === queries.length && sameReduced === queries.length;
}

console.log('browserslist ' + browserslistVersion + ', caniuse-lite ' + caniuseVersion);
let ok = compareQueries('table', table);
ok = compareQueries('generated', generated(3000)) && ok;
ok = compareQueries('token soup', soup(5000)) && ok;
ok = compareQueries('damaged', mutated(generated(3000).concat(table))) && ok;
ok = compareQueries('node and electron', withoutRuntimes.map(([q]) => q), withoutRuntimes.map(([, e]) => e)) && ok;

// The sort: V8's Array.prototype.sort against ours on the same comparators.
const sortCases = [];
for (const n of [2, 3, 10, 31, 63, 64, 65, 100, 257, 1000, 2000]) for (const seed of [0, 1, 2, 3, 10, 11]) sortCases.push([n, seed]);
const sorted = ours(sortCases.map(([n, s]) => n + ' ' + s), 'sort');
let sortSame = 0;
sortCases.forEach(([n, seed], i) => {
  let items = [...Array(n).keys()];
  if (seed % 2 === 0) {
    items.sort((a, b) => (((a * 7919 + b * 104729 + seed * 31) % 1000003) % 3) - 1);
  } else {
    items = items.map((x) => ((n - x) * 37) % (n + 1));
    items.sort((a, b) => (a % 10) - (b % 10));
  }
  if (items.join(',') === sorted[i]) ++sortSame;
  else console.log('SORT MISMATCH n=' + n + ' seed=' + seed);
});
console.log('sort: ' + sortSame + ' of ' + sortCases.length + ' permutations identical to V8');
ok = ok && sortSame === sortCases.length;

const defaults = browserslist('defaults');
console.log('defaults resolves to ' + defaults.length + ' browsers; reduced: ' + ours(['defaults'], 'reduced')[0].slice(3));
console.log(ok ? 'PASS' : 'FAIL');
process.exit(ok ? 0 : 1);
