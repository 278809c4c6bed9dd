#!/usr/bin/env node
'use strict';
// Byte identity of quarn-css across an engine change: every corpus stylesheet compiled in
// several modes (plain, scoped with its export map, older and latest targets, prefixing),
// output, errors and exit status hashed per file and mode.
//
//   node bench/css/outputs.js --bin OLD/quarn-css --save /tmp/before.json
//   node bench/css/outputs.js --bin build/bin/quarn-css --check /tmp/before.json
//
// --check lists every file and mode whose result changed and exits 1 when any did.
const crypto = require('crypto');
const fs = require('fs');
const os = require('os');
const path = require('path');
const { spawn } = require('child_process');
const corpus = require('../../tests/css_conformance/corpus');

const root = path.resolve(__dirname, '..', '..');
const args = { bin: path.join(root, 'build', 'bin', 'quarn-css'), save: null, check: null, jobs: 6, only: null };
for (let i = 2; i < process.argv.length; i++) {
  const a = process.argv[i];
  if (a === '--bin') args.bin = path.resolve(process.argv[++i]);
  else if (a === '--save') args.save = path.resolve(process.argv[++i]);
  else if (a === '--check') args.check = path.resolve(process.argv[++i]);
  else if (a === '--jobs') args.jobs = Math.max(1, parseInt(process.argv[++i], 10));
  else if (a === '--only') args.only = process.argv[++i];
  else throw new Error(`unknown argument ${a}`);
}
if (!args.save === !args.check) throw new Error('give one of --save FILE and --check FILE');

const tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'quarn-css-outputs-'));
// name -> arguments before the file; {exports} is replaced by a per-run path.
const kModes = {
  plain: () => [],
  scoped: (f, out) => ['--scoped', `${f.rel}:0`, '--exports', out],
  older: () => ['--targets', 'safari 13, chrome 80, firefox 70'],
  ios12: () => ['--targets', 'ios_saf 12, safari 12'],
  latest: () => ['--targets', 'last 2 chrome versions'],
  prefix: () => ['--prefix'],
};

function run(f, mode, slot) {
  return new Promise((resolve) => {
    const exportsPath = path.join(tmp, `exports-${slot}.json`);
    try { fs.unlinkSync(exportsPath); } catch {}
    const child = spawn(args.bin, [...kModes[mode](f, exportsPath), f.rel], { cwd: root });
    const hash = crypto.createHash('sha1');
    let stderr = '';
    child.stdout.on('data', (d) => hash.update(d));
    child.stderr.on('data', (d) => { stderr += d; });
    child.on('close', (code, signal) => {
      hash.update(`\0stderr\0${stderr}\0status\0${code}/${signal}`);
      if (fs.existsSync(exportsPath)) hash.update(fs.readFileSync(exportsPath));
      resolve(hash.digest('hex'));
    });
  });
}

async function main() {
  const { files } = corpus.collect(root);
  const work = [];
  for (const f of files) {
    if (args.only && !f.rel.includes(args.only)) continue;
    for (const mode of Object.keys(kModes)) work.push({ f, mode });
  }
  const results = {};
  let next = 0;
  await Promise.all(Array.from({ length: args.jobs }, async (_, slot) => {
    while (next < work.length) {
      const { f, mode } = work[next++];
      results[`${mode} ${f.rel}`] = await run(f, mode, slot);
    }
  }));
  fs.rmSync(tmp, { recursive: true, force: true });
  const keys = Object.keys(results).sort();
  if (args.save) {
    fs.writeFileSync(args.save, JSON.stringify(Object.fromEntries(keys.map((k) => [k, results[k]])), null, 1));
    console.log(`${keys.length} results (${work.length / Object.keys(kModes).length} files) saved to ${args.save}`);
    return;
  }
  const want = JSON.parse(fs.readFileSync(args.check, 'utf8'));
  const changed = keys.filter((k) => k in want && want[k] !== results[k]);
  const absent = keys.filter((k) => !(k in want));
  for (const k of changed) console.log(`changed: ${k}`);
  for (const k of absent) console.log(`not in the saved list: ${k}`);
  console.log(`${keys.length - changed.length - absent.length} of ${keys.length} identical`);
  process.exit(changed.length || absent.length ? 1 : 0);
}

main();
