'use strict';
// The compile settings that quarn-css applies, expressed as lightningcss options, so that both
// tools see the same targets, the same nesting and media-range lowering and the same scoping.
const browserslist = require('browserslist');
const lightningcss = require('lightningcss');
const crypto = require('crypto');

// Resolver names feeding each target family. lightningcss's own browserslistToTargets keeps
// and_chr, and_ff and op_mob under their own keys, which the native side ignores; folding
// them in matters for "defaults" because op_mob 80 lowers the opera family below chrome 109.
const kFamilies = {
  android: ['android'],
  chrome: ['chrome', 'and_chr'],
  edge: ['edge'],
  firefox: ['firefox', 'and_ff'],
  ie: ['ie'],
  ios_saf: ['ios_saf'],
  opera: ['opera', 'op_mob'],
  safari: ['safari'],
  samsung: ['samsung'],
};

function parseVersion(text) {
  const parts = text.split('-')[0].split('.').map((p) => parseInt(p, 10));
  const [major, minor = 0, patch = 0] = parts;
  if ([major, minor, patch].some((n) => Number.isNaN(n))) return null;
  return (major << 16) | (minor << 8) | patch;
}

function resolveTargets(query = 'defaults') {
  let resolved;
  try {
    resolved = browserslist(query);
  } catch {
    return undefined;
  }
  const targets = {};
  for (const entry of resolved) {
    const [name, version] = entry.split(' ');
    const family = Object.keys(kFamilies).find((f) => kFamilies[f].includes(name));
    if (!family) continue;
    const v = parseVersion(version);
    if (v === null) continue;
    if (targets[family] === undefined || v < targets[family]) targets[family] = v;
  }
  return Object.keys(targets).length ? targets : undefined;
}

function formatTargets(targets) {
  if (!targets) return '(none)';
  return Object.entries(targets)
    .map(([k, v]) => {
      const minor = (v >> 8) & 0xff, patch = v & 0xff;
      return `${k} ${v >> 16}${minor || patch ? '.' + minor : ''}${patch ? '.' + patch : ''}`;
    })
    .join(', ');
}

// The generated prefix is given to lightningcss as literal pattern text, so both tools print
// the same names (escaped the same way when the prefix starts with "-" and a digit).
const kModules = {
  pattern: '[local]',
  dashedIdents: false,
  animation: true,
  grid: true,
  container: true,
  customIdents: true,
  pure: false,
};

// Printing options: readable output, no recovery, drafts off. Nesting is always flattened and
// one-sided media ranges always printed as min-/max- (lightningcss's MediaRangeSyntax feature);
// two-sided ranges (MediaIntervalSyntax) follow the targets, which for "defaults" keep them.
const kAlwaysLowered = lightningcss.Features.Nesting | lightningcss.Features.MediaRangeSyntax;
// quarn-css adds and removes no vendor prefixes; lightningcss's JavaScript transform always runs
// its optimiser, which would (and would add them again on every pass, so the minified forms of
// the two outputs could never agree). Excluding the feature keeps prefixes exactly as written.
const kNeverApplied = lightningcss.Features.VendorPrefixes;
function compileOptions(filename, code, targets, scoped) {
  const options = {
    filename,
    code,
    minify: false,
    sourceMap: false,
    targets,
    errorRecovery: false,
    include: kAlwaysLowered,
    exclude: kNeverApplied,
  };
  if (scoped) options.cssModules = { ...kModules, pattern: labelHash(filename) + '_[local]' };
  return options;
}

function minifyOptions(code, targets) {
  return {
    filename: 'minify.css', code, minify: true, sourceMap: false, targets, errorRecovery: false, include: kAlwaysLowered,
    exclude: kNeverApplied,
  };
}

// A compile through lightningcss; errors become values shaped like quarn-css's failures.
function compileWithLightning(filename, code, targets, scoped) {
  try {
    const r = lightningcss.transform(compileOptions(filename, code, targets, scoped));
    return { ok: true, css: r.code.toString(), exports: r.exports || null };
  } catch (e) {
    return { ok: false, ...describeError(e, filename) };
  }
}

// A second lightningcss reference for the same input, in two steps: first nesting is flattened
// (and media ranges printed as min-/max-, and scoping applied) with every other feature left
// as written, then that flat stylesheet is lowered for the targets. lightningcss's one-step
// lowering of nested rules has faults of its own (copies written under the selector of the
// next nested rule, !important dropped from them); on flat input those steps do not arise.
// Both steps are lightningcss's own output: nothing is edited by hand.
const kAllFeatures = Object.values(lightningcss.Features).reduce((a, b) => a | b, 0);
function compileTwoStepWithLightning(filename, code, targets, scoped) {
  try {
    const first = { ...compileOptions(filename, code, targets, scoped), exclude: kAllFeatures & ~kAlwaysLowered };
    const flat = lightningcss.transform(first);
    const second = lightningcss.transform(compileOptions(filename, flat.code, targets, false));
    return { ok: true, css: second.code.toString(), exports: flat.exports || null };
  } catch (e) {
    return { ok: false, ...describeError(e, filename) };
  }
}

// lightningcss's JavaScript error reports a 1-based line; the compile's messages count lines from 0.
function describeError(e, filename) {
  const loc = e.loc ? { line: e.loc.line - 1, column: e.loc.column } : null;
  const phase = e.data && e.data.type !== undefined && isPrinterError(e) ? 'convert' : 'parse';
  const prefix = phase === 'parse' ? 'Failed to parse CSS: ' : 'Failed to convert stylesheet to CSS: ';
  const where = loc ? ` at ${filename}:${loc.line}:${loc.column}` : '';
  return { message: e.message, loc, phase, full: prefix + e.message + where };
}

