'use strict';
// Normalization and structural diff of ESTree / TS-ESTree trees, shared by the
// conformance run and the reference printer. Both sides go through normalize(),
// so every rule here applies to our trees and to the reference trees alike.
//
// Rules:
// - loc, parent, tokens, comments and Program.sourceType are not compared
//   (typescript-estree guesses sourceType from the presence of import/export).
// - A field that is undefined, null, false or an empty array counts as absent,
//   so a dump may omit fields at their default value.
// - ParenthesizedExpression and TSParenthesizedType are replaced by their
//   inner node: the reference has no node for parentheses.
// - Literal: for a BigInt the `bigint` string is compared, not `value`; for a
//   regular expression `regex` {pattern, flags} is compared, not `value`.
// - Positions are `range: [start, end]` in UTF-8 bytes. Our side may also give
//   `start`/`end` fields instead. The reference counts UTF-16 code units; the
//   caller passes a converter (see utf16ToUtf8Offsets).

const SKIP_KEYS = new Set(['loc', 'parent', 'tokens', 'comments', 'start', 'end']);
const UNWRAP = new Set(['ParenthesizedExpression', 'TSParenthesizedType']);
const UNWRAP_FIELD = { ParenthesizedExpression: 'expression', TSParenthesizedType: 'typeAnnotation' };

let strictDefaults = false;
function isDefault(v) {
  if (strictDefaults) return v === undefined;
  return v === undefined || v === null || v === false || (Array.isArray(v) && v.length === 0);
}

// Strict mode keeps null, false and [] (only undefined counts as absent), for
// measuring how close the raw JSON is to the reference's.
function setStrictDefaults(on) {
  strictDefaults = on;
}

// Returns null when every offset maps to itself (pure ASCII), else a function
// from a UTF-16 index to a UTF-8 byte offset.
function utf16ToUtf8Offsets(text) {
  let ascii = true;
  for (let i = 0; i < text.length; i++) {
    if (text.charCodeAt(i) > 0x7f) { ascii = false; break; }
  }
  if (ascii) return null;
  const table = new Uint32Array(text.length + 1);
  let bytes = 0;
  for (let i = 0; i < text.length; i++) {
    table[i] = bytes;
    const c = text.charCodeAt(i);
    if (c < 0x80) bytes += 1;
    else if (c < 0x800) bytes += 2;
    else if (c >= 0xd800 && c <= 0xdbff && i + 1 < text.length) {
      const d = text.charCodeAt(i + 1);
      if (d >= 0xdc00 && d <= 0xdfff) {
        table[i + 1] = bytes + 2; // inside a pair: not a real boundary
        bytes += 4;
        i++;
        continue;
      }
      bytes += 3;
    } else bytes += 3;
  }
  table[text.length] = bytes;
  return (i) => (i >= 0 && i <= text.length ? table[i] : i);
}

// Builds a plain normalized copy. `mapOffset` converts positions (or null).
function normalize(node, mapOffset) {
  if (node === null || typeof node !== 'object') return node;
  if (Array.isArray(node)) return node.map((n) => normalize(n, mapOffset));
  if (node instanceof RegExp) return undefined;
  while (node && UNWRAP.has(node.type) && node[UNWRAP_FIELD[node.type]]) node = node[UNWRAP_FIELD[node.type]];
  const out = {};
  const type = node.type;
  if (type !== undefined) out.type = type;
  for (const key of Object.keys(node)) {
    if (key === 'type' || SKIP_KEYS.has(key)) continue;
    if (key === 'sourceType' && type === 'Program') continue;
    let v = node[key];
    if (key === 'value' && type === 'Literal' && (node.regex || node.bigint !== undefined)) continue;
    if (typeof v === 'bigint') v = String(v);
    if (key === 'range' && Array.isArray(v)) {
      out.range = mapOffset ? [mapOffset(v[0]), mapOffset(v[1])] : [v[0], v[1]];
      continue;
    }
    if (isDefault(v)) continue;
    if (typeof v === 'object') {
      const n = normalize(v, mapOffset);
      if (n === undefined) continue;
      out[key] = n;
    } else {
      out[key] = v;
    }
  }
  if (out.range === undefined && type !== undefined && typeof node.start === 'number' && typeof node.end === 'number') {
    out.range = mapOffset ? [mapOffset(node.start), mapOffset(node.end)] : [node.start, node.end];
  }
  return out;
}

