'use strict';
// transformCode's outputs over the real-code corpus, reduced to one hash per call, so that a
// change meant to be invisible (a faster path, a different allocator) can be checked against
// the outputs of the build before it. Each corpus file is transformed as it is (most files
// of an app hold no styles) and with a small styled component appended.
//
//   node tests/node/corpus_outputs.js --write   regenerates tests/node/fixtures/corpus_outputs.txt
//   node tests/node/corpus_outputs.js --compare BEFORE.node AFTER.node
//       compares two builds call by call, for a change that keeps every output's meaning but not
//       every byte of the source map: code, CSS, file name and logs byte for byte, the maps as
//       parsed JSON values; prints how many maps differ in bytes only, and how many of each
//       build's maps hold characters beyond ASCII.
const crypto = require('node:crypto');
const fs = require('node:fs');
const path = require('node:path');
const { corpus } = require('../js_conformance/corpus.js');

const root = path.resolve(__dirname, '..', '..');
const listPath = path.join(__dirname, 'fixtures', 'corpus_outputs.txt');

// The JSX form also reaches the rewrite and declaration passes.
const PROBE = '\nfunction QuarnProbe() { return null; }\nQuarnProbe.quarn = ".probe { color: red; }";\n';
const PROBE_JSX = '\nfunction QuarnProbe() { const k = "probe"; return <div className="probe x">{k}</div>; }\n' +
  'QuarnProbe.quarn = ".probe { color: red; }";\n';

function variants(file, source) {
  const jsx = /\.(tsx|jsx)$/.test(file);
  return [['plain', source], ['styled', source + (jsx ? PROBE_JSX : PROBE)]];
}

function digest(result) {
  const h = crypto.createHash('sha256');
  if (result === null) return 'null';
  for (const key of ['code', 'sourcemap', 'css', 'generatedCssName']) h.update(`${key}\0${result[key]}\0`);
  for (const entry of result.logs) h.update(`log\0${entry.level}\0${entry.message}\0`);
  return h.digest('hex').slice(0, 32);
}

// Returns lines "digest variant relative-path", in corpus order.
function outputLines(transformCode, cssOutDir) {
  const lines = [];
  for (const file of corpus('code').files) {
    const relative = path.relative(path.join(root, 'node_modules'), file);
    const source = fs.readFileSync(file, 'utf8');
    for (const [variant, text] of variants(file, source)) {
      lines.push(`${digest(transformCode(text, relative, { cssOutDir }))} ${variant} ${relative}`);
    }
  }
  return lines;
}

// Every call of the corpus run through two builds: counts, and the first differences.
function compareBuilds(before, after, beforeDir, afterDir) {
  const assert = require('node:assert/strict');
  const counts = { calls: 0, nulls: 0, maps: 0, mapBytesChanged: 0, mapsBeyondAscii: [0, 0], differences: 0 };
  const differences = [];
  const differ = (what) => {
    counts.differences++;
    if (differences.length < 20) differences.push(what);
  };
  for (const file of corpus('code').files) {
    const relative = path.relative(path.join(root, 'node_modules'), file);
    const source = fs.readFileSync(file, 'utf8');
    for (const [variant, text] of variants(file, source)) {
      const a = before(text, relative, { cssOutDir: beforeDir });
      const b = after(text, relative, { cssOutDir: afterDir });
      const where = `${variant} ${relative}`;
      counts.calls++;
      if (a === null || b === null) {
        if (a !== b) differ(`${where}: null on one side only`);
        else counts.nulls++;
        continue;
      }
      for (const key of ['code', 'css', 'generatedCssName']) {
        if (a[key] !== b[key]) differ(`${where}: ${key}`);
      }
      if (JSON.stringify(a.logs) !== JSON.stringify(b.logs)) differ(`${where}: logs`);
      if (Object.keys(a).join() !== Object.keys(b).join()) differ(`${where}: fields`);
      if (a.sourcemap === undefined && b.sourcemap === undefined) continue;
      counts.maps++;
      counts.mapsBeyondAscii[0] += /[^\x00-\x7f]/.test(a.sourcemap);
      counts.mapsBeyondAscii[1] += /[^\x00-\x7f]/.test(b.sourcemap);
      if (a.sourcemap === b.sourcemap) continue;
      counts.mapBytesChanged++;
      try {
        assert.deepStrictEqual(JSON.parse(b.sourcemap), JSON.parse(a.sourcemap));
      } catch (e) {
        differ(`${where}: sourcemap value (${e.message.split('\n')[0]})`);
      }
    }
  }
  return { counts, differences };
}

module.exports = { outputLines, listPath, variants, compareBuilds };

if (require.main === module && process.argv.includes('--compare')) {
  const os = require('node:os');
  const i = process.argv.indexOf('--compare');
  const [beforePath, afterPath] = process.argv.slice(i + 1, i + 3).map((p) => path.resolve(p));
  const before = require(beforePath).transformCode;
  const after = require(afterPath).transformCode;
  const dirs = [fs.mkdtempSync(path.join(os.tmpdir(), 'quarn-before-')), fs.mkdtempSync(path.join(os.tmpdir(), 'quarn-after-'))];
  const { counts, differences } = compareBuilds(before, after, ...dirs);
  for (const dir of dirs) fs.rmSync(dir, { recursive: true, force: true });
  console.log(JSON.stringify(counts));
  for (const d of differences) console.log(`differs: ${d}`);
  process.exitCode = counts.differences ? 1 : 0;
}

if (require.main === module && process.argv.includes('--write')) {
  const os = require('node:os');
  const { transformCode } = require(root);
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'quarn-outputs-'));
  const lines = outputLines(transformCode, dir);
  fs.rmSync(dir, { recursive: true, force: true });
  fs.writeFileSync(listPath, lines.join('\n') + '\n');
  console.log(`wrote ${lines.length} lines to ${path.relative(root, listPath)}`);
}
