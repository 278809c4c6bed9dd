'use strict';
// The reference side: @typescript-eslint/typescript-estree, normalized like our
// trees (see estree.js). Run directly to see the tree a snippet or file must give:
//   node tests/js_conformance/reference.js --code 'let a = <T,>() => 1' --ext tsx
//   node tests/js_conformance/reference.js path/to/file.ts [--compact] [--comments]
const fs = require('node:fs');
const path = require('node:path');
const { normalize, utf16ToUtf8Offsets } = require('./estree.js');

const root = path.resolve(__dirname, '..', '..');
const tsestree = require(require.resolve('@typescript-eslint/typescript-estree', { paths: [root] }));

function jsxFor(file) {
  return /\.(jsx|tsx)$/.test(file);
}

// Returns {ok: true, tree} or {ok: false, error}. `text` is the file decoded as
// UTF-8; the tree's ranges are UTF-8 byte offsets. With `withComments`, the tree
// also has `comments`: [{type: "Line"|"Block", value, range}] (no hashbang).
function referenceTree(text, file, withComments = false) {
  let ast;
  try {
    ast = tsestree.parse(text, {
      range: true,
      loc: false,
      comment: withComments,
      tokens: false,
      jsx: jsxFor(file),
      filePath: file,
      suppressDeprecatedPropertyWarnings: true,
    });
  } catch (e) {
    return { ok: false, error: String(e && e.message || e).split('\n')[0] };
  }
  const mapOffset = utf16ToUtf8Offsets(text);
  const tree = normalize(ast, mapOffset);
  dropInvalidCooked(tree);
  if (withComments) tree.comments = commentList(ast.comments, mapOffset);
  return { ok: true, tree };
}

// Comments as both sides compare them: kind, text without delimiters, byte range.
function commentList(comments, mapOffset) {
  return (comments || []).map((c) => ({
    type: c.type,
    value: c.value,
    range: mapOffset ? [mapOffset(c.range[0]), mapOffset(c.range[1])] : [c.range[0], c.range[1]],
  }));
}

// True when a template's raw text holds an escape that has no cooked value
// (allowed only in tagged templates).
function hasInvalidEscape(raw) {
  for (let i = raw.indexOf('\\'); i >= 0 && i < raw.length; i = raw.indexOf('\\', i)) {
    const c = raw[i + 1];
    if (c === 'u') {
      if (raw[i + 2] === '{') {
        const close = raw.indexOf('}', i + 3);
        const digits = close < 0 ? '' : raw.slice(i + 3, close);
        if (!/^[0-9a-fA-F]+$/.test(digits) || parseInt(digits, 16) > 0x10ffff) return true;
      } else if (!/^[0-9a-fA-F]{4}$/.test(raw.slice(i + 2, i + 6))) return true;
    } else if (c === 'x') {
      if (!/^[0-9a-fA-F]{2}$/.test(raw.slice(i + 2, i + 4))) return true;
    } else if (c >= '1' && c <= '9') return true;
    else if (c === '0' && raw[i + 2] >= '0' && raw[i + 2] <= '9') return true;
    i += 2;
  }
  return false;
}

// typescript-estree gives the raw text as `cooked` where the escape is invalid;
// ESTree says null (absent after normalization).
function dropInvalidCooked(node) {
  if (node === null || typeof node !== 'object') return;
  if (Array.isArray(node)) {
    for (const n of node) dropInvalidCooked(n);
    return;
  }
  if (node.type === 'TemplateElement' && node.value && typeof node.value.raw === 'string' && hasInvalidEscape(node.value.raw)) {
    delete node.value.cooked;
  }
  for (const k in node) if (k !== 'range') dropInvalidCooked(node[k]);
}

module.exports = { referenceTree, jsxFor, commentList };

if (require.main === module) {
  const args = process.argv.slice(2);
  let code = null;
  let ext = 'ts';
  let file = null;
  let compact = false;
  let comments = false;
  for (let i = 0; i < args.length; i++) {
    if (args[i] === '--code') code = args[++i];
    else if (args[i] === '--comments') comments = true;
    else if (args[i] === '--ext') ext = args[++i].replace(/^\./, '');
    else if (args[i] === '--compact') compact = true;
    else file = args[i];
  }
  if (code === null && file === null) {
    process.stderr.write('usage: reference.js (--code TEXT [--ext ts|tsx|js|jsx|d.ts] | FILE) [--compact] [--comments]\n');
    process.exit(2);
  }
  const text = code !== null ? code : fs.readFileSync(file, 'utf8');
  const r = referenceTree(text, file ?? `snippet.${ext}`, comments);
  if (!r.ok) {
    process.stderr.write(`reference parser failed: ${r.error}\n`);
    process.exit(1);
  }
  process.stdout.write(JSON.stringify(r.tree, null, compact ? undefined : 1) + '\n');
}
