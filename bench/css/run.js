#!/usr/bin/env node
'use strict';
// Compile throughput of quarn-css beside lightningcss on the conformance corpus, same
// settings (readable output, "defaults" targets, nesting and one-sided ranges lowered).
//
//   node bench/css/run.js [--bin build/bin/quarn-css] [--rounds 5] [--scoped] [--only TEXT]
//
// lightningcss runs in this process (its transform always includes its optimising pass).
// quarn-css runs once per file with --bench N when it has that flag (the time it reports
// covers compiles only); otherwise each file costs one process, and the figure is given both
// raw and with the start-up time of an empty compile taken off.
const fs = require('fs');
const os = require('os');
const path = require('path');
const { spawnSync } = require('child_process');
const settings = require('../../tests/css_conformance/settings');
const corpus = require('../../tests/css_conformance/corpus');

const root = path.resolve(__dirname, '..', '..');
const args = { bin: path.join(root, 'build', 'bin', 'quarn-css'), rounds: 5, scoped: false, only: null, perFile: false };
for (let i = 2; i < process.argv.length; i++) {
  const a = process.argv[i];
  if (a === '--bin') args.bin = path.resolve(process.argv[++i]);
  else if (a === '--rounds') args.rounds = Math.max(1, parseInt(process.argv[++i], 10));
  else if (a === '--scoped') args.scoped = true;
  else if (a === '--only') args.only = process.argv[++i];
  else if (a === '--per-file') args.perFile = true;
  else throw new Error(`unknown argument ${a}`);
}

const { files: all, missing } = corpus.collect(root);
if (missing.length) {
  console.error(`missing packages: ${missing.join(', ')} (run npm install)`);
  process.exit(1);
}
const targets = settings.resolveTargets('defaults');
const label = (f) => (args.scoped ? `${f.rel}:0` : f.rel);
const compileLightning = (f) => require('lightningcss').transform(settings.compileOptions(label(f), f.bytes, targets, args.scoped));
const quarnArgs = (f, extra) => [...(args.scoped ? ['--scoped', label(f)] : []), ...extra, f.rel];

// Only files that both tools compile, so both do the same work.
const haveQuarn = fs.existsSync(args.bin);
const files = all.filter((f) => {
  if (args.only && !f.rel.includes(args.only)) return false;
  try {
    compileLightning(f);
  } catch {
    return false;
  }
  if (!haveQuarn) return true;
  return spawnSync(args.bin, quarnArgs(f, []), { cwd: root, stdio: 'ignore' }).status === 0;
});
const bytes = files.reduce((n, f) => n + f.bytes.length, 0);
const mb = bytes / 1e6;

function best(fn) {
  let min = Infinity;
  for (let r = 0; r < args.rounds; r++) {
    const t0 = process.hrtime.bigint();
    fn();
    min = Math.min(min, Number(process.hrtime.bigint() - t0) / 1e9);
  }
  return min;
}

// One warm-up round, then the mean of the rounds: the same statistic --bench reports.
for (const f of files) compileLightning(f);
const lightningPerFile = new Array(files.length).fill(0);
// The mean of the rounds of one file, timed again just before quarn-css compiles that file when
// it has --bench, so that both tools meet the same load of a shared machine.
function timeLightning(f, i) {
  lightningPerFile[i] = 0;
  for (let r = 0; r < args.rounds; r++) {
    const t0 = process.hrtime.bigint();
    compileLightning(f);
    lightningPerFile[i] += Number(process.hrtime.bigint() - t0) / 1e9 / args.rounds;
  }
}
for (let r = 0; r < args.rounds; r++) {
  files.forEach((f, i) => {
    const t0 = process.hrtime.bigint();
    compileLightning(f);
    lightningPerFile[i] += Number(process.hrtime.bigint() - t0) / 1e9 / args.rounds;
  });
}
let lightningSeconds = lightningPerFile.reduce((a, b) => a + b, 0);

