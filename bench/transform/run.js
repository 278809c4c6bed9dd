'use strict';
// The whole transformCode call on the real-code corpus, styled and unstyled, beside oxc-transform,
// @swc/core, esbuild and Babel (parse + generate) doing the nearest work they offer (a transform
// with a source map). Not part of CI.
//
//   node bench/transform/run.js [--rounds 5] [--only quarn,oxc,swc,esbuild,babel] [--limit N]
//       [--addon build/quarn.node] [--baseline OTHER.node] [--timing build-timing/quarn.node]
//       [--disk-dir DIR] [--no-memory | --memory-only] [--memory-runs 5] [--memory-files 4] [--memory-bare]
//
// Everything runs in this one process with every source in memory. One warm-up round (which also
// creates the CSS files, so later rounds overwrite them), then --rounds rounds in which every tool
// makes one pass over the corpus in turn, so a change in the machine's load touches all alike.
// Ratios are taken within a round and the median over rounds is printed.
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { spawnSync } = require('node:child_process');

const root = path.resolve(__dirname, '..', '..');
const { corpus } = require(path.join(root, 'tests', 'js_conformance', 'corpus.js'));
const { variants } = require(path.join(root, 'tests', 'node', 'corpus_outputs.js'));
const { oxcTransformer } = require('./oxc');

function option(name, fallback) {
  const i = process.argv.indexOf(name);
  return i > 0 ? process.argv[i + 1] : fallback;
}
const rounds = Number(option('--rounds', 5));
const only = option('--only', 'quarn,oxc,swc,esbuild,babel').split(',');
const limit = Number(option('--limit', 0));
const addonPath = path.resolve(option('--addon', path.join(root, 'build', 'quarn.node')));
const baselinePath = option('--baseline', null);
const timingPath = option('--timing', null);
const diskDir = option('--disk-dir', os.tmpdir());
const memory = !process.argv.includes('--no-memory');
const memoryRuns = Number(option('--memory-runs', 5));
const memoryFiles = Number(option('--memory-files', 4));
// A memory child that reads only its own file: no memory freed by loading the corpus is left
// for the call to reuse, so the figure is all the call touches.
const memoryBare = process.argv.includes('--memory-bare');
const bareChild = process.argv.includes('--memory-child') && process.argv.includes('--bare');


function load(name) {
  try {
    return require(require.resolve(name, { paths: [root] }));
  } catch {
    return null;
  }
}

const isTs = (f) => /\.tsx?$/.test(f);
const isJsx = (f) => /\.(tsx|jsx)$/.test(f);
const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};
const fsType = (dir) => {
  const r = spawnSync('stat', ['-f', '-c', '%T', dir], { encoding: 'utf8' });
  return r.status === 0 ? r.stdout.trim() : 'unknown';
};

// The files the transform handles (its extension gate), in corpus order.
let files = bareChild ? [] : corpus('code').files.filter((f) => /\.(js|jsx|ts|tsx)$/.test(f));
if (limit) files = files.slice(0, limit);
const inputs = files.map((file) => {
  const relative = path.relative(path.join(root, 'node_modules'), file);
  const [[, plain], [, styled]] = variants(file, fs.readFileSync(file, 'utf8'));
  return { file, relative, plain, styled };
});
const bytesOf = (kind) => inputs.reduce((n, x) => n + Buffer.byteLength(x[kind]), 0);

