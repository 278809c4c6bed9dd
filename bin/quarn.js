#!/usr/bin/env node
'use strict';
// quarn: compiles the component CSS of a source tree. Each .js/.jsx/.ts/.tsx file is
// transformed on a worker thread; the transformed file and its source map go under
// --out-dir, the generated CSS files into --css-out-dir.
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { Worker, isMainThread, parentPort, workerData } = require('node:worker_threads');

const SOURCE_EXTENSIONS = new Set(['.js', '.jsx', '.ts', '.tsx']);

const HELP = `Usage: quarn [FILES or DIRECTORIES...] --out-dir DIR --css-out-dir DIR [options]

Transforms every .js, .jsx, .ts and .tsx file found in the inputs: compiles the CSS that
components declare, rewrites class names, and writes
  - the transformed file and its source map (FILE.map) under --out-dir, at its path
    relative to the input directory it was found in (a file given directly keeps its name);
    files that declare no styles are copied unchanged;
  - one generated CSS file per transformed source into --css-out-dir.
node_modules folders and the output directories are skipped.

Options:
  --out-dir DIR              where transformed sources and source maps go (required)
  --css-out-dir DIR          where generated CSS files go; created when missing (required)
  --theme FILE.json          theme: { "prefix": "ds", "breakpoints": { "md": "768px" } }
  --use-theme                resolve theme tokens ($colors.primary) and @screen rules
  --class-name-list LIST     comma-separated JSX attributes whose classes are rewritten;
                             /pattern/ entries are regular expressions (default: className,class)
  --timestamp                append a millisecond timestamp to generated CSS file names
  --targets QUERY            browserslist query the CSS is printed for; without it the project's
                             browserslist config is used (BROWSERSLIST, BROWSERSLIST_CONFIG,
                             BROWSERSLIST_ENV, .browserslistrc or "browserslist" in package.json,
                             found from the first input upwards), else "defaults"
  --prefix                   add the vendor prefixes the targets need
  --jobs N                   worker threads (default: the number of cores)
  --quiet                    print only errors
  -h, --help                 show this help

Exit codes: 0 success; 1 an error was logged or a file could not be read or written;
2 bad command line or input (missing file, unreadable or invalid theme file).`;

class UsageError extends Error {}

function parseArgs(argv) {
  const args = { inputs: [], outDir: null, cssOutDir: null, theme: null, useTheme: false,
    classNameList: undefined, timestamp: false, jobs: null, quiet: false, help: false, targets: null, prefix: false };
  const value = (i, name) => {
    if (i + 1 >= argv.length || argv[i + 1].startsWith('--')) throw new UsageError(`${name} needs a value`);
    return argv[i + 1];
  };
  for (let i = 0; i < argv.length; i++) {
    const arg = argv[i];
    const eq = arg.startsWith('--') ? arg.indexOf('=') : -1;
    const name = eq > 0 ? arg.slice(0, eq) : arg;
    const inline = eq > 0 ? arg.slice(eq + 1) : null;
    const take = () => {
      if (inline !== null) return inline;
      const v = value(i, name);
      i++;
      return v;
    };
    switch (name) {
      case '-h': case '--help': args.help = true; break;
      case '--out-dir': args.outDir = take(); break;
      case '--css-out-dir': args.cssOutDir = take(); break;
      case '--theme': args.theme = take(); break;
      case '--use-theme': args.useTheme = true; break;
      case '--class-name-list': {
        const list = take();
        args.classNameList = list === '' ? [] : list.split(',');
        break;
      }
      case '--timestamp': args.timestamp = true; break;
      case '--targets': args.targets = take(); break;
      case '--prefix': args.prefix = true; break;
      case '--quiet': args.quiet = true; break;
      case '--jobs': {
        const n = Number(take());
        if (!Number.isInteger(n) || n < 1) throw new UsageError('--jobs needs a positive whole number');
        args.jobs = n;
        break;
      }
      default:
        if (arg.startsWith('-') && arg !== '-') throw new UsageError(`unknown option ${arg} (see --help)`);
        args.inputs.push(arg);
    }
  }
  return args;
}

