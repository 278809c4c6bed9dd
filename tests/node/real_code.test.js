'use strict';
// Real code through the whole transform: every source file of the parser's
// real-code corpus, with a small styled component appended, must come back as
// the same program plus that component (as another parser reads it).
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { transformCode } = require('../..');
const { corpus } = require('../js_conformance/corpus.js');
const { referenceTree } = require('../js_conformance/reference.js');
const { scratchDir } = require('./helpers.js');

const PROBE_DECLARATION = '\nfunction QuarnProbe() { return null; }\n';
const PROBE = `${PROBE_DECLARATION}QuarnProbe.quarn = ".probe { color: red; }";\n`;
const IMPORT_PREFIX = '@quarnjs/client/generated-css/';

// Positions and spellings (quotes, escapes) may change in printing; the meaning may not.
function strip(node) {
  if (Array.isArray(node)) return node.map(strip);
  if (node === null || typeof node !== 'object') return node;
  const out = {};
  for (const [key, value] of Object.entries(node)) {
    if (key === 'range' || key === 'raw') continue;
    out[key] = strip(value);
  }
  return out;
}

function withoutGeneratedImport(tree) {
  tree.body = tree.body.filter((s) => !(s.type === 'ImportDeclaration' && s.source.value.startsWith(IMPORT_PREFIX)));
  return tree;
}

test('real code keeps its meaning through the transform', () => {
  const { files } = corpus('code');
  const cssOutDir = scratchDir();
  let same = 0;
  const differences = [];
  for (const file of files) {
    const source = fs.readFileSync(file, 'utf8');
    const relative = path.relative(path.resolve(__dirname, '..', '..', 'node_modules'), file);
    const result = transformCode(source + PROBE, relative, { cssOutDir });
    if (!result) {
      differences.push(`${relative}: no result`);
      continue;
    }
    const expected = referenceTree(source + PROBE_DECLARATION, file);
    const actual = referenceTree(result.code, file);
    if (!expected.ok) continue;  // the reference itself rejects the file
    if (!actual.ok) {
      differences.push(`${relative}: output does not parse: ${actual.error}`);
      continue;
    }
    const a = JSON.stringify(strip(withoutGeneratedImport(actual.tree)));
    const b = JSON.stringify(strip(expected.tree));
    if (a === b) same++;
    else differences.push(`${relative}: tree differs`);
  }
  const percent = ((100 * same) / files.length).toFixed(2);
  console.log(`real code through transformCode: ${same}/${files.length} files (${percent}%) give the original program plus the component`);
  for (const d of differences.slice(0, 20)) console.log(`  ${d}`);
  assert.deepEqual(differences, []);
});
