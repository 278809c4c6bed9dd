'use strict';
// Runs quarn-css for the harnesses: one request per line on stdin ({ id, bin, argv, cwd, timeoutMs }),
// one JSON answer per line on stdout. Forking from this small process is cheap, where forking
// from a harness (hundreds of MB of corpus and results) costs milliseconds per child, most of
// it in the kernel copying the harness's page tables.
const { spawn, spawnSync } = require('child_process');

// Starts a runner process; run() answers { code, signal, timedOut, stdout, stderr } (strings).
function startRunner() {
  const child = spawn(process.execPath, [__filename], { stdio: ['pipe', 'pipe', 'inherit'] });
  const waiting = new Map();
  let buffered = [], next = 0;
  child.stdout.setEncoding('utf8');
  child.stdout.on('data', (chunk) => {
    // Answers run to megabytes: only the new chunk is searched for the end of a line.
    let nl;
    while ((nl = chunk.indexOf('\n')) >= 0) {
      buffered.push(chunk.slice(0, nl));
      chunk = chunk.slice(nl + 1);
      const answer = JSON.parse(buffered.join(''));
      buffered = [];
      const resolve = waiting.get(answer.id);
      waiting.delete(answer.id);
      resolve({
        code: answer.code, signal: answer.signal, timedOut: answer.timedOut,
        stdout: Buffer.from(answer.stdout, 'base64').toString(), stderr: Buffer.from(answer.stderr, 'base64').toString(),
      });
    }
    if (chunk) buffered.push(chunk);
  });
  return {
    run(bin, argv, cwd, timeoutMs) {
      const id = next++;
      return new Promise((resolve) => {
        waiting.set(id, resolve);
        child.stdin.write(JSON.stringify({ id, bin, argv, cwd: cwd || process.cwd(), timeoutMs }) + '\n');
      });
    },
    stop() { child.stdin.end(); },
  };
}

function serve() {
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
}

if (require.main === module) serve();
module.exports = { startRunner };