let quarn = null;
const peak = { kb: 0, file: null };  // the largest peak RSS of one quarn-css process
if (haveQuarn) {
  const probe = spawnSync(args.bin, quarnArgs(files[0], ['--bench', '1']), { cwd: root, encoding: 'utf8' });
  const benchFlag = probe.status === 0 && /^bench: /m.test(probe.stderr);
  if (benchFlag) {
    // In-process compiles: the tool reports the time of N compiles of one file.
    const perFile = files.map((f, i) => {
      timeLightning(f, i);
      const r = spawnSync(args.bin, quarnArgs(f, ['--bench', String(args.rounds)]), { cwd: root, encoding: 'utf8' });
      const m = /^bench: (\d+) (\d+) (\d+)(?: (\d+))?/m.exec(r.stderr);
      if (!m) throw new Error(`no bench line for ${f.rel}: ${r.stderr}`);
      if (m[4] && Number(m[4]) > peak.kb) Object.assign(peak, { kb: Number(m[4]), file: f.rel });
      return Number(m[3]) / Number(m[2]) / 1e9;
    });
    lightningSeconds = lightningPerFile.reduce((a, b) => a + b, 0);
    quarn = { seconds: perFile.reduce((a, b) => a + b, 0), perFile, how: 'in-process (--bench), mean of N compiles per file, each file timed right after lightningcss compiled it' };
  } else {
    // One shell loop runs quarn-css on every file (a batch); the same loop over an empty file
    // measures process start-up, which is taken off. Node's own spawn costs several ms per
    // process, so the loop runs in sh. Prefer --bench when the tool has it.
    const list = path.join(os.tmpdir(), `bench-css-files-${process.pid}.txt`);
    const emptyList = path.join(os.tmpdir(), `bench-css-empty-${process.pid}.txt`);
    const empty = path.join(os.tmpdir(), `bench-css-empty-${process.pid}.css`);
    fs.writeFileSync(empty, '');
    fs.writeFileSync(list, files.map((f) => path.join(root, f.rel)).join('\n') + '\n');
    fs.writeFileSync(emptyList, files.map(() => empty).join('\n') + '\n');
    const scopedArgs = args.scoped ? '--scoped "$f:0"' : '';
    const batch = (file) => () => spawnSync('sh', ['-c', `while IFS= read -r f; do "$0" ${scopedArgs} "$f" >/dev/null 2>&1; done < "$1"`, args.bin, file], { stdio: 'ignore' });
    const seconds = best(batch(list));
    const startupTotal = best(batch(emptyList));
    for (const p of [list, emptyList, empty]) fs.unlinkSync(p);
    const startup = startupTotal / files.length;
    const adjusted = seconds - startupTotal;
    quarn = {
      seconds, startup, adjusted: Math.max(1e-9, adjusted),
      how: `one process per file (start-up ${(startup * 1000).toFixed(2)} ms each)`,
    };
  }
}

const rate = (s) => `${(mb / s).toFixed(1)} MB/s`;
console.log(`css compile throughput, ${files.length} files, ${mb.toFixed(2)} MB, ${args.scoped ? 'scoped' : 'plain'}, targets ${settings.formatTargets(targets)}`);
console.log(`  node ${process.version}, ${os.cpus()[0].model}, mean of ${args.rounds} rounds`);
console.log(`  lightningcss ${JSON.parse(fs.readFileSync(path.join(root, 'node_modules', 'lightningcss', 'package.json'), 'utf8')).version} (transform, in-process): ${(lightningSeconds * 1000).toFixed(0)} ms  ${rate(lightningSeconds)}`);
if (!quarn) {
  console.log(`  quarn-css: not found at ${args.bin} (pass --bin)`);
} else if (quarn.adjusted !== undefined) {
  console.log(`  quarn-css, ${quarn.how}: ${(quarn.seconds * 1000).toFixed(0)} ms  ${rate(quarn.seconds)} raw, ${rate(quarn.adjusted)} without start-up`);
  console.log(`  ratio (without start-up): ${(lightningSeconds / quarn.adjusted).toFixed(2)}x lightningcss`);
} else {
  console.log(`  quarn-css, ${quarn.how}: ${(quarn.seconds * 1000).toFixed(0)} ms  ${rate(quarn.seconds)}`);
  console.log(`  ratio: ${(lightningSeconds / quarn.seconds).toFixed(2)}x lightningcss`);
}
if (peak.file) {
  console.log(`  peak RSS: quarn-css ${(peak.kb / 1024).toFixed(1)} MB at most (one process per file, largest: ${peak.file.replace(/^node_modules\//, '')}); ` +
              `this Node process with lightningcss ${(process.resourceUsage().maxRSS / 1024).toFixed(1)} MB after all its compiles`);
}
if (args.perFile && quarn && quarn.perFile) {
  // Where quarn-css is slowest beside lightningcss, among files big enough to time well.
  const rows = files.map((f, i) => ({ f, q: quarn.perFile[i], l: lightningPerFile[i] }))
    .filter((r) => r.f.bytes.length >= 20000)
    .sort((a, b) => b.q / b.l - a.q / a.l);
  console.log('  slowest beside lightningcss (quarn-css time / lightningcss time, files >= 20 kB):');
  for (const r of rows.slice(0, 10)) {
    console.log(`    ${(r.q / r.l).toFixed(2).padStart(6)}x  ${(r.f.bytes.length / 1024).toFixed(0).padStart(5)} KiB  ${r.f.rel.replace(/^node_modules\//, '')}`);
  }
}