function describe(v) {
  if (v === undefined) return 'absent';
  if (v === null) return 'null';
  if (Array.isArray(v)) return `[${v.length}]`;
  if (typeof v === 'object') return v.type ? v.type : '{' + Object.keys(v).join(',') + '}';
  const s = JSON.stringify(v);
  return s.length > 60 ? s.slice(0, 57) + '...' : s;
}

// Compares normalized trees. Each difference is
// {category, position, path, nodeType, range, expected, actual}:
// `category` groups the same kind of difference across files, `range` is the
// reference range of the innermost node around the difference (for a snippet).
// At most `limit` differences of each family (position, shape) are kept, so
// position noise never hides a shape difference.
function diffTrees(ref, ours, limit = 50) {
  const diffs = [];
  const counts = [0, 0];
  const push = (d) => {
    if (counts[d.position ? 0 : 1]++ < limit) diffs.push(d);
  };
  const walk = (a, b, path, owner) => {
    if (counts[0] >= limit && counts[1] >= limit) return;
    if (a === b) return;
    const aObj = a !== null && typeof a === 'object';
    const bObj = b !== null && typeof b === 'object';
    if (Array.isArray(a) || Array.isArray(b)) {
      if (!Array.isArray(a) || !Array.isArray(b) || a.length !== b.length) {
        const key = path.slice(path.lastIndexOf('.') + 1);
        push({
          category: `${owner.type}.${key}: length`,
          position: false, path, nodeType: owner.type, range: owner.range, expected: describe(a), actual: describe(b),
        });
        return;
      }
      for (let i = 0; i < a.length; i++) walk(a[i], b[i], `${path}[${i}]`, owner);
      return;
    }
    if (aObj && bObj) {
      if (a.type !== b.type) {
        push({
          category: a.type !== undefined && b.type !== undefined ? `${a.type} parsed as ${b.type}` : `${owner.type}.${path.slice(path.lastIndexOf('.') + 1)}: ${describe(a)} vs ${describe(b)}`,
          position: false, path, nodeType: a.type ?? owner.type, range: a.range ?? owner.range, expected: describe(a), actual: describe(b),
        });
        return;
      }
      const here = a.type !== undefined ? a : owner;
      for (const key of Object.keys(a)) {
        if (key === 'type') continue;
        if (key === 'range') {
          const br = b.range;
          if (!Array.isArray(br)) {
            push({ category: `${here.type}: range missing`, position: true, path, nodeType: here.type, range: a.range, expected: String(a.range), actual: 'absent' });
          } else if (br[0] !== a.range[0] || br[1] !== a.range[1]) {
            const which = br[0] !== a.range[0] ? (br[1] !== a.range[1] ? 'start and end' : 'start') : 'end';
            push({ category: `${here.type}: range ${which}`, position: true, path, nodeType: here.type, range: a.range, expected: a.range.join('-'), actual: br.join('-') });
          }
          continue;
        }
        if (!(key in b)) {
          push({ category: `${here.type}.${key}: missing`, position: false, path: `${path}.${key}`, nodeType: here.type, range: here.range, expected: describe(a[key]), actual: 'absent' });
          continue;
        }
        walk(a[key], b[key], `${path}.${key}`, here);
      }
      for (const key of Object.keys(b)) {
        if (key === 'type' || key in a) continue;
        if (key === 'range' && a.type === undefined) continue;
        push({ category: `${here.type}.${key}: extra`, position: false, path: `${path}.${key}`, nodeType: here.type, range: here.range, expected: 'absent', actual: describe(b[key]) });
      }
      return;
    }
    if (typeof a === 'number' && typeof b === 'number' && Number.isNaN(a) && Number.isNaN(b)) return;
    const key = path.slice(path.lastIndexOf('.') + 1).replace(/\[\d+\]$/, '');
    push({ category: `${owner.type}.${key}: value`, position: false, path, nodeType: owner.type, range: owner.range, expected: describe(a), actual: describe(b) });
  };
  walk(ref, ours, 'Program', ref);
  return diffs;
}

module.exports = { normalize, diffTrees, utf16ToUtf8Offsets, isDefault, setStrictDefaults };
