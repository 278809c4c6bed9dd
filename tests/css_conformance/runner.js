'use strict';
// Runs quarn-css for compare.js: one request per line on stdin ({ id, bin, argv, cwd, timeoutMs }),
// one JSON answer per line on stdout. Forking from this small process is cheap, where forking
// from compare.js (hundreds of MB of corpus and results) costs milliseconds per child.
const { spawnSync } = require('child_process');
const readline = require('readline');

const lines = readline.createInterface({ input: process.stdin });
lines.on('line', (line) => {
  const { id, bin, argv, cwd, timeoutMs } = JSON.parse(line);
  const r = spawnSync(bin, argv, { cwd, timeout: timeoutMs, maxBuffer: 1 << 30, killSignal: 'SIGKILL' });
  const timedOut = !!(r.error && r.error.code === 'ETIMEDOUT');
  const answer = {
    id,
    code: r.status === null ? (r.error && !timedOut ? -1 : null) : r.status,
    signal: timedOut ? null : r.signal,
    stdout: r.stdout ? r.stdout.toString('base64') : '',
    stderr: r.stderr ? r.stderr.toString('base64') : r.error && !timedOut ? Buffer.from(String(r.error)).toString('base64') : '',
    timedOut,
  };
  process.stdout.write(JSON.stringify(answer) + '\n');
});
