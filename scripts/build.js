'use strict';
// Configures and builds the native addon (and, when asked, the tools and the C++ tests)
// with plain CMake. Node-API headers come from the npm package node-api-headers.
// `node scripts/build.js` builds what a checkout builds today; `--addon-only` builds
// just build/quarn.node, which is all an installed package ever builds.
const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

const root = path.resolve(__dirname, '..');
const jobs = String(Math.max(1, os.availableParallelism?.() ?? os.cpus().length));
const MIN_CMAKE = [3, 20];
const INSTALL_HINT = 'install cmake 3.20 or later and a C++20 compiler (g++ 12 or later, or clang++ 14 or later), '
  + 'for example `apt-get install cmake g++`';

// reason: what went wrong, short enough for the loader's list of what it tried.
class BuildError extends Error {
  constructor(reason, advice = '') {
    super(`cannot build the native module from source: ${reason}${advice ? `. ${advice}` : ''}`);
    this.name = 'BuildError';
    this.code = 'ERR_QUARN_BUILD';
    this.reason = reason;
  }
}

// The full path of an executable on PATH, or null; no shell involved.
function findCommand(cmd) {
  if (cmd.includes('/')) return isExecutable(cmd) ? cmd : null;
  for (const dir of (process.env.PATH || '').split(path.delimiter)) {
    if (!dir) continue;
    const full = path.join(dir, cmd);
    if (isExecutable(full)) return full;
  }
  return null;
}

function isExecutable(file) {
  try {
    fs.accessSync(file, fs.constants.X_OK);
    return fs.statSync(file).isFile();
  } catch {
    return false;
  }
}

// Everything the build needs, checked before anything runs, so that one message names
// all that is missing instead of a tool failing half-way.
function checkToolchain({ compiler = null } = {}) {
  const missing = [];
  const cmake = findCommand('cmake');
  if (!cmake) {
    missing.push('cmake is not installed (not found on PATH)');
  } else {
    const out = spawnSync(cmake, ['--version'], { encoding: 'utf8' }).stdout || '';
    const m = /(\d+)\.(\d+)/.exec(out);
    if (m && (Number(m[1]) < MIN_CMAKE[0] || (Number(m[1]) === MIN_CMAKE[0] && Number(m[2]) < MIN_CMAKE[1]))) {
      missing.push(`cmake ${m[1]}.${m[2]} is too old (3.20 or later is needed)`);
    }
  }
  const ninja = findCommand('ninja');
  if (!ninja && !findCommand('make')) missing.push('neither ninja nor make is installed');
  const wanted = compiler || (process.env.CXX || '').trim().split(/\s+/)[0];
  let cxx = null;
  if (wanted) {
    cxx = findCommand(wanted);
    if (!cxx) missing.push(`the C++ compiler ${wanted}${compiler ? '' : ' (named by CXX)'} is not installed`);
  } else {
    cxx = ['c++', 'g++', 'clang++'].map(findCommand).find(Boolean) || null;
    if (!cxx) missing.push('no C++ compiler is installed (none of c++, g++, clang++ is on PATH)');
  }
  if (missing.length) {
    throw new BuildError(missing.join('; '), `To build it, ${INSTALL_HINT}.`);
  }
  return { cmake, ninja };
}

function nodeApiIncludeDir() {
  try {
    return require('node-api-headers').include_dir;
  } catch {
    throw new BuildError('the npm package node-api-headers is missing (it is a dependency of quarn; run `npm install`)');
  }
}

function exec(cmd, args, stdio) {
  const r = spawnSync(cmd, args, { stdio, cwd: root });
  if (r.error) throw new BuildError(`could not run ${cmd}: ${r.error.message}`);
  if (r.status !== 0) {
    throw new BuildError(`\`${path.basename(cmd)} ${args.slice(0, 2).join(' ')}\` failed (exit ${r.status ?? r.signal})`,
      'Its output is above; the build needs cmake 3.20 or later and a C++20 compiler (g++ 12 or later, or clang++ 14 or later).');
  }
}

