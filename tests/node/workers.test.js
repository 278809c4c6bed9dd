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
