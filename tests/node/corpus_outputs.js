'use strict';
// transformCode's outputs over the real-code corpus, reduced to one hash per call, so that a
// change meant to be invisible (a faster path, a different allocator) can be checked against
// the outputs of the build before it. Each corpus file is transformed as it is (most files
// of an app hold no styles) and with a small styled component appended.
//
//   node tests/node/corpus_outputs.js --write   regenerates tests/node/fixtures/corpus_outputs.txt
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

module.exports = { outputLines, listPath, variants };

if (require.main === module && process.argv.includes('--write')) {
  const os = require('node:os');
  const { transformCode } = require(root);
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'quarn-outputs-'));
  const lines = outputLines(transformCode, dir);
  fs.rmSync(dir, { recursive: true, force: true });
  fs.writeFileSync(listPath, lines.join('\n') + '\n');
  console.log(`wrote ${lines.length} lines to ${path.relative(root, listPath)}`);
}