// build({ dir, tests, sanitize, buildType, tools, compiler, system, cmakeArgs, stdio, timing, pgo, pgoDir,
// targets }) compiler and system make a cross build: the C++ compiler to use and the target's
// CMake processor name. pgo ('generate' or 'use') and pgoDir are the profile-guided steps that
// buildWithProfile takes; targets, when given, limits what is built. Throws a BuildError that
// says what is missing or what failed.
function build({ dir = 'build', tests = false, sanitize = false, buildType = 'Release', tools = true,
  compiler = null, system = null, cmakeArgs = [], stdio = 'inherit', timing = false, pgo = null, pgoDir = null,
  targets = null } = {}) {
  const { cmake, ninja } = checkToolchain({ compiler });
  const buildDir = path.resolve(root, dir);
  const withTools = tools && fs.existsSync(path.join(root, 'tools', 'CMakeLists.txt'));
  const cache = path.join(buildDir, 'CMakeCache.txt');
  const cached = fs.existsSync(cache);
  // A folder once set up with the tests keeps building them: turned off, CMake would leave their
  // CTest files behind, and ctest would run the test binaries of an earlier build.
  if (!tests && cached && /^QUARN_BUILD_TESTS:BOOL=ON$/m.test(fs.readFileSync(cache, 'utf8'))) tests = true;
  const args = ['-S', root, '-B', buildDir, `-DCMAKE_BUILD_TYPE=${buildType}`,
    `-DNODE_API_INCLUDE_DIR=${nodeApiIncludeDir()}`,
    `-DQUARN_BUILD_TESTS=${tests ? 'ON' : 'OFF'}`,
    `-DQUARN_BUILD_TOOLS=${withTools ? 'ON' : 'OFF'}`,
    `-DQUARN_SANITIZE=${sanitize ? 'ON' : 'OFF'}`,
    `-DQUARN_TIMING=${timing ? 'ON' : 'OFF'}`,
    `-DQUARN_BUILD_ADDON=${sanitize ? 'OFF' : 'ON'}`,
    // Always given, so that a folder once built with a profile builds without one when not asked.
    `-DQUARN_PGO=${pgo || ''}`, `-DQUARN_PGO_DIR=${pgoDir || ''}`];
  if (compiler) args.push(`-DCMAKE_CXX_COMPILER=${compiler}`);
  if (system) args.push('-DCMAKE_SYSTEM_NAME=Linux', `-DCMAKE_SYSTEM_PROCESSOR=${system}`);
  args.push(...cmakeArgs);
  if (!cached && ninja) args.push('-G', 'Ninja');
  exec(cmake, args, stdio);
  exec(cmake, ['--build', buildDir, '--parallel', jobs, ...(targets ? ['--target', ...targets] : [])], stdio);
  return buildDir;
}

// A profile-guided build of the addon into dir: an instrumented build into `${dir}-gen`, a
// training run of it over the corpora (scripts/pgo-train.js), then the build of dir that uses
// the profile. Options as for build(); the training has to run here, so no cross build.
// Returns dir. The compiler's own checks make a profile that does not match the sources an error.
function buildWithProfile({ dir = 'build-pgo', stdio = 'inherit', log = (line) => process.stderr.write(`${line}\n`),
  ...options } = {}) {
  if (options.system) throw new BuildError('a profile-guided build trains on this machine, so it cannot cross-build');
  const genDir = path.resolve(root, `${dir}-gen`);
  const profile = path.join(genDir, 'profile');
  // Counters of an earlier training (maybe of other sources) would be added to the new ones.
  fs.rmSync(profile, { recursive: true, force: true });
  build({ ...options, dir: genDir, stdio, tools: true, tests: false, pgo: 'generate', pgoDir: profile,
    targets: ['quarn_addon', 'quarn-css'] });
  try {
    require('./pgo-train.js').train({ addon: path.join(genDir, 'quarn.node'),
      cssBin: path.join(genDir, 'bin', 'quarn-css'), profileDir: profile, log });
  } catch (error) {
    throw new BuildError(error.message);
  }
  const raw = fs.readdirSync(profile).filter((f) => f.endsWith('.profraw'));
  if (raw.length) {
    // Clang writes raw counters per process; its compiler reads them merged.
    const tool = ['llvm-profdata', ...[18, 17, 16, 15, 14].map((v) => `llvm-profdata-${v}`)].map(findCommand).find(Boolean);
    if (!tool) throw new BuildError('llvm-profdata is not installed (it merges the profile of a clang++ build)');
    exec(tool, ['merge', '-o', path.join(profile, 'quarn.profdata'), ...raw.map((f) => path.join(profile, f))], stdio);
  }
  // The profile is no input that the build tool tracks: objects of unchanged sources would keep
  // the optimisation of an earlier training, so the build that uses it starts from no objects.
  const useDir = path.resolve(root, dir);
  if (fs.existsSync(path.join(useDir, 'build.ninja')) || fs.existsSync(path.join(useDir, 'Makefile'))) {
    exec('cmake', ['--build', useDir, '--target', 'clean'], stdio);
  }
  return build({ ...options, dir, stdio, pgo: 'use', pgoDir: profile });
}