function readTheme(file) {
  let text;
  try {
    text = fs.readFileSync(file, 'utf8');
  } catch (e) {
    throw new UsageError(`cannot read theme file ${file}: ${e.message}`);
  }
  let theme;
  try {
    theme = JSON.parse(text);
  } catch (e) {
    throw new UsageError(`theme file ${file} is not valid JSON: ${e.message}`);
  }
  if (theme === null || typeof theme !== 'object' || Array.isArray(theme)) {
    throw new UsageError(`theme file ${file} must hold a JSON object`);
  }
  const out = {};
  if (theme.prefix !== undefined) {
    if (typeof theme.prefix !== 'string') throw new UsageError(`theme file ${file}: "prefix" must be a string`);
    out.prefix = theme.prefix;
  }
  if (theme.breakpoints !== undefined) {
    const bp = theme.breakpoints;
    if (bp === null || typeof bp !== 'object' || Array.isArray(bp) ||
        Object.values(bp).some((v) => typeof v !== 'string')) {
      throw new UsageError(`theme file ${file}: "breakpoints" must map names to strings such as "768px"`);
    }
    out.breakpoints = bp;
  }
  return out;
}

// The browser targets of the run: --targets, else the project's browserslist config as
// browserslist itself finds it (its environment variables included), else "defaults".
// Returns { queries, source }; queries is what the core is given.
function findTargets(args) {
  if (args.targets !== null) return { queries: args.targets, source: '--targets' };
  const browserslist = require('browserslist');
  const from = path.resolve(args.inputs[0]);
  let config;
  try {
    config = browserslist.loadConfig({ path: from });
  } catch (e) {
    throw new UsageError(`cannot read the browserslist config: ${e.message}`);
  }
  if (config === undefined) return { queries: 'defaults', source: 'default' };
  const source = process.env.BROWSERSLIST ? 'BROWSERSLIST'
    : process.env.BROWSERSLIST_CONFIG ? process.env.BROWSERSLIST_CONFIG
    : browserslist.findConfigFile ? browserslist.findConfigFile(from) || 'browserslist config' : 'browserslist config';
  return { queries: config, source };
}

// The lowest version per browser, as the core reduces the answer, for the summary; the
// core resolves the queries itself (and says so when they do not resolve).
function describeTargets(queries) {
  const families = { android: ['android'], chrome: ['chrome', 'and_chr'], edge: ['edge'], firefox: ['firefox', 'and_ff'],
    ie: ['ie'], ios_saf: ['ios_saf'], opera: ['opera', 'op_mob'], safari: ['safari'], samsung: ['samsung'] };
  let list;
  try {
    list = require('browserslist')(queries);
  } catch (e) {
    return `does not resolve: ${e.message}`;
  }
  const lowest = {};
  for (const entry of list) {
    const [name, version] = entry.split(' ');
    const family = Object.keys(families).find((f) => families[f].includes(name));
    if (!family) continue;
    const parts = version.split('-')[0].split('.').map(Number);
    if (parts.some((n) => !Number.isInteger(n))) continue;
    const old = lowest[family];
    if (!old || (parts[0] - old[0] || (parts[1] || 0) - (old[1] || 0) || (parts[2] || 0) - (old[2] || 0)) < 0) lowest[family] = parts;
  }
  const names = Object.keys(families).filter((f) => lowest[f]).map((f) => `${f} ${lowest[f].join('.')}`);
  return names.length ? names.join(', ') : 'no browsers';
}