const kPrinterErrors = new Set([
  'AmbiguousUrlInCustomProperty', 'InvalidComposesSelector', 'InvalidComposesNesting',
  'InvalidCssModulesPatternInGrid', 'FmtError',
]);
function isPrinterError(e) {
  return kPrinterErrors.has(e.data.type);
}

// lightningcss's optimiser is not idempotent: a second pass may reorder declarations again, and
// every pass puts another --lightningcss-light/--lightningcss-dark pair before a color-scheme
// declaration. lightningcss's own output has had one pass more than quarn-css's, so both sides
// are minified until nothing changes (with repeated pairs collapsed) before they are compared.
const collapseSchemePairs = (css) =>
  css.replace(/(--lightningcss-light:[^;]*;--lightningcss-dark:[^;]*;)(?:--lightningcss-light:[^;]*;--lightningcss-dark:[^;]*;)+/g, '$1');

function canonicalWithLightning(code, targets) {
  let current = minifyWithLightning(code, targets);
  for (let pass = 0; current.ok && pass < 4; pass++) {
    const before = collapseSchemePairs(current.css);
    const next = minifyWithLightning(before, targets);
    if (!next.ok) return next;
    const after = collapseSchemePairs(next.css);
    if (after === before) return { ok: true, css: after };
    current = { ok: true, css: after };
  }
  return current;
}

// The cause checks minify the same stylesheets many times over (each candidate fault is undone
// on a copy, and most copies are the input itself), so results are kept, by a digest of the
// targets and the text, up to a bound in bytes; the oldest go first.
const kMinifiedBound = 256 << 20;
const minified = new Map();
let minifiedBytes = 0;
function minifyWithLightning(code, targets) {
  const text = typeof code === 'string' ? code : code.toString();
  const key = crypto.createHash('sha256').update(JSON.stringify(targets || null)).update('\0').update(text).digest('base64');
  const known = minified.get(key);
  if (known) return known;
  let r;
  try {
    r = { ok: true, css: lightningcss.transform(minifyOptions(Buffer.from(text), targets)).code.toString() };
  } catch (e) {
    r = { ok: false, message: e.message, loc: e.loc || null };
  }
  const size = r.ok ? r.css.length : 0;
  if (size < kMinifiedBound / 8) {
    minified.set(key, r);
    minifiedBytes += size;
    for (const [k, v] of minified) {
      if (minifiedBytes <= kMinifiedBound) break;
      minified.delete(k);
      minifiedBytes -= v.ok ? v.css.length : 0;
    }
  }
  return r;
}

// SipHash-1-3, keys zero, over the label's UTF-8 bytes and one 0xFF byte: the hash behind
// generated class names. Written with BigInt because speed does not matter here.
function siphash13(bytes) {
  const M = (1n << 64n) - 1n;
  const rotl = (x, b) => ((x << BigInt(b)) | (x >> BigInt(64 - b))) & M;
  let v0 = 0x736f6d6570736575n, v1 = 0x646f72616e646f6dn, v2 = 0x6c7967656e657261n, v3 = 0x7465646279746573n;
  const round = () => {
    v0 = (v0 + v1) & M; v1 = rotl(v1, 13); v1 ^= v0; v0 = rotl(v0, 32);
    v2 = (v2 + v3) & M; v3 = rotl(v3, 16); v3 ^= v2;
    v0 = (v0 + v3) & M; v3 = rotl(v3, 21); v3 ^= v0;
    v2 = (v2 + v1) & M; v1 = rotl(v1, 17); v1 ^= v2; v2 = rotl(v2, 32);
  };
  const n = bytes.length;
  const full = n - (n % 8);
  for (let i = 0; i < full; i += 8) {
    let m = 0n;
    for (let j = 7; j >= 0; j--) m = (m << 8n) | BigInt(bytes[i + j]);
    v3 ^= m; round(); v0 ^= m;
  }
  let last = BigInt(n & 0xff) << 56n;
  for (let j = n % 8 - 1; j >= 0; j--) last |= BigInt(bytes[full + j]) << BigInt(8 * j);
  v3 ^= last; round(); v0 ^= last;
  v2 ^= 0xffn;
  round(); round(); round();
  return (v0 ^ v1 ^ v2 ^ v3) & M;
}

function labelHash(label) {
  const bytes = Buffer.concat([Buffer.from(label, 'utf8'), Buffer.from([0xff])]);
  const low = Number(siphash13(bytes) & 0xffffffffn);
  const le = [low & 0xff, (low >>> 8) & 0xff, (low >>> 16) & 0xff, (low >>> 24) & 0xff];
  const alphabet = 'abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ1234567890_-';
  let bits = '';
  for (const b of le) bits += b.toString(2).padStart(8, '0');
  bits += '0000';
  let h = '';
  for (let i = 0; i < 36; i += 6) h += alphabet[parseInt(bits.slice(i, i + 6), 2)];
  return /^[0-9]/.test(h) ? '_' + h : h;
}

module.exports = {
  resolveTargets, formatTargets, compileOptions, minifyOptions, compileWithLightning, compileTwoStepWithLightning,
  minifyWithLightning, canonicalWithLightning, describeError, labelHash, siphash13, kModules,
};