// For scripts: a failed build prints its message and ends the process.
function buildOrExit(options) {
  try {
    return build(options);
  } catch (error) {
    if (!(error instanceof BuildError)) throw error;
    console.error(`quarn: ${error.message}`);
    process.exit(1);
  }
}

function run(cmd, args) {
  const r = spawnSync(cmd, args, { stdio: 'inherit', cwd: root });
  if (r.error) {
    console.error(`quarn: could not run ${cmd}: ${r.error.message}`);
    process.exit(1);
  }
  if (r.status !== 0) process.exit(r.status === null ? 1 : r.status);
}

function isAlive(pid) {
  try {
    process.kill(pid, 0);
    return true;
  } catch (error) {
    return error.code === 'EPERM';
  }
}

// Builds build/quarn.node once even when several processes or threads load quarn at
// the same time: one holds build.lock and builds, the others wait for it and then
// use its result. Returns the path of the module.
// announce(text) hears which of the two this process does.
function buildAddonOnce({ stdio = ['ignore', 2, 2], announce = () => {} } = {}) {
  const addon = path.join(root, 'build', 'quarn.node');
  const lock = path.join(root, 'build.lock');
  const pause = new Int32Array(new SharedArrayBuffer(4));
  for (;;) {
    // The lock appears with its holder's pid already in it: written aside, then linked.
    const mine = `${lock}.${process.pid}.${Date.now()}`;
    try {
      fs.writeFileSync(mine, String(process.pid));
      fs.linkSync(mine, lock);
    } catch (error) {
      fs.rmSync(mine, { force: true });
      if (error.code !== 'EEXIST') {
        throw new BuildError(`${root} is not writable (${error.code})`);
      }
      let holder;
      try {
        holder = Number.parseInt(fs.readFileSync(lock, 'utf8'), 10);
      } catch {
        continue;  // released meanwhile
      }
      if (!Number.isInteger(holder) || !isAlive(holder)) {
        fs.rmSync(lock, { force: true });
        continue;
      }
      announce(`waiting for process ${holder}, which builds the native module from source into ${path.dirname(addon)}`);
      while (fs.existsSync(lock) && isAlive(holder)) Atomics.wait(pause, 0, 0, 200);
      if (fs.existsSync(addon)) return addon;
      continue;
    }
    fs.rmSync(mine, { force: true });
    try {
      announce(`building the native module from source into ${path.dirname(addon)} (once; this takes a few minutes)`);
      build({ tools: false, stdio });
      return addon;
    } finally {
      fs.rmSync(lock, { force: true });
    }
  }
}

module.exports = { build, buildWithProfile, buildOrExit, buildAddonOnce, checkToolchain, findCommand, BuildError, run, root, jobs,
  INSTALL_HINT };

// `--addon-only` builds no developer tools; `--timing` builds the stage-timing addon of
// bench/transform into build-timing/; `--pgo` builds the profile-guided addon (and quarn-css)
// of a release into build-pgo/, its instrumented build into build-pgo-gen/.
if (require.main === module) {
  if (process.argv.includes('--timing')) buildOrExit({ dir: 'build-timing', timing: true, tools: false });
  else if (process.argv.includes('--pgo')) {
    try {
      buildWithProfile({ dir: 'build-pgo', tools: true, targets: ['quarn_addon', 'quarn-css'] });
    } catch (error) {
      if (!(error instanceof BuildError)) throw error;
      console.error(`quarn: ${error.message}`);
      process.exit(1);
    }
  } else buildOrExit({ tools: !process.argv.includes('--addon-only') });
}
