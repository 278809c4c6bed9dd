'use strict';
// The log collector is one list for the whole process: entries logged on
// worker threads come back exactly once, from whichever call drains them.
const test = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const { Worker } = require('node:worker_threads');
const { transformCode } = require('../..');
const { scratchDir } = require('./helpers.js');

const WORKERS = 4;
const CALLS = 200;

const workerSource = `
const { parentPort, workerData } = require('node:worker_threads');
const { transformCode } = require(${JSON.stringify(path.resolve(__dirname, '..', '..'))});
const opts = { cssOutDir: workerData.dir };
const seen = [];
for (let i = 0; i < ${CALLS}; i++) {
  // Passes the extension gate, then fails the source type: one error entry.
  transformCode('', 'w' + workerData.id + '/' + i + '/.js', opts);
  if (i % 7 === 0) {
    const result = transformCode('function A() {}\\nA.quarn = ".a {}";', 'ok' + workerData.id + '.js', opts);
    for (const entry of result.logs) seen.push(entry.message);
  }
}
parentPort.postMessage(seen);
`;

test('entries logged on several threads are drained exactly once', async () => {
  const dir = scratchDir();
  const drain = () => transformCode('function A() {}\nA.quarn = ".a {}";', 'main.js', { cssOutDir: dir }).logs;
  drain();
  const results = await Promise.all(Array.from({ length: WORKERS }, (_, id) => new Promise((resolve, reject) => {
    const worker = new Worker(workerSource, { eval: true, workerData: { id, dir } });
    worker.once('message', resolve);
    worker.once('error', reject);
  })));
  const all = results.flat().concat(drain().map((e) => e.message));
  const prefix = 'Failed to determine source type from file path: ';
  const counts = new Map();
  for (const message of all) {
    assert.ok(message.startsWith(prefix), message);
    counts.set(message, (counts.get(message) || 0) + 1);
  }
  assert.equal(counts.size, WORKERS * CALLS);
  for (const [message, count] of counts) assert.equal(count, 1, message);
});

test('hostile nesting ends in a null result on a worker thread, never a crash', async () => {
  const sources = [
    `x = ${'('.repeat(100000)}1${')'.repeat(100000)};`,
    `x = ${Array(200000).fill('a').join('+')};`,
    `x = a${'.b'.repeat(200000)};`,
    `x = <div>${'<a>'.repeat(100000)}${'</a>'.repeat(100000)}</div>;`,
    `x = ${'`${'.repeat(50000)}1${'}`'.repeat(50000)};`,
    `let x: ${'Array<'.repeat(100000)}1${'>'.repeat(100000)};`,
    `function A() {}\nA.quarn = quarn(${'{a:'.repeat(100000)}1${'}'.repeat(100000)});`,
  ].map((s) => `// quarn: a style spelling, so that the file is parsed\n${s}`);
  const code = `
const { parentPort, workerData } = require('node:worker_threads');
const { transformCode } = require(${JSON.stringify(path.resolve(__dirname, '..', '..'))});
parentPort.postMessage(workerData.sources.map((s) => transformCode(s, 'deep.tsx', { cssOutDir: workerData.dir })));
`;
  const results = await new Promise((resolve, reject) => {
    const worker = new Worker(code, { eval: true, workerData: { sources, dir: scratchDir() } });
    worker.once('message', resolve);
    worker.once('error', reject);
  });
  assert.deepEqual(results, sources.map(() => null));
});

test('entries logged by a worker that loaded the module first and has exited are still drained', () => {
  // A process of its own, so that the worker is the first to load the module.
  const script = `
const { Worker } = require('node:worker_threads');
const root = ${JSON.stringify(path.resolve(__dirname, '..', '..'))};
const dir = ${JSON.stringify(scratchDir())};
const w = new Worker("require(" + JSON.stringify(root) + ").transformCode('', 'gone/.js', { cssOutDir: " + JSON.stringify(dir) + " });", { eval: true });
w.on('exit', () => {
  const r = require(root).transformCode('function A() {}\\nA.quarn = ".a {}";', 'main.js', { cssOutDir: dir });
  process.stdout.write(JSON.stringify(r.logs));
});
`;
  const r = require('node:child_process').spawnSync(process.execPath, ['-e', script], { encoding: 'utf8' });
  assert.equal(r.status, 0, r.stderr);
  assert.deepEqual(JSON.parse(r.stdout), [{ message: 'Failed to determine source type from file path: gone/.js', level: 'error' }]);
});

