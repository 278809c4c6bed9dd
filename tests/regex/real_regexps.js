// Collects the regular-expression literals of real grammars (highlight.js languages and
// Prism components, from node_modules), runs each on sample lines of real source text
// with RegExp, and prints one case per line: pattern-hex flags text-hex answer, where the
// answer is "begin end" in bytes or "none". Patterns whose meaning differs between the
// dialects are left out and counted on stderr.
'use strict';
const fs = require('fs');
const path = require('path');
const parser = require(path.join(process.argv[2], 'node_modules/@babel/parser'));

const root = process.argv[2];
const maxPatterns = Number(process.argv[3] || 2000);
const sources = [];
for (const [dir, keep] of [
  ['node_modules/highlight.js/lib/languages', (f) => f.endsWith('.js') && !f.endsWith('.js.js')],
  ['node_modules/prismjs/components', (f) => f.endsWith('.js') && !f.endsWith('.min.js')],
]) {
  const full = path.join(root, dir);
  for (const f of fs.readdirSync(full).sort()) if (keep(f)) sources.push(path.join(full, f));
}

const seen = new Set();
const regexps = [];
const skipped = { syntax: 0, flags: 0, dialect: 0 };
function walk(node) {
  if (!node || typeof node.type !== 'string') return;
  if (node.type === 'RegExpLiteral') {
    const key = node.pattern + '/' + node.flags;
    if (!seen.has(key)) {
      seen.add(key);
      regexps.push({ pattern: node.pattern, flags: node.flags });
    }
  }
  for (const k of Object.keys(node)) {
    if (k === 'loc' || k === 'start' || k === 'end') continue;
    const v = node[k];
    if (Array.isArray(v)) v.forEach(walk);
    else if (v && typeof v === 'object') walk(v);
  }
}
for (const file of sources) {
  const code = fs.readFileSync(file, 'utf8');
  try {
    walk(parser.parse(code, { sourceType: 'unambiguous', errorRecovery: true }).program);
  } catch (e) {
    // a file the parser cannot read contributes nothing
  }
}

// Sample texts: every 401st non-empty line of a few real files, without line ends.
const texts = [];
for (const file of [
  'node_modules/typescript/lib/lib.es5.d.ts',
  'node_modules/bootstrap/dist/css/bootstrap.css',
  'node_modules/highlight.js/lib/languages/javascript.js',
]) {
  const lines = fs.readFileSync(path.join(root, file), 'utf8').split('\n');
  let n = 0;
  for (const line of lines) {
    const t = line.replace(/\r$/, '').slice(0, 160);
    // The dialects' \s differ on Unicode spaces, and \w under iu on U+017F and U+212A;
    // texts without those characters see no difference.
    if (/[^\S \t\n\v\f\r]|[\u017f\u212a]/u.test(t)) continue;
    if (t.trim().length > 0 && n++ % 401 === 0) texts.push(t);
  }
}

const hex = (s) => Buffer.from(s, 'utf8').toString('hex');
const out = [];
let used = 0;
for (const { pattern, flags } of regexps) {
  if (used >= maxPatterns) break;
  // Sticky and v-mode patterns mean something else; others are read in u-mode, whose
  // syntax is the strict one.
  if (/[yv]/.test(flags)) {
    skipped.flags++;
    continue;
  }
  let re;
  try {
    re = new RegExp(pattern, flags.replace(/[gu]/g, '') + 'u');
  } catch (e) {
    skipped.syntax++;
    continue;
  }
  // JavaScript's empty classes [] and [^] have no counterpart here ([]a] is a class).
  if (/\[\^?\]/.test(pattern)) {
    skipped.dialect++;
    continue;
  }
  used++;
  const inline = flags.replace(/[^ims]/g, '');
  for (const text of texts) {
    const m = re.exec(text);
    let answer = 'none';
    if (m !== null) {
      const begin = Buffer.byteLength(text.slice(0, m.index));
      answer = begin + ' ' + (begin + Buffer.byteLength(m[0]));
    }
    out.push(hex(pattern) + ' ' + (inline || '-') + ' ' + hex(text) + ' ' + answer);
  }
}
process.stderr.write(
  `regexps: ${regexps.length} distinct literals in ${sources.length} files, ${used} used, ` +
    `skipped ${skipped.syntax} not valid in u-mode, ${skipped.flags} for flags, ` +
    `${skipped.dialect} for dialect differences; ${texts.length} texts\n`,
);
process.stdout.write(out.join('\n') + '\n');
