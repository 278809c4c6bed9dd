'use strict';
// The training run of a profile-guided build: an instrumented addon transforms the real-code
// corpus (each file as published and with a styled component appended, as the byte-identity
// test and bench/transform do), and an instrumented quarn-css compiles the CSS corpus, plain and
// scoped. Counters are written when each process exits. Same inputs in the same order on every
// run, one call at a time, so the profile is the same on every run.
//
//   node scripts/pgo-train.js --addon DIR/quarn.node [--css-bin DIR/bin/quarn-css] [--every N]
//
// --every N trains on every Nth file of each corpus only (a held-out check of the gain).
const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

const root = path.resolve(__dirname, '..');

// The corpora are devDependencies; without them the profile would hold nothing worth using.
function corpora() {
  const { corpus } = require(path.join(root, 'tests', 'js_conformance', 'corpus.js'));
  const { variants } = require(path.join(root, 'tests', 'node', 'corpus_outputs.js'));
  const css = require(path.join(root, 'tests', 'css_conformance', 'corpus.js'));
  const code = corpus('code').files.filter((f) => /\.(js|jsx|ts|tsx)$/.test(f));
  const { files: styles, missing } = css.collect(root);
  if (!code.length || missing.length) {
    throw new Error('the training corpora are missing (run `npm install` in the checkout)');
  }
  return { code, styles, variants };
}

// The transform calls; train() runs them in a child process, whose exit writes the addon's counters.
function trainTransform(addon, files, variants) {
  const { transformCode } = require(addon);
  const out = fs.mkdtempSync(path.join(os.tmpdir(), 'quarn-pgo-'));
  let calls = 0;
  try {
    for (const file of files) {
      const relative = path.relative(path.join(root, 'node_modules'), file);
      for (const [, text] of variants(file, fs.readFileSync(file, 'utf8'))) {
        try {
          transformCode(text, relative, { cssOutDir: out });
        } catch {
          // a file the transform rejects still trains the paths that reject it
        }
        calls++;
      }
    }
  } finally {
    fs.rmSync(out, { recursive: true, force: true });
  }
  return calls;
}

function trainCss(bin, files, env) {
  let runs = 0;
  for (const f of files) {
    for (const extra of [[], ['--scoped', `${f.rel}:0`]]) {
      spawnSync(bin, [...extra, f.path], { stdio: 'ignore', env });
      runs++;
    }
  }
  return runs;
}

// profileDir: where a clang++ build writes its raw profiles. Each binary gets files of its own
// name: by default two binaries sharing code may pick the same file and garble each other's counts.
function train({ addon, cssBin = null, every = 1, profileDir = null, log = () => {} }) {
  const pick = (xs) => xs.filter((_, i) => i % every === 0);
  const { styles } = corpora();
  const envFor = (name) => (profileDir ? { ...process.env, LLVM_PROFILE_FILE: path.join(profileDir, `${name}-%m.profraw`) }
    : process.env);
  const t0 = Date.now();
  const child = spawnSync(process.execPath, [__filename, '--child', addon, String(every)],
    { encoding: 'utf8', stdio: ['ignore', 'pipe', 'inherit'], env: envFor('addon') });
  if (child.status !== 0) throw new Error(`the training run of ${addon} failed (exit ${child.status ?? child.signal})`);
  log(`pgo training: ${child.stdout.trim()} transform calls in ${((Date.now() - t0) / 1000).toFixed(1)} s`);
  if (cssBin) {
    const t1 = Date.now();
    const runs = trainCss(cssBin, pick(styles), envFor('quarn-css'));
    log(`pgo training: ${runs} quarn-css runs in ${((Date.now() - t1) / 1000).toFixed(1)} s`);
  }
}

module.exports = { train };

if (require.main === module) {
  const argv = process.argv;
  if (argv[2] === '--child') {
    const every = Number(argv[4]);
    const { code, variants } = corpora();
    process.stdout.write(`${trainTransform(path.resolve(argv[3]), code.filter((_, i) => i % every === 0), variants)}\n`);
  } else {
    const option = (name) => {
      const i = argv.indexOf(name);
      return i > 0 ? argv[i + 1] : null;
    };
    const addon = option('--addon');
    if (!addon) {
      console.error('usage: node scripts/pgo-train.js --addon DIR/quarn.node [--css-bin DIR/bin/quarn-css] [--every N]');
      process.exit(2);
    }
    try {
      train({ addon: path.resolve(addon), cssBin: option('--css-bin') && path.resolve(option('--css-bin')),
        every: Math.max(1, Number(option('--every') || 1)), log: (line) => console.log(line) });
    } catch (error) {
      console.error(`quarn: ${error.message}`);
      process.exit(1);
    }
  }
}