// Every source file of the inputs, with the path it gets under the output directory.
function collectFiles(inputs, skipDirs) {
  const files = [];
  const seen = new Set();
  const add = (file, relative) => {
    const key = path.resolve(file);
    if (seen.has(key)) return;
    seen.add(key);
    files.push({ file, relative });
  };
  for (const input of inputs) {
    let stat;
    try {
      stat = fs.statSync(input);
    } catch (e) {
      throw new UsageError(`cannot read ${input}: ${e.code === 'ENOENT' ? 'no such file or directory' : e.message}`);
    }
    if (stat.isFile()) {
      add(input, path.basename(input));
      continue;
    }
    const stack = [input];
    while (stack.length) {
      const dir = stack.pop();
      let entries;
      try {
        entries = fs.readdirSync(dir, { withFileTypes: true });
      } catch (e) {
        throw new UsageError(`cannot read directory ${dir}: ${e.message}`);
      }
      entries.sort((a, b) => (a.name < b.name ? -1 : a.name > b.name ? 1 : 0));
      const subdirs = [];
      for (const entry of entries) {
        const full = path.join(dir, entry.name);
        if (entry.isDirectory()) {
          if (entry.name === 'node_modules' || skipDirs.has(path.resolve(full))) continue;
          subdirs.push(full);
        } else if (entry.isFile() && SOURCE_EXTENSIONS.has(path.extname(entry.name))) {
          add(full, path.relative(input, full));
        }
      }
      for (let i = subdirs.length - 1; i >= 0; i--) stack.push(subdirs[i]);
    }
  }
  return files;
}

// ---- worker side -------------------------------------------------------------------------------

function workerMain() {
  const { transformCode } = require(path.join(__dirname, '..'));
  const { outDir, options } = workerData;
  parentPort.on('message', (job) => {
    if (job === null) {
      parentPort.close();
      return;
    }
    parentPort.postMessage(processFile(transformCode, job, outDir, options));
  });
}

function processFile(transformCode, { file, relative }, outDir, options) {
  const out = { file, transformed: false, cssBytes: 0, logs: [], error: null };
  let code;
  try {
    code = fs.readFileSync(file, 'utf8');
  } catch (e) {
    out.error = `cannot read ${file}: ${e.message}`;
    return out;
  }
  const target = path.join(outDir, relative);
  try {
    fs.mkdirSync(path.dirname(target), { recursive: true });
    const result = transformCode(code, file, options);
    if (!result) {
      fs.writeFileSync(target, code);
      return out;
    }
    const mapFile = `${target}.map`;
    const map = JSON.parse(result.sourcemap);
    // Tools resolve sources relative to the map itself.
    map.sources = [path.relative(path.dirname(mapFile), path.resolve(file)).split(path.sep).join('/')];
    map.file = path.basename(target);
    fs.writeFileSync(target, `${result.code}\n//# sourceMappingURL=${path.basename(mapFile)}\n`);
    fs.writeFileSync(mapFile, JSON.stringify(map));
    out.transformed = true;
    out.cssBytes = Buffer.byteLength(result.css);
    out.logs = result.logs;
  } catch (e) {
    out.error = `cannot write ${target}: ${e.message}`;
  }
  return out;
}

// ---- main side ---------------------------------------------------------------------------------

function progress(done, total) {
  const width = 30;
  const filled = Math.round((done / total) * width);
  process.stderr.write(`\r[${'#'.repeat(filled)}${'.'.repeat(width - filled)}] ${done}/${total}`);
}

// Entries left behind by files that produced no result are still in the module's
// log collector; one tiny transform into a scratch directory hands them over.
function drainLeftoverLogs(transformCode) {
  const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'quarn-'));
  try {
    const result = transformCode('function Flush() {}\nFlush.quarn = "";\n', 'flush.js', { cssOutDir: scratch });
    return result ? result.logs : [];
  } finally {
    fs.rmSync(scratch, { recursive: true, force: true });
  }
}

