'use strict';
// Parse + analyse + print + source map throughput of quarn-print beside esbuild, @swc/core and
// oxc-transform doing the nearest work they offer (parse and print with a source map), on the
// real-code corpus of the conformance tests (tests/js_conformance/corpus.js). Not part of CI.
//
//   node bench/print/run.js [--print build/bin/quarn-print] [--passes 3] [--only quarn,esbuild,swc,oxc]
//
// Each tool runs in a fresh process with every source already in memory; a warm-up pass precedes
// the timed passes and the fastest pass counts.
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { spawnSync } = require('node:child_process');

const root = path.resolve(__dirname, '..', '..');

function load(name) {
  return require(require.resolve(name, { paths: [root] }));
}

function corpusFiles() {
  return require(path.join(root, 'tests', 'js_conformance', 'corpus.js')).corpus('code').files;
}

const isTs = (f) => /\.(tsx?|mts|cts)$/.test(f);
const isJsx = (f) => /\.(tsx|jsx)$/.test(f);

// Returns transform(text, file) -> output length, for one peer.
function peer(name) {
  if (name === 'esbuild') {
    const esbuild = load('esbuild');
    return (text, file) => {
      const loader = isJsx(file) ? (isTs(file) ? 'tsx' : 'jsx') : isTs(file) ? 'ts' : 'js';
      const r = esbuild.transformSync(text, { loader, sourcemap: 'external', sourcefile: file, jsx: 'preserve',
                                              target: 'esnext', minify: false, legalComments: 'inline' });
      return r.code.length + r.map.length;
    };
  }
  if (name === 'swc') {
    const swc = load('@swc/core');
    return (text, file) => {
      const parser = isTs(file) ? { syntax: 'typescript', tsx: isJsx(file), decorators: true }
                                : { syntax: 'ecmascript', jsx: isJsx(file), decorators: true };
      const r = swc.transformSync(text, { filename: file, sourceMaps: true, isModule: true, minify: false,
                                         jsc: { parser, target: 'esnext', transform: { react: { runtime: 'preserve' } } } });
      return r.code.length + (r.map ? r.map.length : 0);
    };
  }
  if (name === 'oxc') {
    const oxc = load('oxc-transform');
    return (text, file) => {
      const r = oxc.transformSync(file, text, { sourcemap: true, target: 'esnext', jsx: 'preserve' });
      if (r.errors && r.errors.length) throw new Error(r.errors[0].message);
      return r.code.length + (r.map ? JSON.stringify(r.map).length : 0);
    };
  }
  throw new Error(`unknown peer ${name}`);
}

function childThroughput(name, passes) {
  const run = peer(name);
  const files = corpusFiles();
  const sources = files.map((f) => fs.readFileSync(f, 'utf8'));
  const bytes = files.reduce((s, f) => s + fs.statSync(f).size, 0);
  let best = Infinity;
  let errors = 0;
  for (let pass = 0; pass <= passes; pass++) {
    const t0 = process.hrtime.bigint();
    let e = 0;
    for (let i = 0; i < files.length; i++) {
      try {
        run(sources[i], files[i]);
      } catch {
        e++;
      }
    }
    const s = Number(process.hrtime.bigint() - t0) / 1e9;
    if (pass > 0) best = Math.min(best, s);
    errors = e;
  }
  return { files: files.length, bytes, seconds: best, errors, peak_rss_kb: process.resourceUsage().maxRSS };
}

function main() {
  const args = process.argv.slice(2);
  if (args[0] === '--child') {
    console.log(JSON.stringify(childThroughput(args[1], Number(args[2]))));
    return;
  }
  let printer = path.join(root, 'build', 'bin', 'quarn-print');
  let passes = 3;
  let only = ['quarn', 'esbuild', 'swc', 'oxc'];
  for (let i = 0; i < args.length; i++) {
    if (args[i] === '--print') printer = path.resolve(args[++i]);
    else if (args[i] === '--passes') passes = Number(args[++i]);
    else if (args[i] === '--only') only = args[++i].split(',');
  }
  const rows = [];
  const files = corpusFiles();
  const bytes = files.reduce((s, f) => s + fs.statSync(f).size, 0);
  console.log(`corpus: ${files.length} files, ${(bytes / 1e6).toFixed(1)} MB`);
  for (const name of only) {
    let r;
    if (name === 'quarn') {
      const list = path.join(fs.mkdtempSync(path.join(os.tmpdir(), 'quarn-bench-')), 'files.txt');
      fs.writeFileSync(list, files.join('\n'));
      const p = spawnSync(printer, ['--bench', list, '--passes', String(passes)], { encoding: 'utf8' });
      if (p.status !== 0) throw new Error(`quarn-print failed: ${p.stderr}`);
      r = JSON.parse(p.stdout.trim());
    } else {
      const p = spawnSync(process.execPath, ['--max-old-space-size=8192', __filename, '--child', name, String(passes)],
                          { encoding: 'utf8', maxBuffer: 1 << 26 });
      if (p.status !== 0) throw new Error(`${name} failed: ${p.stderr}`);
      r = JSON.parse(p.stdout.trim().split('\n').pop());
    }
    const peak = r.peak_rss_kb ? r.peak_rss_kb / 1024 : NaN;
    rows.push({ name, mbps: r.bytes / 1e6 / r.seconds, seconds: r.seconds, errors: r.errors, peak });
    console.log(`${name}: ${(r.bytes / 1e6 / r.seconds).toFixed(1)} MB/s (${r.seconds.toFixed(2)} s, ${r.errors} errors, peak RSS ${peak.toFixed(0)} MB)`);
  }
  const quarn = rows.find((r) => r.name === 'quarn');
  console.log('\n| tool | MB/s | time (s) | files failed | peak RSS (MB) | quarn-print is |');
  console.log('| --- | ---: | ---: | ---: | ---: | ---: |');
  for (const r of rows) {
    const ratio = quarn ? quarn.mbps / r.mbps : NaN;
    const rel = r === quarn ? '1x' : ratio >= 1 ? `${ratio.toFixed(1)}x faster` : `${(1 / ratio).toFixed(1)}x slower`;
    console.log(`| ${r.name} | ${r.mbps.toFixed(1)} | ${r.seconds.toFixed(2)} | ${r.errors} | ${r.peak.toFixed(0)} | ${rel} |`);
  }
}

main();