// Inputs just under the nesting caps, which need more native stack than a small thread has.
const STYLE = 'function A() {}\nA.quarn = ".a { color: red; }";\n';
const NEAR_CAPS = {
  array: [STYLE + `x = ${'['.repeat(1999)}${']'.repeat(1999)};`, 'deep.js'],
  jsx: [STYLE + `x = ${'<a>'.repeat(3996)}${'</a>'.repeat(3996)};`, 'deep.jsx'],
  functions: [STYLE + 'function f() {'.repeat(4000) + '}'.repeat(4000), 'deep.js'],
  typeArguments: [STYLE + `let x: ${'A<'.repeat(1332)}B${'>'.repeat(1332)};`, 'deep.ts'],
  sum: [STYLE + `const x = ${Array(3997).fill('y').join('+')};`, 'deep.js'],
  objectForm: [`function A() {}\nA.quarn = quarn(${'{a:'.repeat(1999)}1${'}'.repeat(1999)});`, 'deep.js'],
  classNames: [STYLE + `x = <div className={${'cn('.repeat(1330)}"a"${')'.repeat(1330)}} />;`, 'deep.jsx'],
  is: [`function A() {}\nA.quarn = ".a${':is('.repeat(999)}.b${')'.repeat(999)} { color: red; }";`, 'deep.js'],
  cssNesting: [`function A() {}\nA.quarn = "${'.a {'.repeat(999)}color: red;${'}'.repeat(999)}";`, 'deep.js'],
};

// Runs every input, each followed by a call that drains its entries; reports what came back.
const nearCapsScript = `
const { transformCode } = require(${JSON.stringify(path.resolve(__dirname, '..', '..'))});
const report = (dir) => {
  const out = {};
  transformCode('function D() {}\\nD.quarn = ".d {}";', 'drain.js', { cssOutDir: dir });  // entries of earlier tests
  for (const [name, [source, file]] of Object.entries(${JSON.stringify(NEAR_CAPS)})) {
    const result = transformCode(source, file, { cssOutDir: dir });
    const drained = transformCode('function D() {}\\nD.quarn = ".d {}";', 'drain.js', { cssOutDir: dir });
    out[name] = { result: result !== null, logs: (result ? result.logs : drained.logs).map((e) => e.message.split('\\n')[0] + (e.message.includes('nesting depth') ? ' [css depth]' : '')) };
  }
  return out;
};
`;

function checkNearCaps(report) {
  for (const [name, [, file]] of Object.entries(NEAR_CAPS)) {
    const { result, logs } = report[name];
    if (result) {
      assert.deepEqual(logs, [], name);
    } else if (name === 'is' || name === 'cssNesting') {
      assert.equal(logs.length, 1, name);
      assert.match(logs[0], /^Failed to parse CSS in function starting at 0: Some\( \[css depth\]$/, name);
    } else {
      assert.deepEqual(logs, [`Failed to transform ${file}: the program is nested too deeply`], name);
    }
  }
}

for (const stackSizeMb of [1, 0.5]) {
  test(`near the nesting caps on a worker with a ${stackSizeMb} MB stack: a result or an entry, never a crash`, async () => {
    const code = `${nearCapsScript}\nrequire('node:worker_threads').parentPort.postMessage(report(require('node:worker_threads').workerData));`;
    const report = await new Promise((resolve, reject) => {
      const worker = new Worker(code, { eval: true, workerData: scratchDir(), resourceLimits: { stackSizeMb } });
      worker.once('message', resolve);
      worker.once('error', reject);
    });
    checkNearCaps(report);
    if (stackSizeMb === 0.5) assert.equal(report.array.result, false, 'a 0.5 MB stack is too small for the deep array');
  });
}

test('near the nesting caps on a main thread under ulimit -s 1024', () => {
  const script = `${nearCapsScript}\nprocess.stdout.write(JSON.stringify(report(process.argv[1])));`;
  const run = require('node:child_process').spawnSync('sh', ['-c', 'ulimit -s 1024 && exec "$0" -e "$1" "$2"', process.execPath, script, scratchDir()],
    { encoding: 'utf8', maxBuffer: 1 << 24 });
  assert.equal(run.status, 0, run.stderr);
  checkNearCaps(JSON.parse(run.stdout));
});
