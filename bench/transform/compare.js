'use strict';
// Builds of the addon against each other on the styled transform (the first one is the
// reference), for build flags: the same calls as run.js, cssOutDir on tmpfs. Not part of CI.
//
//   node bench/transform/compare.js [--rounds 9] [--wall] [--plain] [--every N --offset K] A.node B.node...
//
// `oxc` in place of a build runs oxc-transform's transformSync as bench/transform/run.js does
// (source map on, JSX preserved), so a peer can be timed the same way.
//
// One warm-up pass each, then --rounds rounds; each round runs every build once, starting one
// build later than the round before, so that none always follows another (the garbage of one
// pass is collected during the next). The figure is the process's CPU time (user + system) of
// a pass, which a shared machine's load disturbs far less than the wall clock (--wall);
// the ratio is, per round, the reference's time over the build's, and its median is printed.
// --every N --offset K times only every Nth corpus file from the Kth (files left out of a training).
const fs = require('node:fs');
const path = require('node:path');

const root = path.resolve(__dirname, '..', '..');
const { corpus } = require(path.join(root, 'tests', 'js_conformance', 'corpus.js'));
const { variants } = require(path.join(root, 'tests', 'node', 'corpus_outputs.js'));
const { oxcTransformer } = require('./oxc');

const argv = process.argv.slice(2);
const flags = { rounds: 9, every: 1, offset: 0, wall: false, plain: false };
const addons = [];
for (let i = 0; i < argv.length; i++) {
  const a = argv[i];
  if (a === '--wall' || a === '--plain') flags[a.slice(2)] = true;
  else if (a === '--rounds' || a === '--every' || a === '--offset') flags[a.slice(2)] = Number(argv[++i]);
  else addons.push(path.resolve(a));
}
if (addons.length < 2) {
  console.error('usage: node bench/transform/compare.js [--rounds 9] [--wall] [--plain] [--every N --offset K] A.node B.node...');
  process.exit(2);
}

const inputs = corpus('code').files.filter((f) => /\.(js|jsx|ts|tsx)$/.test(f))
  .filter((_, i) => i % flags.every === flags.offset)
  .map((file) => ({
    relative: path.relative(path.join(root, 'node_modules'), file),
    text: variants(file, fs.readFileSync(file, 'utf8'))[flags.plain ? 0 : 1][1],
  }));
const out = fs.mkdtempSync(path.join(fs.existsSync('/dev/shm') ? '/dev/shm' : require('node:os').tmpdir(), 'quarn-compare-'));
const builds = addons.map((file) => (path.basename(file) === 'oxc' ? oxcTransformer(require('oxc-transform')) : require(file).transformCode));

function pass(transformCode) {
  const cpu = process.cpuUsage();
  const t0 = process.hrtime.bigint();
  for (const x of inputs) {
    try {
      transformCode(x.text, x.relative, { cssOutDir: out });
    } catch {
      // the same files throw in every build
    }
  }
  if (flags.wall) return Number(process.hrtime.bigint() - t0) / 1e9;
  const used = process.cpuUsage(cpu);
  return (used.user + used.system) / 1e6;
}

const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};

builds.forEach(pass);
const times = builds.map(() => []);
for (let r = 0; r < flags.rounds; r++) {
  for (let k = 0; k < builds.length; k++) {
    const i = (k + r) % builds.length;
    times[i].push(pass(builds[i]));
  }
}
fs.rmSync(out, { recursive: true, force: true });

const mb = inputs.reduce((n, x) => n + Buffer.byteLength(x.text), 0) / 1e6;
console.log(`${flags.plain ? 'unstyled' : 'styled'}: ${inputs.length} files, ${mb.toFixed(1)} MB, ${flags.rounds} rounds, `
  + `${flags.wall ? 'wall clock' : 'CPU time'}; ratio: median over rounds of (first build's time / this build's)`);
console.log('| build | median (s) | fastest (s) | ratio |\n| --- | ---: | ---: | ---: |');
addons.forEach((file, i) => {
  const ratio = median(times[i].map((t, r) => times[0][r] / t));
  console.log(`| ${path.basename(file) === 'oxc' ? 'oxc-transform' : path.relative(process.cwd(), file)} | ${median(times[i]).toFixed(3)} | ${Math.min(...times[i]).toFixed(3)} | ${ratio.toFixed(3)}x |`);
});
