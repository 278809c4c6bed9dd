'use strict';
// Syntax that the "defaults" browsers (chrome 109 among them) do not understand and that
// printing must therefore lower. The comparison after minification cannot see a missing
// lowering, because lightningcss's minifier lowers quarn-css's output again; so the printed
// text is searched for these forms directly and counted against lightningcss's own output.

const { splitStatements } = require('./diff');

const stripComments = (css) => css.replace(/\/\*[\s\S]*?\*\//g, '');
const kModernColor = /(?<![\w-])(?:okl(?:ch|ab)|l(?:ab|ch)|color|color-mix)\(/i;

// Declarations with a colour that chrome 109 cannot read and no way back: neither a
// declaration of the same property just before it (the fallback lowering writes) nor an
// enclosing @supports that tests for such colours.
function unguardedModernColors(css, guarded = false, depth = 0) {
  let n = 0;
  let previous = null;
  for (const stmt of splitStatements(css)) {
    const brace = stmt.indexOf('{');
    const semi = stmt.indexOf(';');
    if (brace >= 0 && (semi < 0 || brace < semi) && stmt.trimEnd().endsWith('}')) {
      const prelude = stmt.slice(0, brace);
      const inner = stmt.slice(brace + 1, stmt.lastIndexOf('}'));
      const guard = guarded || (/^\s*@supports/.test(prelude) && kModernColor.test(prelude));
      if (depth < 16) n += unguardedModernColors(inner, guard, depth + 1);
      previous = null;
      continue;
    }
    const colon = stmt.indexOf(':');
    if (colon < 0) continue;
    const prop = stmt.slice(0, colon).trim().toLowerCase();
    const value = stmt.slice(colon + 1);
    if (!guarded && kModernColor.test(value) && prop !== previous) n++;
    previous = prop;
  }
  return n;
}

function count(re, text) {
  let n = 0;
  re.lastIndex = 0;
  while (re.exec(text)) n++;
  return n;
}

function mediaPreludes(css) {
  const out = [];
  const re = /@(?:media|import|custom-media)\b([^{;]*)/g;
  let m;
  while ((m = re.exec(css))) out.push(m[1]);
  return out.join('\n');
}

const kFeatures = [
  ['nesting selector &', (css) => count(/&/g, css)],
  ['oklch()/oklab()', (css) => count(/(?<![\w-])okl(?:ch|ab)\(/gi, css)],
  ['lab()/lch()', (css) => count(/(?<![\w-])l(?:ab|ch)\(/gi, css)],
  ['color()', (css) => count(/(?<![\w-])color\(/gi, css)],
  ['color-mix()', (css) => count(/(?<![\w-])color-mix\(/gi, css)],
  ['modern colour without fallback', (css) => unguardedModernColors(css)],
  ['relative color (from)', (css) => count(/(?<![\w-])(?:rgba?|hsla?|hwb|lab|lch|oklab|oklch|color)\(\s*from\s/gi, css)],
  // opera 80 (desktop Opera's numbering) lacks hwb().
  ['hwb()', (css) => count(/(?<![\w-])hwb\(\s*(?!from\s)/gi, css)],
  ['light-dark()', (css) => count(/(?<![\w-])light-dark\(/gi, css)],
  [':dir()', (css) => count(/:dir\(/gi, css)],
  // light-dark() lowered to var(--lightningcss-light, ...) needs the pair on each color-scheme.
  ['color-scheme variables', (css) => -count(/--lightningcss-light\s*:/g, css)],
  [':lang() with a list', (css) => count(/:lang\([^)]*,/gi, css)],
  // What the older target sets lack; lightningcss's output keeps none of them for those.
  ['clamp()', (css) => count(/(?<![\w-])clamp\(/gi, css)],
  ['inset', (css) => count(/(?<![\w-])inset\s*:(?!\s*var\()/gi, css)],
  ['logical shorthand', (css) => count(/(?<![\w-])(?:margin|padding|inset)-(?:inline|block)\s*:(?!\s*var\()/gi, css)],
  [':not() with a list', (css) => count(/:not\((?![^()]*\()[^()]*,/gi, css)],
  // One comparison inside one pair of parentheses: (width >= 600px) or (600px <= width).
  ['one-sided media range', (css) => count(/\(\s*[^()<>=:,]+?\s*(?:<=?|>=?|=)\s*[^()<>=:,]+?\s*\)/g, mediaPreludes(css))],
];

// lightningcss keeps only the last of repeated custom properties in a block; the others are
// not a lowering left out, so neither side's are counted.
function lastCustomProperties(css) {
  return css.replace(/\{([^{}]*)\}/g, (m, body) => {
    const decls = body.split(';');
    const last = new Map();
    decls.forEach((d, i) => {
      const name = /^\s*(--[^:\s]+)\s*:/.exec(d);
      if (name) last.set(name[1], i);
    });
    return '{' + decls.filter((d, i) => {
      const name = /^\s*(--[^:\s]+)\s*:/.exec(d);
      return !name || last.get(name[1]) === i;
    }).join(';') + '}';
  });
}

// Where each form is supported, from browser compat data: a form every target reads is no
// lowering left out, whatever lightningcss prints (it computes color-mix() and relative
// colours of literal colours whatever the targets).
const kCompatKeys = {
  'nesting selector &': ['css.selectors.nesting'],
  'oklch()/oklab()': ['css.types.color.oklch', 'css.types.color.oklab'],
  'lab()/lch()': ['css.types.color.lab', 'css.types.color.lch'],
  'color()': ['css.types.color.color'],
  'color-mix()': ['css.types.color.color-mix'],
  'modern colour without fallback': ['css.types.color.oklch', 'css.types.color.lab', 'css.types.color.color', 'css.types.color.color-mix'],
  'relative color (from)': ['css.types.color.rgb.relative_syntax', 'css.types.color.oklch.relative_syntax'],
  'hwb()': ['css.types.color.hwb'],
  'light-dark()': ['css.types.color.light-dark'],
  ':dir()': ['css.selectors.dir'],
  'color-scheme variables': ['css.types.color.light-dark'],
  'clamp()': ['css.types.clamp'],
  'inset': ['css.properties.inset'],
  'logical shorthand': ['css.properties.margin-inline', 'css.properties.padding-inline', 'css.properties.inset-inline'],
  ':not() with a list': ['css.selectors.not.selector_list'],
  'one-sided media range': ['css.at-rules.media.range_syntax'],
};
const kCompatBrowsers = {
  android: 'webview_android', chrome: 'chrome', edge: 'edge', firefox: 'firefox', ie: 'ie', ios_saf: 'safari_ios',
  opera: 'opera', safari: 'safari', samsung: 'samsunginternet_android',
};
let compat = null;
// The first version with unprefixed, unflagged, complete support as major << 16 | minor << 8, or null.
function firstVersion(key, browser) {
  compat = compat || require('@mdn/browser-compat-data');
  let node = compat;
  for (const part of key.split('.')) node = node && node[part];
  const support = node && node.__compat && node.__compat.support[browser];
  const entry = [].concat(support || []).find((e) => !e.prefix && !e.alternative_name && !e.flags && !e.partial_implementation);
  if (!entry || typeof entry.version_added !== 'string' || !/^[\d.]+$/.test(entry.version_added)) return null;
  const [major, minor = 0] = entry.version_added.split('.').map(Number);
  return (major << 16) | (minor << 8);
}
function supportedByAll(name, targets) {
  const keys = kCompatKeys[name];
  if (!keys || !targets || !Object.keys(targets).length) return false;
  return keys.every((key) => Object.entries(targets).every(([family, version]) => {
    const first = kCompatBrowsers[family] ? firstVersion(key, kCompatBrowsers[family]) : null;
    return first !== null && version >= first;
  }));
}

// Returns the features that `actual` prints more often than `expected`, of those that some
// target lacks.
function loweringGaps(expected, actual, targets) {
  const a = lastCustomProperties(stripComments(expected)), b = lastCustomProperties(stripComments(actual));
  const gaps = [];
  for (const [name, measure] of kFeatures) {
    if (supportedByAll(name, targets)) continue;
    const want = measure(a), got = measure(b);
    if (got > want) gaps.push(name);
  }
  return gaps;
}

module.exports = { loweringGaps, kFeatures };