// Each tool: name -> (text, input) => work done; null when the package is not installed.
function peers() {
  const out = [];
  const oxc = only.includes('oxc') && load('oxc-transform');
  if (oxc) {
    const transform = oxcTransformer(oxc);
    out.push(['oxc-transform', (text, x) => transform(text, x.relative)]);
  }
  const swc = only.includes('swc') && load('@swc/core');
  if (swc) {
    out.push(['@swc/core', (text, x) => {
      const parser = isTs(x.file) ? { syntax: 'typescript', tsx: isJsx(x.file), decorators: true }
                                  : { syntax: 'ecmascript', jsx: isJsx(x.file), decorators: true };
      const r = swc.transformSync(text, { filename: x.relative, sourceMaps: true, isModule: true, minify: false,
                                         jsc: { parser, target: 'esnext', transform: { react: { runtime: 'preserve' } } } });
      return r.code.length + (r.map ? r.map.length : 0);
    }]);
  }
  const esbuild = only.includes('esbuild') && load('esbuild');
  if (esbuild) {
    out.push(['esbuild', (text, x) => {
      const loader = isJsx(x.file) ? (isTs(x.file) ? 'tsx' : 'jsx') : isTs(x.file) ? 'ts' : 'js';
      const r = esbuild.transformSync(text, { loader, sourcemap: 'external', sourcefile: x.relative, jsx: 'preserve',
                                              target: 'esnext', minify: false, legalComments: 'inline' });
      return r.code.length + r.map.length;
    }]);
  }
  const babel = only.includes('babel') && load('@babel/parser');
  if (babel) {
    const generator = load('@babel/generator');
    const generate = generator && (generator.default || generator);
    const name = generate ? 'babel parse+generate' : 'babel parse (no @babel/generator installed)';
    out.push([name, (text, x) => {
      const plugins = ['decorators-legacy'];
      if (isTs(x.file)) plugins.push('typescript');
      if (isJsx(x.file) || !isTs(x.file)) plugins.push('jsx');
      const ast = babel.parse(text, { sourceType: 'module', plugins, sourceFilename: x.relative,
                                      errorRecovery: true });
      if (!generate) return ast.program.body.length;
      const r = generate(ast, { sourceMaps: true, sourceFileName: x.relative }, text);
      return r.code.length + (r.map ? r.map.mappings.length : 0);
    }]);
  }
  return out;
}

function quarnTool(label, addon, cssOutDir) {
  const { transformCode } = require(addon);
  return [label, (text, x) => {
    const r = transformCode(text, x.relative, { cssOutDir });
    return r ? r.code.length + r.sourcemap.length : 0;
  }];
}

function pass(run, kind) {
  const t0 = process.hrtime.bigint();
  let sink = 0;
  for (const x of inputs) {
    try {
      sink += run(x[kind], x);
    } catch {
      sink -= 1;
    }
  }
  return { seconds: Number(process.hrtime.bigint() - t0) / 1e9, sink };
}

// Runs the tools in turn for `rounds` rounds; returns per tool its seconds per round.
function measure(tools, kind) {
  for (const [, run] of tools) pass(run, kind);
  const times = tools.map(() => []);
  for (let r = 0; r < rounds; r++) tools.forEach(([, run], i) => times[i].push(pass(run, kind).seconds));
  return times;
}

function report(title, tools, times, kind, reference) {
  const mb = bytesOf(kind) / 1e6;
  console.log(`\n${title}: ${inputs.length} files, ${mb.toFixed(1)} MB, median of ${rounds} rounds`);
  console.log(`| tool | MB/s | time (s) | ${reference} speed / this tool's (median of per-round ratios) |`);
  console.log('| --- | ---: | ---: | ---: |');
  const ref = tools.findIndex(([name]) => name === reference);
  tools.forEach(([name], i) => {
    const s = median(times[i]);
    const ratio = median(times[i].map((t, r) => t / times[ref][r]));
    console.log(`| ${name} | ${(mb / s).toFixed(1)} | ${s.toFixed(3)} | ${i === ref ? '1x' : `${ratio.toFixed(2)}x`} |`);
  });
}

function phaseBreakdown() {
  const binding = require(path.resolve(timingPath));
  if (!binding.phaseTimes) throw new Error(`${timingPath} is not a timing build (node scripts/build.js --timing)`);
  const out = fs.mkdtempSync('/dev/shm/quarn-bench-');
  for (const kind of ['styled', 'plain']) {
    for (const x of inputs) binding.transformCode(x[kind], x.relative, { cssOutDir: out });
    binding.phaseTimes();
    for (let r = 0; r < rounds; r++) for (const x of inputs) binding.transformCode(x[kind], x.relative, { cssOutDir: out });
    const t = binding.phaseTimes();
    const total = Object.entries(t).reduce((n, [k, v]) => (k === 'calls' ? n : n + v), 0);
    console.log(`\nstages of one call, ${kind} (timing build, cssOutDir on tmpfs, mean of ${t.calls} calls: ${(total / t.calls / 1000).toFixed(1)} µs)`);
    console.log('| stage | µs per call | share |');
    console.log('| --- | ---: | ---: |');
    for (const [k, v] of Object.entries(t)) {
      if (k === 'calls' || v === 0) continue;
      console.log(`| ${k} | ${(v / t.calls / 1000).toFixed(2)} | ${((100 * v) / total).toFixed(1)}% |`);
    }
  }
  fs.rmSync(out, { recursive: true, force: true });
}

