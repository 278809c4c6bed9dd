'use strict';
// transformCode gives the same bytes as the build the hash list was written from, on every
// corpus file with and without a styled component (code, source map, CSS, file name, logs).
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const { transformCode } = require('../..');
const { outputLines, listPath } = require('./corpus_outputs.js');
const { scratchDir } = require('./helpers.js');

test('corpus outputs are byte-identical to the recorded ones', () => {
  const expected = fs.readFileSync(listPath, 'utf8').trimEnd().split('\n');
  const dir = scratchDir();
  const actual = outputLines(transformCode, dir);
  fs.rmSync(dir, { recursive: true, force: true });
  const expectedSet = new Set(expected);
  const changed = actual.filter((line) => !expectedSet.has(line));
  assert.equal(actual.length, expected.length, 'the corpus changed; regenerate the list from the previous build');
  assert.deepEqual(changed.slice(0, 20), []);
});
