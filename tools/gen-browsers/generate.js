#!/usr/bin/env node
'use strict';
// Regenerates lib/browsers/browser_data.cc, feature_data.cc and caniuse_features.cc from
// the pinned npm packages caniuse-lite, browserslist and @mdn/browser-compat-data.
// Usage: node tools/gen-browsers/generate.js [--out DIR]
// (--out writes the two files elsewhere, for checking the committed ones.)
//
// The resolver in lib/browsers re-implements browserslist's query logic; this
// script only carries its data over: caniuse agents (versions, release dates,
// global usage, in the key order browserslist iterates them), the name and
// version aliases, and the constants that live in browserslist's own source
// ("Firefox ESR", the "dead" list, the defaults, the Android/Opera Mobile
// jump points).
const fs = require('node:fs');
const path = require('node:path');

const root = path.resolve(__dirname, '..', '..');
const libDir = path.join(root, 'lib', 'browsers');
const outFlag = process.argv.indexOf('--out');
const outDir = outFlag > 0 ? path.resolve(process.argv[outFlag + 1]) : libDir;

function fail(message) {
  console.error('gen-browsers: ' + message);
  process.exit(1);
}

// Read from node_modules directly: not every package exports its package.json.
function packageVersion(name) {
  const file = path.join(root, 'node_modules', ...name.split('/'), 'package.json');
  if (!fs.existsSync(file)) fail(name + ' is not installed (run npm ci)');
  return JSON.parse(fs.readFileSync(file, 'utf8')).version;
}

const caniuseVersion = packageVersion('caniuse-lite');
const browserslistVersion = packageVersion('browserslist');
const bcdVersion = packageVersion('@mdn/browser-compat-data');

const browserslistMain = require.resolve('browserslist', { paths: [root] });
const browserslist = require(browserslistMain);
const source = fs.readFileSync(browserslistMain, 'utf8');

// --- Constants of browserslist's own source --------------------------------

function sourceConstant(re, what) {
  const m = source.match(re);
  if (!m) fail('cannot find ' + what + ' in ' + browserslistMain);
  return m[1];
}

function stringList(text, what) {
  const items = [];
  const re = /'([^'\\]*)'|"([^"\\]*)"/g;
  let m;
  while ((m = re.exec(text))) items.push(m[1] !== undefined ? m[1] : m[2]);
  if (items.length === 0) fail('empty ' + what);
  return items;
}

const firefoxEsr = sourceConstant(/var\s+FIREFOX_ESR_VERSION\s*=\s*'([^']+)'/, 'FIREFOX_ESR_VERSION');
const androidEvergreenFirst = sourceConstant(/var\s+ANDROID_EVERGREEN_FIRST\s*=\s*'([^']+)'/, 'ANDROID_EVERGREEN_FIRST');
const opMobBlinkFirst = Number(sourceConstant(/var\s+OP_MOB_BLINK_FIRST\s*=\s*(\d+)/, 'OP_MOB_BLINK_FIRST'));
const deadQueries = stringList(sourceConstant(/var\s+dead\s*=\s*\[([^\]]*)\]/, 'the dead list'), 'dead list');
const defaultQueries = browserslist.defaults.slice();

if (browserslist.versionAliases.firefox.esr !== firefoxEsr) fail('firefox esr alias differs from FIREFOX_ESR_VERSION');

// --- caniuse agents as browserslist sees them --------------------------------

const agentNames = Object.keys(browserslist.data);
const agentIndex = new Map(agentNames.map((n, i) => [n, i]));
const agents = agentNames.map((name) => {
  const d = browserslist.data[name];
  if (d.name !== name) fail('agent name mismatch ' + name);
  d.versions.forEach((v, i) => {
    if (d.released[i] !== undefined && d.released[i] !== v) fail(name + ': released is not a prefix of versions');
    if (v === '0') fail(name + ': a version "0" would need browserslist\'s "0" remapping');
    if (/\s/.test(v)) fail(name + ': version with whitespace');
  });
  if (d.released.length > d.versions.length) fail(name + ': more released than versions');
  return { name, versions: d.versions, released: d.released.length, releaseDate: d.releaseDate };
});

function versionIndex(agent, version, what) {
  const i = agent.versions.indexOf(version);
  if (i < 0) fail(what + ': ' + agent.name + ' ' + version + ' is not a known version');
  return i;
}

