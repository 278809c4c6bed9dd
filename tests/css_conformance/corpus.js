'use strict';
// The real-world corpus: CSS shipped in npm packages (exact versions in package.json), plus
// the hand-written modern-syntax cases. Families of generated near-copies (highlight.js base16
// themes, one Radix scale per colour, animate.css per-animation sources) are thinned so that
// they do not drown the figure for the rest.
const fs = require('fs');
const path = require('path');

const notMin = (f) => !/[.-]min\.css$/.test(f);

// [package, directory inside it, file filter, recurse]
const kPackages = [
  ['bootstrap', 'dist/css', notMin],
  ['bulma', 'css', (f) => f === 'bulma.css'],
  ['bulma', 'css/versions', (f) => f === 'bulma-prefixed.css'],
  ['normalize.css', '.', (f) => f === 'normalize.css'],
  ['modern-normalize', '.', (f) => f === 'modern-normalize.css'],
  ['sanitize.css', '.', notMin],
  ['the-new-css-reset', 'css', notMin],
  ['animate.css', '.', notMin],
  ['animate.css', 'source', (f) => notMin(f) && /^_|animate/.test(f)],
  ['animate.css', 'source/attention_seekers', notMin],
  ['@fortawesome/fontawesome-free', 'css', notMin],
  ['@mdi/font', 'css', notMin],
  ['bootstrap-icons', 'font', notMin],
  ['open-props', 'src', notMin, true],
  ['@primer/css', 'dist', (f) => notMin(f) && f !== 'primer.css'],
  ['@primer/primitives', 'dist/css/base', notMin, true],
  ['@primer/primitives', 'dist/css/functional/size', notMin],
  ['@primer/primitives', 'dist/css/functional/spacing', notMin],
  ['@primer/primitives', 'dist/css/functional/typography', notMin],
  ['@primer/primitives', 'dist/css/functional/motion', notMin],
  ['@primer/primitives', 'dist/css/functional/themes', (f) => f === 'light.css' || f === 'dark-high-contrast.css'],
  ['foundation-sites', 'dist/css', (f) => notMin(f) && !f.includes('rtl')],
  ['purecss', 'build', notMin],
  ['water.css', 'out', notMin],
  ['tailwindcss', '.', notMin],
  ['uikit', 'dist/css', (f) => f === 'uikit.css' || f === 'uikit-rtl.css'],
  ['spectre.css', 'dist', notMin],
  ['spectre.css', 'docs/dist', (f) => f === 'spectre-rtl.css' || f === 'docs.css'],
  ['@picocss/pico', 'css', (f) => /^pico(\.classless|\.colors|\.conditional|\.fluid\.classless|\.jade)?\.css$/.test(f)],
  ['daisyui', '.', notMin, true],
  ['@radix-ui/colors', '.', (f) => /^(gray|blue|tomato|black|white)[-.]/.test(f)],
  ['github-markdown-css', '.', notMin],
  ['highlight.js', 'styles', notMin],
  ['@tabler/core', 'dist/css', (f) => notMin(f) && !f.includes('.rtl.')],
  ['@tabler/core', 'dist/libs', notMin, true],
  ['katex', 'dist', notMin],
  ['leaflet', 'dist', notMin],
  ['prismjs', 'themes', notMin],
  ['prismjs', 'plugins', notMin, true],
  ['swiper', '.', notMin],
  ['swiper', 'modules', notMin],
  // One weight of each style plus the all-in-one files; the other weights differ only in numbers.
  ['@fontsource/inter', '.', (f) => /^(index|400|400-italic|latin-400|latin-ext-700-italic|cyrillic-400|greek-400)\.css$/.test(f)],
  ['remixicon', 'fonts', notMin],
  ['@vscode/codicons', 'dist', notMin],
  ['flatpickr', 'dist', notMin, true],
  ['tippy.js', '.', notMin, true],
];

function walk(dir, recurse, filter, out) {
  let entries;
  try {
    entries = fs.readdirSync(dir, { withFileTypes: true });
  } catch {
    return;
  }
  entries.sort((a, b) => (a.name < b.name ? -1 : a.name > b.name ? 1 : 0));
  for (const e of entries) {
    const p = path.join(dir, e.name);
    if (e.isDirectory()) {
      if (recurse) walk(p, recurse, filter, out);
    } else if (e.name.endsWith('.css') && filter(e.name)) {
      out.push(p);
    }
  }
}

// Returns { files: [{ path, rel, pkg }], missing: [package names] }. Files with identical
// bytes are kept once.
function collect(root) {
  const files = [];
  const missing = new Set();
  const seen = new Set();
  const crypto = require('crypto');
  const add = (p, pkg) => {
    const bytes = fs.readFileSync(p);
    const digest = crypto.createHash('sha1').update(bytes).digest('hex');
    if (seen.has(digest)) return;
    seen.add(digest);
    files.push({ path: p, rel: path.relative(root, p), pkg, bytes });
  };
  for (const [pkg, dir, filter, recurse] of kPackages) {
    const base = path.join(root, 'node_modules', pkg);
    if (!fs.existsSync(path.join(base, 'package.json'))) {
      missing.add(pkg);
      continue;
    }
    const found = [];
    walk(path.join(base, dir), !!recurse, filter, found);
    for (const p of found) add(p, pkg);
  }
  const cases = [];
  walk(path.join(root, 'tests', 'css_conformance', 'cases'), false, () => true, cases);
  for (const p of cases) add(p, 'cases');
  return { files, missing: [...missing] };
}

module.exports = { collect, kPackages };
