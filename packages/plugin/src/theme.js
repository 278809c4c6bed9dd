// The theme: the core's part (prefix, breakpoints) and the token values that the plugin emits
// once, as custom properties on :root.
import fs from 'node:fs';
import path from 'node:path';

function fail(where, message) {
  throw new Error(`[quarn] ${where}: ${message}`);
}

function flattenTokens(tokens, where) {
  const out = new Map();
  const walk = (node, names) => {
    for (const [key, value] of Object.entries(node)) {
      // A token path segment may hold a dot ($space.1.5 reads as space, 1, 5): it becomes a hyphen
      // as the core writes it.
      const next = [...names, ...key.split('.')];
      if (value !== null && typeof value === 'object' && !Array.isArray(value)) walk(value, next);
      else if (typeof value === 'string' || typeof value === 'number') out.set(next.join('-'), String(value));
      else fail(where, `the token ${next.join('.')} must be a string, a number or an object of tokens`);
    }
  };
  walk(tokens, []);
  return out;
}

// option: a theme object, or the path of a JSON file (relative to the project root).
// Returns null when there is no theme, else { theme, tokens, file, prefixPart, css }: the core's
// part, the flattened tokens, the file read, the custom-property prefix, the tokens' stylesheet.
export function readTheme(option, root) {
  if (option === undefined || option === null || option === false) return null;
  let data = option;
  let file = null;
  let where = 'the theme option';
  if (typeof option === 'string') {
    file = path.resolve(root, option);
    where = path.relative(root, file) || file;
    let text;
    try {
      text = fs.readFileSync(file, 'utf8');
    } catch (e) {
      fail(where, `cannot read the theme file (${e.code ?? e.message})`);
    }
    try {
      data = JSON.parse(text);
    } catch (e) {
      fail(where, `the theme file is not valid JSON: ${e.message}`);
    }
  }
  if (data === null || typeof data !== 'object' || Array.isArray(data)) fail(where, 'the theme must be an object');
  const theme = {};
  if (data.prefix !== undefined) {
    if (typeof data.prefix !== 'string') fail(where, '"prefix" must be a string');
    theme.prefix = data.prefix;
  }
  if (data.breakpoints !== undefined) {
    if (data.breakpoints === null || typeof data.breakpoints !== 'object') fail(where, '"breakpoints" must be an object of name to width');
    theme.breakpoints = {};
    for (const [name, width] of Object.entries(data.breakpoints)) {
      if (typeof width !== 'string') fail(where, `the breakpoint ${name} must be a width in a string, such as "768px"`);
      theme.breakpoints[name] = width;
    }
  }
  let tokens = null;
  if (data.tokens !== undefined) {
    if (data.tokens === null || typeof data.tokens !== 'object') fail(where, '"tokens" must be an object');
    tokens = flattenTokens(data.tokens, where);
  }
  const prefixPart = theme.prefix !== undefined ? `${theme.prefix}-` : '';
  return { theme, tokens, file, prefixPart, css: tokens ? themeCss(tokens, prefixPart) : null };
}

// The tokens as custom properties on :root.
function themeCss(tokens, prefixPart) {
  let css = ':root {\n';
  for (const [name, value] of tokens) css += `  --${prefixPart}${name}: ${value};\n`;
  return css + '}\n';
}

// Custom properties that the compiled CSS reads as theme tokens but that the theme gives no
// value: with a prefix, every var(--prefix-...); without one, those whose first segment names a
// token group. Properties the CSS itself declares are left out.
export function undefinedTokens(css, { tokens, prefixPart }) {
  const groups = new Set([...tokens.keys()].map((k) => k.split('-')[0]));
  const declared = new Set();
  for (const m of css.matchAll(/(--[A-Za-z0-9_-]+)\s*:/g)) declared.add(m[1]);
  const missing = [];
  for (const m of css.matchAll(/var\(\s*--([A-Za-z0-9_-]+)/g)) {
    const full = m[1];
    let name;
    if (prefixPart) {
      if (!full.startsWith(prefixPart)) continue;
      name = full.slice(prefixPart.length);
    } else {
      if (!groups.has(full.split('-')[0])) continue;
      name = full;
    }
    if (tokens.has(name) || declared.has(`--${full}`) || missing.includes(`--${full}`)) continue;
    missing.push(`--${full}`);
  }
  return missing;
}