const usage = [];
for (const key of Object.keys(browserslist.usage.global)) {
  const sp = key.indexOf(' ');
  const agent = agents[agentIndex.get(key.slice(0, sp))];
  if (!agent) fail('usage key of unknown agent ' + key);
  const share = browserslist.usage.global[key];
  if (typeof share !== 'number' || !Number.isFinite(share)) fail('usage of ' + key + ' is not a number');
  usage.push({ agent: agentIndex.get(agent.name), version: versionIndex(agent, key.slice(sp + 1), 'usage'), share });
}

const releaseDates = agents.map((agent) =>
  Object.keys(agent.releaseDate).map((v) => {
    const date = agent.releaseDate[v];
    if (date !== null && (!Number.isInteger(date) || date < 0)) fail('odd release date ' + agent.name + ' ' + v);
    return { version: versionIndex(agent, v, 'release date'), date };
  }),
);

const versionAliases = [];
agents.forEach((agent, ai) => {
  const aliases = browserslist.versionAliases[agent.name] || {};
  for (const alias of Object.keys(aliases).sort()) {
    versionAliases.push({ agent: ai, alias, version: versionIndex(agent, aliases[alias], 'version alias') });
  }
});

const nameAliases = Object.keys(browserslist.aliases).sort().map((alias) => {
  const name = browserslist.aliases[alias];
  if (!agentIndex.has(name)) fail('alias ' + alias + ' names unknown agent ' + name);
  return { alias, name };
});

versionIndex(agents[agentIndex.get('firefox')], firefoxEsr, 'Firefox ESR');
versionIndex(agents[agentIndex.get('chrome')], androidEvergreenFirst, 'Android evergreen');
versionIndex(agents[agentIndex.get('safari')], '5', 'phantomjs 1.9');
versionIndex(agents[agentIndex.get('safari')], '6', 'phantomjs 2.1');
versionIndex(agents[agentIndex.get('op_mini')], 'all', 'op_mini all');

// --- C++ emission ------------------------------------------------------------

