#!/usr/bin/env node
'use strict';
// The CSS part of transformCode beside lightningcss: each corpus stylesheet is declared as one
// component's scoped CSS (with --global, its global CSS) and compiled through the whole call, and lightningcss compiles the
// same text with the same settings (scoped or not, "defaults" targets).
//
//   node bench/css/transform.js [--addon build/quarn.node] [--timing build-timing/quarn.node]
//       [--rounds 5] [--only TEXT] [--global]
//
// The whole call also parses and prints the small module around the CSS and writes the CSS file
// (on tmpfs); with --timing, a QUARN_TIMING build (node scripts/build.js --timing) gives the time
// of the CSS compile stage alone, and the ratio is reported for both.
const fs = require('fs');
const os = require('os');
const path = require('path');
const settings = require('../../tests/css_conformance/settings');
const corpus = require('../../tests/css_conformance/corpus');

const root = path.resolve(__dirname, '..', '..');
const args = { addon: path.join(root, 'build', 'quarn.node'), timing: null, rounds: 5, only: null, global: false };
for (let i = 2; i < process.argv.length; i++) {
  const a = process.argv[i];
  if (a === '--addon') args.addon = path.resolve(process.argv[++i]);
  else if (a === '--timing') args.timing = path.resolve(process.argv[++i]);
  else if (a === '--rounds') args.rounds = Math.max(1, parseInt(process.argv[++i], 10));
  else if (a === '--only') args.only = process.argv[++i];
  else if (a === '--global') args.global = true;
  else throw new Error(`unknown argument ${a}`);
}

const lightningcss = require('lightningcss');
const { files: all, missing } = corpus.collect(root);
if (missing.length) {
  console.error(`missing packages: ${missing.join(', ')} (run npm install)`);
  process.exit(1);
}
const targets = settings.resolveTargets('defaults');
const out = fs.mkdtempSync(path.join(fs.existsSync('/dev/shm') ? '/dev/shm' : os.tmpdir(), 'quarn-bench-css-'));

// A JSON string is a JavaScript string literal, so any stylesheet fits in the component as it is.
const moduleOf = (css) => `export function Probe() {\n  return null;\n}\nProbe.${args.global ? 'globalQuarn' : 'quarn'} = ${JSON.stringify(css)};\n`;
const compileLightning = (f) => lightningcss.transform(settings.compileOptions(args.global ? f.rel : `${f.rel}:0`, f.bytes, targets, !args.global));

function load(addon) {
  const binding = require(addon);
  return (x) => binding.transformCode(x.code, x.file, { cssOutDir: out });
}
const quarn = load(args.addon);

// Only stylesheets that both compile, so both do the same work.
const inputs = [];
for (const f of all) {
  if (args.only && !f.rel.includes(args.only)) continue;
  try {
    compileLightning(f);
  } catch {
    continue;
  }
  const x = { f, code: moduleOf(f.bytes.toString('utf8')), file: `${f.rel.replace(/[^\w.-]+/g, '_')}.tsx` };
  const r = quarn(x);
  if (!r || !r.css) continue;
  inputs.push(x);
}
const mb = inputs.reduce((n, x) => n + x.f.bytes.length, 0) / 1e6;

const now = () => process.hrtime.bigint();
const mean = (fn, x) => {
  const t0 = now();
  for (let r = 0; r < args.rounds; r++) fn(x);
  return Number(now() - t0) / 1e9 / args.rounds;
};

// Paired per stylesheet: lightningcss, then the call (and the timing build's call), each the mean
// of the rounds, so all meet the same load of a shared machine.
const timing = args.timing ? require(args.timing) : null;
if (timing && !timing.phaseTimes) throw new Error(`${args.timing} is not a timing build (node scripts/build.js --timing)`);
const timed = (x) => timing.transformCode(x.code, x.file, { cssOutDir: out });
let lightningSeconds = 0, callSeconds = 0, stageSeconds = 0;
const stageTotals = {};
for (const x of inputs) {
  compileLightning(x.f);
  quarn(x);
  lightningSeconds += mean(() => compileLightning(x.f));
  callSeconds += mean(quarn, x);
  if (!timing) continue;
  timed(x);
  timing.phaseTimes();
  for (let r = 0; r < args.rounds; r++) timed(x);
  for (const [k, v] of Object.entries(timing.phaseTimes())) if (k !== 'calls') stageTotals[k] = (stageTotals[k] || 0) + v / 1e9 / args.rounds;
}
stageSeconds = stageTotals.compile;
const stages = Object.entries(stageTotals).filter(([, v]) => v > 0).map(([k, v]) => `${k} ${(v * 1000).toFixed(0)}`).join(', ');
fs.rmSync(out, { recursive: true, force: true });

const rate = (s) => `${(mb / s).toFixed(1)} MB/s`;
const version = JSON.parse(fs.readFileSync(path.join(root, 'node_modules', 'lightningcss', 'package.json'), 'utf8')).version;
console.log(`css through transformCode, ${inputs.length} stylesheets as ${args.global ? 'global' : 'scoped'} component CSS, ${mb.toFixed(2)} MB, targets ${settings.formatTargets(targets)}`);
console.log(`  node ${process.version}, ${os.cpus()[0].model}, mean of ${args.rounds} rounds, paired per stylesheet`);
console.log(`  lightningcss ${version} (transform, ${args.global ? 'plain' : 'scoped'}, in-process): ${(lightningSeconds * 1000).toFixed(0)} ms  ${rate(lightningSeconds)}`);
console.log(`  transformCode, whole call: ${(callSeconds * 1000).toFixed(0)} ms  ${rate(callSeconds)}  ratio ${(lightningSeconds / callSeconds).toFixed(2)}x lightningcss`);
if (timing) {
  console.log(`  transformCode, CSS compile stage (timing build): ${(stageSeconds * 1000).toFixed(0)} ms  ${rate(stageSeconds)}  ratio ${(lightningSeconds / stageSeconds).toFixed(2)}x lightningcss`);
  console.log(`  stages of the timing build (ms): ${stages}`);
}
