'use strict';
// Locating and naming the difference between two minified stylesheets, so that the report
// can group files by what differs instead of listing them one by one.

// Splits minified CSS into top-level statements (a rule, an at-rule block or a statement
// at-rule), aware of strings, comments and parentheses.
function splitStatements(css) {
  const out = [];
  let depth = 0, paren = 0, start = 0;
  for (let i = 0; i < css.length; i++) {
    const c = css[i];
    if (c === '"' || c === "'") {
      for (i++; i < css.length && css[i] !== c; i++) if (css[i] === '\\') i++;
    } else if (c === '/' && css[i + 1] === '*') {
      const end = css.indexOf('*/', i + 2);
      i = end < 0 ? css.length : end + 1;
    } else if (c === '(') paren++;
    else if (c === ')') paren = Math.max(0, paren - 1);
    else if (paren === 0 && c === '{') depth++;
    else if (paren === 0 && c === '}') {
      depth = Math.max(0, depth - 1);
      if (depth === 0) {
        out.push(css.slice(start, i + 1));
        start = i + 1;
      }
    } else if (paren === 0 && depth === 0 && c === ';') {
      out.push(css.slice(start, i + 1));
      start = i + 1;
    }
  }
  if (start < css.length && css.slice(start).trim()) out.push(css.slice(start));
  return out;
}

function prelude(stmt) {
  const i = stmt.indexOf('{');
  return i < 0 ? stmt : stmt.slice(0, i);
}

function body(stmt) {
  const i = stmt.indexOf('{');
  return i < 0 ? '' : stmt.slice(i + 1, stmt.length - 1);
}

// Multiset difference: statements of a that b lacks, in a's order.
function missingFrom(a, b) {
  const count = new Map();
  for (const s of b) count.set(s, (count.get(s) || 0) + 1);
  const out = [];
  for (const s of a) {
    const n = count.get(s) || 0;
    if (n > 0) count.set(s, n - 1);
    else out.push(s);
  }
  return out;
}

// Returns { expected, actual, path } for the first differing pair of innermost statements:
// blocks with the same prelude (an @media, an @layer...) are entered.
function firstDifference(expectedCss, actualCss, path = []) {
  const a = splitStatements(expectedCss), b = splitStatements(actualCss);
  const onlyA = missingFrom(a, b), onlyB = missingFrom(b, a);
  if (!onlyA.length && !onlyB.length) {
    // Same statements in another order.
    for (let i = 0; i < a.length; i++) {
      if (a[i] !== b[i]) return { expected: a[i], actual: b[i], path, order: true };
    }
    return null;
  }
  const x = onlyA[0];
  if (x === undefined) return { expected: '', actual: onlyB[0], path };
  const p = prelude(x);
  const y = onlyB.find((s) => prelude(s) === p);
  if (y !== undefined && p.startsWith('@') && x.includes('{') && path.length < 8) {
    const inner = firstDifference(body(x), body(y), [...path, p]);
    if (inner) return inner;
  }
  if (y !== undefined) return { expected: x, actual: y, path };
  // No statement with the same prelude: pair with the one at the same position, if any.
  return { expected: x, actual: onlyB[0] || '', path };
}

function commonPrefix(a, b) {
  let i = 0;
  while (i < a.length && i < b.length && a[i] === b[i]) i++;
  return i;
}

// Names what the difference touches: an at-rule prelude, a selector, a declaration's
// property, or a statement that only one side has.
function classify(diff) {
  if (!diff) return 'identical';
  const { expected, actual, path } = diff;
  const where = path.length ? path.map((p) => p.split(/[\s({]/)[0]).join(' ') + ' ' : '';
  if (diff.order) return `${where}statement order`;
  if (!actual) return `${where}statement missing: ${head(expected)}`;
  if (!expected) return `${where}extra statement: ${head(actual)}`;
  const i = commonPrefix(expected, actual);
  const pe = prelude(expected);
  if (i < pe.length || i < prelude(actual).length) {
    if (pe.startsWith('@')) return `${where}${pe.split(/[\s({]/)[0]} prelude`;
    if (!expected.includes('{')) return `${where}statement ${head(expected)}`;
    return `${where}selector`;
  }
  // Inside the declaration block: find the property whose text differs.
  const declStart = Math.max(expected.lastIndexOf(';', i - 1), expected.lastIndexOf('{', i - 1)) + 1;
  const decl = expected.slice(declStart);
  const colon = decl.indexOf(':');
  const prop = colon > 0 ? decl.slice(0, colon).trim() : decl.slice(0, 20);
  if (/^--/.test(prop)) return `${where}custom property value`;
  if (/^[a-z-]+$/i.test(prop)) return `${where}declaration ${prop}`;
  return `${where}declaration block`;
}

function head(stmt) {
  const p = prelude(stmt).trim();
  if (p.startsWith('@')) return p.split(/[\s({;]/)[0];
  return 'rule';
}

// A short window around the first differing character of the pair.
function excerpt(diff, width = 70) {
  if (!diff) return { expected: '', actual: '' };
  const i = commonPrefix(diff.expected, diff.actual);
  const from = Math.max(0, i - width);
  const cut = (s) => (from > 0 ? '…' : '') + s.slice(from, i + width) + (s.length > i + width ? '…' : '');
  const ctx = diff.path.length ? diff.path.join(' { ') + ' { ' : '';
  return { expected: ctx + cut(diff.expected), actual: ctx + cut(diff.actual) };
}

// How many top-level statements each side has that the other lacks: the size of a difference.
function countDifferences(expectedCss, actualCss) {
  const a = splitStatements(expectedCss), b = splitStatements(actualCss);
  return { missing: missingFrom(a, b).length, extra: missingFrom(b, a).length, of: a.length };
}

module.exports = { splitStatements, firstDifference, classify, excerpt, countDifferences };