function cstr(s) {
  if (!/^[\x20-\x7e]*$/.test(s) || /["\\]/.test(s)) fail('string needs escaping: ' + s);
  return '"' + s + '"';
}

// Shortest round-trip text of a double, also a valid C++ literal.
function cdouble(x) {
  const s = String(x);
  return /[.e]/.test(s) ? s : s + '.0';
}

function header(comment) {
  return (
    '// Generated by tools/gen-browsers/generate.js from caniuse-lite ' + caniuseVersion +
    ', browserslist ' + browserslistVersion + comment + '; do not edit.\n'
  );
}

function wrap(items, indent = '    ', width = 110) {
  const lines = [];
  let line = '';
  for (const item of items) {
    if (line && line.length + item.length + 1 > width) {
      lines.push(indent + line.trimEnd());
      line = '';
    }
    line += item + ' ';
  }
  if (line) lines.push(indent + line.trimEnd());
  return lines.join('\n');
}

function emitBrowserData() {
  let out = header('');
  out += '#include "lib/browsers/browser_data.h"\n\nnamespace quarn::browsers::data {\n\n';
  out += 'const std::string_view kCaniuseLiteVersion = ' + cstr(caniuseVersion) + ';\n';
  out += 'const std::string_view kBrowserslistVersion = ' + cstr(browserslistVersion) + ';\n\n';
  out += 'const std::string_view kFirefoxEsrVersion = ' + cstr(firefoxEsr) + ';\n';
  out += 'const std::string_view kAndroidEvergreenFirst = ' + cstr(androidEvergreenFirst) + ';\n';
  out += 'const int kOpMobBlinkFirst = ' + opMobBlinkFirst + ';\n\n';
  out += 'static const std::string_view kDeadList[] = {' + deadQueries.map(cstr).join(', ') + '};\n';
  out += 'const std::span<const std::string_view> kDeadQueries = kDeadList;\n';
  out += 'static const std::string_view kDefaultList[] = {' + defaultQueries.map(cstr).join(', ') + '};\n';
  out += 'const std::span<const std::string_view> kDefaultQueries = kDefaultList;\n\n';

  let offset = 0;
  const versionTexts = [];
  const agentRows = [];
  let dateOffset = 0;
  agents.forEach((a, i) => {
    agentRows.push(
      '    {' + cstr(a.name) + ', ' + offset + ', ' + a.versions.length + ', ' + a.released + ', ' +
        dateOffset + ', ' + releaseDates[i].length + '},',
    );
    offset += a.versions.length;
    dateOffset += releaseDates[i].length;
    for (const v of a.versions) versionTexts.push(cstr(v) + ',');
  });
  out += '// Every known version of every agent, oldest first; the first `released`\n// of an agent are released.\n';
  out += 'static const std::string_view kVersionList[] = {\n' + wrap(versionTexts) + '\n};\n';
  out += 'const std::span<const std::string_view> kVersions = kVersionList;\n\n';
  out += '// In the order of caniuse-lite\'s agents.\n';
  out += 'static const Agent kAgentList[] = {\n' + agentRows.join('\n') + '\n};\n';
  out += 'const std::span<const Agent> kAgents = kAgentList;\n\n';

  out += '// Release dates (seconds since the epoch, kNoDate when unknown) in the key\n// order of caniuse-lite\'s release_date objects.\n';
  const dateRows = [];
  releaseDates.forEach((list) => {
    for (const r of list) dateRows.push('{' + r.version + ', ' + (r.date === null ? 'kNoDate' : r.date) + '},');
  });
  out += 'static const ReleaseDate kReleaseDateList[] = {\n' + wrap(dateRows) + '\n};\n';
  out += 'const std::span<const ReleaseDate> kReleaseDates = kReleaseDateList;\n\n';

  out += '// Global usage share in percent, in the key order browserslist keeps.\n';
  const usageRows = usage.map((u) => '{' + u.agent + ', ' + u.version + ', ' + cdouble(u.share) + '},');
  out += 'static const UsageShare kUsageList[] = {\n' + wrap(usageRows) + '\n};\n';
  out += 'const std::span<const UsageShare> kGlobalUsage = kUsageList;\n\n';

  out += 'static const NameAlias kNameAliasList[] = {\n' +
    wrap(nameAliases.map((a) => '{' + cstr(a.alias) + ', ' + cstr(a.name) + '},')) + '\n};\n';
  out += 'const std::span<const NameAlias> kNameAliases = kNameAliasList;\n\n';
  out += '// A part of a joined version ("15.2" of "15.2-15.3") and firefox "esr".\n';
  out += 'static const VersionAlias kVersionAliasList[] = {\n' +
    wrap(versionAliases.map((a) => '{' + a.agent + ', ' + cstr(a.alias) + ', ' + a.version + '},')) + '\n};\n';
  out += 'const std::span<const VersionAlias> kVersionAliases = kVersionAliasList;\n\n';
  out += '}  // namespace quarn::browsers::data\n';
  return out;
}

// --- caniuse features, for `supports X` queries ------------------------------

// 64 symbols that need no escaping in a C++ string literal.
const kPackAlphabet = '0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz+/';

function emitCaniuseFeatures() {
  const featureDir = path.join(root, 'node_modules', 'caniuse-lite', 'data', 'features');
  const unpack = require(require.resolve('caniuse-lite/dist/unpacker/feature', { paths: [root] }));
  const unpackFeature = unpack.default || unpack;
  const names = fs.readdirSync(featureDir).filter((f) => f.endsWith('.js')).map((f) => f.slice(0, -3)).sort();
  const totalVersions = agents.reduce((n, a) => n + a.versions.length, 0);
  let out = header('');
  out += '#include "lib/browsers/caniuse_features.h"\n\nnamespace quarn::browsers::data {\n\n';
  out += '// Per caniuse feature (sorted by name): the agents of its table in their key\n';
  out += '// order (as letters, "a" = agent 0), and for every version of kVersions two\n';
  out += '// bits (1: flags hold "y", 2: flags hold "a"), three versions to a symbol of\n';
  out += '// ' + kPackAlphabet + '.\n';
  out += 'static const CaniuseFeature kCaniuseFeatureList[] = {\n';
  for (const name of names) {
    if (!/^[\w-]+$/.test(name)) fail('odd caniuse feature name ' + name);
    const stats = unpackFeature(require(path.join(featureDir, name + '.js'))).stats;
    const bits = new Array(totalVersions).fill(0);
    let order = '';
    for (const agentName of Object.keys(stats)) {
      if (!agentIndex.has(agentName)) fail(name + ': unknown agent ' + agentName);
      const ai = agentIndex.get(agentName);
      order += String.fromCharCode(97 + ai);
      const agent = agents[ai];
      let first = 0;
      for (let k = 0; k < ai; ++k) first += agents[k].versions.length;
      agent.versions.forEach((v, k) => {
        const flags = stats[agentName][v];
        if (typeof flags !== 'string') return;
        bits[first + k] = (flags.indexOf('y') >= 0 ? 1 : 0) | (flags.indexOf('a') >= 0 ? 2 : 0);
      });
    }
    let packed = '';
    for (let i = 0; i < totalVersions; i += 3) {
      packed += kPackAlphabet[(bits[i] || 0) | ((bits[i + 1] || 0) << 2) | ((bits[i + 2] || 0) << 4)];
    }
    out += '    {' + cstr(name) + ', ' + cstr(order) + ',\n     ' + cstr(packed) + '},\n';
  }
  out += '};\n';
  out += 'const std::span<const CaniuseFeature> kCaniuseFeatures = kCaniuseFeatureList;\n\n';
  out += '}  // namespace quarn::browsers::data\n';
  return out;
}

// --- Feature support from @mdn/browser-compat-data ----------------------------

// Each Feature enumerator, in enum order, with the compat keys that must all be
// fully supported.
const features = [
  ['kCssNesting', ['css.selectors.nesting']],
  ['kMediaRangeSyntax', ['css.at-rules.media.range_syntax']],
  ['kIsSelector', ['css.selectors.is']],
  ['kNotSelectorList', ['css.selectors.not.selector_list']],
  ['kDirSelector', ['css.selectors.dir']],
  ['kLangSelectorList', ['css.selectors.lang.argument_list']],
  ['kLabColors', ['css.types.color.lab', 'css.types.color.lch']],
  ['kOklabColors', ['css.types.color.oklab', 'css.types.color.oklch']],
  ['kColorFunction', ['css.types.color.color']],
  ['kColorMix', ['css.types.color.color-mix']],
  ['kLightDark', ['css.types.color.light-dark']],
  ['kHexAlphaColors', ['css.types.color.rgb_hexadecimal_notation.alpha_hexadecimal_notation']],
  ['kSpaceSeparatedColors', ['css.types.color.rgb.space_separated_parameters']],
  ['kClampFunction', ['css.types.clamp']],
  ['kLogicalProperties', [
    'css.properties.margin-inline-start', 'css.properties.margin-inline', 'css.properties.padding-inline-start',
    'css.properties.padding-inline', 'css.properties.inset-inline-start', 'css.properties.inset-inline',
    'css.properties.border-inline-start', 'css.properties.inline-size', 'css.properties.block-size',
  ]],
  ['kInsetProperty', ['css.properties.inset']],
  ['kPlaceProperties', ['css.properties.place-items', 'css.properties.place-content', 'css.properties.place-self']],
  ['kDoublePositionGradients', ['css.types.gradient.linear-gradient.doubleposition']],
  ['kHasSelector', ['css.selectors.has']],
  // Partial support counts: Safari 10.1-14 show display-p3 (and srgb) only.
  ['kDisplayP3Colors', ['css.types.color.color'], { partial: true }],
  ['kHwbColors', ['css.types.color.hwb']],
  ['kRelativeColors', ['rgb', 'hsl', 'hwb', 'lab', 'lch', 'oklab', 'oklch', 'color'].map((f) => `css.types.color.${f}.relative_syntax`)],
  ['kLogicalInsetLonghands', ['css.properties.inset-inline-start', 'css.properties.inset-block-start']],
  ['kLogicalMarginPaddingLonghands', [
    'css.properties.margin-inline-start', 'css.properties.padding-inline-start', 'css.properties.margin-block-start',
    'css.properties.padding-block-start',
  ]],
  ['kLogicalBorderRadius', ['css.properties.border-start-start-radius', 'css.properties.border-end-end-radius']],
  ['kFocusVisibleSelector', ['css.selectors.focus-visible']],
  ['kReadOnlyWriteSelectors', ['css.selectors.read-only', 'css.selectors.read-write']],
  ['kBackdropSelector', ['css.selectors.backdrop']],
  ['kPartSelector', ['css.selectors.part']],
  ['kSelectionSelector', ['css.selectors.selection']],
];

// Family (Targets member) -> compat data browser.
const families = [
  ['android', 'webview_android'],
  ['chrome', 'chrome'],
  ['edge', 'edge'],
  ['firefox', 'firefox'],
  ['ie', 'ie'],
  ['ios_saf', 'safari_ios'],
  ['opera', 'opera'],
  ['safari', 'safari'],
  ['samsung', 'samsunginternet_android'],
];

function checkEnumOrder() {
  const text = fs.readFileSync(path.join(libDir, 'features.h'), 'utf8');
  const body = text.slice(text.indexOf('enum class Feature'), text.indexOf('kCount'));
  const names = [...body.matchAll(/^\s*(k[A-Za-z0-9]+),/gm)].map((m) => m[1]);
  const ours = features.map((f) => f[0]);
  if (names.join(',') !== ours.join(',')) {
    fail('features.h enum (' + names.join(', ') + ') and the generator table (' + ours.join(', ') + ') differ');
  }
}

function parseBcdVersion(v) {
  const m = /^(?:≤)?(\d+)(?:\.(\d+))?(?:\.(\d+))?$/.exec(v);
  if (!m) fail('unreadable compat version ' + v);
  return [Number(m[1]), Number(m[2] || 0), Number(m[3] || 0)];
}

function cmp(a, b) {
  return a[0] - b[0] || a[1] - b[1] || a[2] - b[2];
}

// First version with full, unprefixed, unflagged, current support; null when none. With
// `partial`, partial support counts too, and so does support removed only where full support
// took over.
function firstFullSupport(bcd, key, browser, partial = false) {
  const node = key.split('.').reduce((o, k) => (o ? o[k] : undefined), bcd);
  if (!node || !node.__compat) fail('no compat data for ' + key);
  let statements = node.__compat.support[browser];
  if (statements === undefined) return null;
  if (!Array.isArray(statements)) statements = [statements];
  const added = (s) => {
    if (s.version_added === false || s.version_added === null || s.version_added === 'preview') return null;
    return s.version_added === true ? [0, 0, 0] : parseBcdVersion(s.version_added);
  };
  let best = null;
  for (const s of statements) {
    if (s.flags || s.prefix || s.alternative_name || s.partial_implementation || s.version_removed) continue;
    const v = added(s);
    if (v && (!best || cmp(v, best) < 0)) best = v;
  }
  if (!partial || !best) return best;
  for (const s of statements) {
    if (s.flags || s.prefix || s.alternative_name || !s.partial_implementation) continue;
    const v = added(s);
    if (!v) continue;
    if (s.version_removed && s.version_removed !== true && cmp(parseBcdVersion(s.version_removed), best) < 0) continue;
    if (cmp(v, best) < 0) best = v;
  }
  return best;
}

function emitFeatureData() {
  checkEnumOrder();
  const bcd = require(require.resolve('@mdn/browser-compat-data', { paths: [root] }));
  let out = header(', @mdn/browser-compat-data ' + bcdVersion);
  out += '#include "lib/browsers/feature_data.h"\n\nnamespace quarn::browsers::data {\n\n';
  out += 'const std::string_view kCompatDataVersion = ' + cstr(bcdVersion) + ';\n\n';
  out += '// Per feature, per family (' + families.map((f) => f[0]).join(', ') + '):\n';
  out += '// the first version with full support, or kNever.\n';
  out += 'const FeatureRow kFeatureSupport[] = {\n';
  for (const [name, keys, options = {}] of features) {
    const cells = families.map(([, browser]) => {
      let need = [0, 0, 0];
      for (const key of keys) {
        const v = firstFullSupport(bcd, key, browser, options.partial);
        if (!v) return 'kNever';
        if (cmp(v, need) > 0) need = v;
      }
      return 'Version{' + need.join(', ') + '}';
    });
    out += '    {Feature::' + name + ', ' + cstr(name) + ', {{' + cells.join(', ') + '}}},  // ' + keys.join(', ') + '\n';
  }
  out += '};\n';
  out += 'static_assert(sizeof(kFeatureSupport) / sizeof(kFeatureSupport[0]) == static_cast<size_t>(Feature::kCount));\n\n';
  out += '}  // namespace quarn::browsers::data\n';
  return out;
}

fs.mkdirSync(outDir, { recursive: true });
fs.writeFileSync(path.join(outDir, 'browser_data.cc'), emitBrowserData());
fs.writeFileSync(path.join(outDir, 'feature_data.cc'), emitFeatureData());
fs.writeFileSync(path.join(outDir, 'caniuse_features.cc'), emitCaniuseFeatures());
console.log(
  'gen-browsers: wrote browser_data.cc, feature_data.cc and caniuse_features.cc to ' + path.relative(root, outDir) + ' (' + agents.length + ' agents, ' +
    usage.length + ' usage shares, ' + features.length + ' features)',
);