async function run(files, args, options) {
  const jobs = Math.max(1, Math.min(args.jobs ?? os.availableParallelism?.() ?? os.cpus().length, files.length));
  const results = [];
  const showProgress = !args.quiet && process.stderr.isTTY && files.length >= 50;
  let next = 0;
  let done = 0;
  await new Promise((resolve, reject) => {
    if (files.length === 0) return resolve();
    let running = 0;
    for (let w = 0; w < jobs; w++) {
      const worker = new Worker(__filename, { workerData: { outDir: args.outDir, options } });
      running++;
      const feed = () => worker.postMessage(next < files.length ? files[next++] : null);
      worker.on('message', (result) => {
        results.push(result);
        done++;
        if (showProgress) progress(done, files.length);
        feed();
      });
      worker.on('error', reject);
      worker.on('exit', () => {
        if (--running === 0) resolve();
      });
      feed();
    }
  });
  if (showProgress) process.stderr.write('\n');
  results.sort((a, b) => (a.file < b.file ? -1 : a.file > b.file ? 1 : 0));
  return results;
}

async function main() {
  let args;
  try {
    args = parseArgs(process.argv.slice(2));
    if (args.help) {
      console.log(HELP);
      return 0;
    }
    if (!args.outDir) throw new UsageError('--out-dir is required (see --help)');
    if (!args.cssOutDir) throw new UsageError('--css-out-dir is required (see --help)');
    if (args.inputs.length === 0) throw new UsageError('no input files or directories given (see --help)');
  } catch (e) {
    if (!(e instanceof UsageError)) throw e;
    console.error(`quarn: ${e.message}`);
    return 2;
  }

  const started = process.hrtime.bigint();
  let files;
  const options = { cssOutDir: args.cssOutDir, useTheme: args.useTheme, appendTimestampToCssFile: args.timestamp };
  let targets;
  try {
    targets = findTargets(args);
    if (targets.source !== 'default') options.targets = targets.queries;
    if (args.prefix) options.prefix = true;
    if (args.theme) options.theme = readTheme(args.theme);
    if (args.classNameList) options.classNameList = args.classNameList;
    files = collectFiles(args.inputs, new Set([path.resolve(args.outDir), path.resolve(args.cssOutDir)]));
    fs.mkdirSync(args.cssOutDir, { recursive: true });
    fs.mkdirSync(args.outDir, { recursive: true });
  } catch (e) {
    // Unreadable inputs and uncreatable output directories are input problems too.
    console.error(`quarn: ${e.message}`);
    return 2;
  }

  const results = await run(files, args, options);
  const logs = results.flatMap((r) => r.logs);
  logs.push(...drainLeftoverLogs(require(path.join(__dirname, '..')).transformCode));
  const failures = results.filter((r) => r.error);
  const transformed = results.filter((r) => r.transformed).length;
  const cssBytes = results.reduce((sum, r) => sum + r.cssBytes, 0);
  const errors = logs.filter((l) => l.level === 'error');
  const warnings = logs.filter((l) => l.level !== 'error');
  const seconds = Number(process.hrtime.bigint() - started) / 1e9;

  for (const f of failures) console.error(`quarn: ${f.error}`);
  const printGroup = (title, entries, stream) => {
    if (!entries.length) return;
    stream(`${title} (${entries.length}):`);
    for (const e of entries) stream(`  ${e.message.split('\n').join('\n    ')}`);
  };
  printGroup('errors', errors, console.error);
  if (!args.quiet) {
    printGroup('warnings', warnings, console.log);
    const queries = Array.isArray(targets.queries) ? targets.queries.join(', ') : targets.queries;
    console.log(`targets: ${queries} (${targets.source}): ${describeTargets(targets.queries)}`);
    console.log(`${files.length} files seen, ${transformed} transformed, ${files.length - transformed - failures.length} ` +
      `copied, ${cssBytes} bytes of CSS written to ${args.cssOutDir} in ${seconds.toFixed(2)} s; ` +
      `${errors.length} errors, ${warnings.length} warnings`);
  }
  return failures.length || errors.length ? 1 : 0;
}

if (isMainThread) {
  main().then((code) => { process.exitCode = code; }, (e) => {
    console.error(`quarn: ${e && e.message ? e.message : e}`);
    process.exitCode = 1;
  });
} else {
  workerMain();
}