// Peak RSS of one call on the largest files, each in a fresh process: the high-water mark is
// reset (Linux: /proc/self/clear_refs) right before the call, and its growth over the resident
// size at that moment is the call's.
function statusKb(field) {
  const m = new RegExp(`^${field}:\\s+(\\d+) kB`, 'm').exec(fs.readFileSync('/proc/self/status', 'utf8'));
  return m ? Number(m[1]) : NaN;
}

// Code the measured call runs through, for the warm-up: TypeScript, JSX, a class, style
// properties with a nested rule and a media query, text beyond ASCII, a source map. The addon's
// code is read in from its file on first use, once per process; a warm-up that leaves most of
// it untouched charges that to the measured call.
const WARM_UP = {
  'Warm.tsx': [
    'import { useState } from "react";',
    'type Props = { label: string; items?: readonly number[] };',
    'enum Size { Small = 1, Large }',
    'export class Store<T> { #items: T[] = []; constructor(private readonly name: string) {}',
    '  get size(): number { return this.#items.length; } add(item: T) { this.#items.push(item); return this; } }',
    'export function Warm({ label, items = [] }: Props) {',
    '  const [open, setOpen] = useState(false);',
    '  const text = `${label}: ${items.map((n) => n * 2).join(", ")} \u00e9 \u0645\u0631\u062d\u0628\u0627`;',
    '  return <div className="warm box" onClick={() => setOpen(!open)}>{open ? <span>{text}</span> : null}</div>;',
    '}',
    'Warm.quarn = ".warm { color: red; & .box { margin: 0 auto; } @media (min-width: 600px) { padding: 4px } }";',
    'Warm.globalQuarn = "body { margin: 0 }";',
  ].join('\n'),
  'warm.ts': 'export function Plain(a: number, b?: string): string { return `${a}${b ?? ""}` as string; }\n' +
    'Plain.quarn = ".plain { display: flex; }";\n',
  'warm.js': 'export function P() { return null; }\nP.quarn = ".p { color: blue; }";\n',
};

// The host frees part of what a collection found on its own threads over the next tens of
// milliseconds: a baseline taken before that drop would hide as much of the call's growth.
function settle() {
  const cell = new Int32Array(new SharedArrayBuffer(4));
  let last = statusKb('VmRSS');
  for (let i = 0; i < 50; i++) {
    Atomics.wait(cell, 0, 0, 20);
    const now = statusKb('VmRSS');
    if (Math.abs(now - last) < 64) return;
    last = now;
  }
}

function memoryChild(addon, file) {
  const { transformCode } = require(addon);
  const out = fs.mkdtempSync('/dev/shm/quarn-bench-');
  const styled = variants(file, fs.readFileSync(file, 'utf8'))[1][1];
  for (const [name, text] of Object.entries(WARM_UP)) {
    if (!transformCode(text, name, { cssOutDir: out })) throw new Error(`the warm-up ${name} compiled no styles`);
  }
  // A flat string, as the call will see it, before the baseline is taken.
  const flat = Buffer.from(styled, 'utf8').toString('utf8');
  if (global.gc) global.gc();
  settle();
  fs.writeFileSync('/proc/self/clear_refs', '5');
  const before = statusKb('VmRSS');
  const fileBefore = statusKb('RssFile');
  const r = transformCode(flat, path.basename(file), { cssOutDir: out });
  const peak = statusKb('VmHWM');
  const fileKB = statusKb('RssFile') - fileBefore;
  fs.rmSync(out, { recursive: true, force: true });
  return { bytes: Buffer.byteLength(flat), growthKB: peak - before, fileKB, ok: r !== null };
}

// The figure of one process varies by a few MB (the host's heap and the allocator's choices),
// so each file runs in --memory-runs fresh processes: the median counts, the lowest is shown.
// The kernel keeps a process's resident-size counters per CPU and folds them in lazily: read
// from a process that ran on many CPUs they are off by up to a few hundred KB (a 100 KB file's
// whole figure). Each child runs pinned to one CPU (taskset, where there is one), which bounds the
// error by one CPU's share, tens of KB.
function allowedCpus() {
  const m = /^Cpus_allowed_list:\s*(\S+)/m.exec(fs.readFileSync('/proc/self/status', 'utf8'));
  const cpus = [];
  for (const part of m ? m[1].split(',') : []) {
    const [a, b = a] = part.split('-').map(Number);
    for (let c = a; c <= b; c++) cpus.push(c);
  }
  return cpus;
}
const taskset = ['/usr/bin/taskset', '/bin/taskset'].find((f) => fs.existsSync(f));
const cpus = taskset ? allowedCpus() : [];
let spawned = 0;

function memoryRun(addon, file) {
  const args = ['--expose-gc', __filename, '--memory-child', addon, file, ...(memoryBare ? ['--bare'] : [])];
  const cpu = cpus.length ? cpus[spawned++ % cpus.length] : null;
  const p = cpu === null ? spawnSync(process.execPath, args, { encoding: 'utf8' })
    : spawnSync(taskset, ['-c', String(cpu), process.execPath, ...args], { encoding: 'utf8' });
  if (p.status !== 0) throw new Error(p.stderr);
  return JSON.parse(p.stdout.trim());
}

function memoryReport(addon) {
  const largest = [...inputs].sort((a, b) => b.styled.length - a.styled.length).slice(0, memoryFiles);
  console.log(`\n${path.relative(root, addon) || addon}: peak RSS of one styled call above the process baseline ` +
    `(fresh process per call, ${memoryRuns} runs${cpus.length ? ', each pinned to one CPU' : ''}` +
    `${memoryBare ? ', the process holding only its file' : ', the process holding the corpus'})`);
  const factors = [];
  const mb = (kb) => (kb / 1024).toFixed(2);
  console.log('| file | KB | peak RSS growth (MB), median | lowest | highest | of it file-backed, median | per source byte (median) |');
  console.log('| --- | ---: | ---: | ---: | ---: | ---: | ---: |');
  for (const x of largest) {
    const runs = [];
    const fileRuns = [];
    let bytes = 0;
    for (let i = 0; i < memoryRuns; ++i) {
      const m = memoryRun(addon, x.file);
      runs.push(m.growthKB);
      fileRuns.push(m.fileKB);
      bytes = m.bytes;
    }
    const kb = median(runs);
    console.log(`| ${x.relative} | ${(bytes / 1024).toFixed(0)} | ${mb(kb)} | ${mb(Math.min(...runs))} | ` +
      `${mb(Math.max(...runs))} | ${mb(median(fileRuns))} | ${((kb * 1024) / bytes).toFixed(2)} |`);
    factors.push((kb * 1024) / bytes);
  }
  if (factors.length > 4) {
    const sorted = [...factors].sort((a, b) => a - b);
    console.log(`${factors.length} files: per source byte median ${median(factors).toFixed(2)}, ` +
      `highest ${sorted[sorted.length - 1].toFixed(2)}, above 4: ${factors.filter((f) => f > 4).length}`);
  }
}

function main() {
  const child = process.argv.indexOf('--memory-child');
  if (child > 0) {
    console.log(JSON.stringify(memoryChild(process.argv[child + 1], process.argv[child + 2])));
    return;
  }
  const memoryReports = () => {
    memoryReport(addonPath);
    if (baselinePath) memoryReport(path.resolve(baselinePath));
  };
  if (process.argv.includes('--memory-only')) return memoryReports();
  const shm = fs.mkdtempSync('/dev/shm/quarn-bench-');
  const disk = fs.mkdtempSync(path.join(diskDir, 'quarn-bench-'));
  console.log(`node ${process.version}, ${os.cpus()[0].model}, load average ${os.loadavg().map((l) => l.toFixed(1)).join(' ')}`);
  console.log(`addon ${path.relative(root, addonPath) || addonPath}; cssOutDir ${shm} (${fsType(shm)}) and ${disk} (${fsType(disk)})`);
  const quarn = [];
  if (only.includes('quarn')) {
    quarn.push(quarnTool('quarn tmpfs', addonPath, shm));
    quarn.push(quarnTool('quarn disk', addonPath, disk));
    if (baselinePath) {
      quarn.push(quarnTool('baseline tmpfs', path.resolve(baselinePath), shm));
      quarn.push(quarnTool('baseline disk', path.resolve(baselinePath), disk));
    }
  }
  const others = peers();
  const tools = [...quarn, ...others];
  const reference = quarn.length ? 'quarn tmpfs' : tools[0][0];
  report('styled (a component appended to each file)', tools, measure(tools, 'styled'), 'styled', reference);
  // Without styles the output directory plays no part: one quarn entry per build.
  const plainTools = tools.filter(([name]) => !name.endsWith(' disk'));
  report('unstyled (the files as published; every call returns null)', plainTools, measure(plainTools, 'plain'), 'plain', reference);
  if (timingPath) phaseBreakdown();
  if (memory && only.includes('quarn')) memoryReports();
  fs.rmSync(shm, { recursive: true, force: true });
  fs.rmSync(disk, { recursive: true, force: true });
}

main();
