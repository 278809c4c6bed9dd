'use strict';
// Builds what the tests need and runs all of them: the C++ tests through CTest,
// then the Node tests of the addon. With --sanitize, the C++ tests are built
// with AddressSanitizer and UndefinedBehaviorSanitizer in build-sanitize/.
const path = require('node:path');
const fs = require('node:fs');
const { buildOrExit: build, run, root } = require('./build.js');

const sanitize = process.argv.includes('--sanitize');
const jobs = String(Math.max(1, require('node:os').availableParallelism?.() ?? require('node:os').cpus().length));
// The conformance tests keep their verdicts in the plain build's folder, under a digest of the input
// and of our tools' output; the sanitizer run reads them there, so it asks lightningcss and
// typescript-estree again only where the sanitizer build prints something else.
const oracleCache = `-DQUARN_ORACLE_CACHE=${path.join(root, 'build', 'oracle-cache')}`;

if (sanitize) {
  // Line tables are all the sanitizers' reports need (function, file and line of each frame):
  // full debug info makes this build a sixth slower and changes nothing that runs.
  const dir = build({ dir: 'build-sanitize', tests: true, sanitize: true, buildType: 'RelWithDebInfo',
    cmakeArgs: [oracleCache, '-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG'] });
  process.env.ASAN_OPTIONS = 'detect_leaks=1:abort_on_error=0';
  process.env.UBSAN_OPTIONS = 'print_stacktrace=1:halt_on_error=1';
  // Comparisons whose point is agreement with other tools (their own run time dominates)
  // already run in the plain build; the sanitizers add nothing to them.
  const oraclesOnly = 'js_print_accepted_by_typescript_and_babel|js_scopes_agree_with_scope_manager|browsers_vs_browserslist|browsers_data_fresh';
  run('ctest', ['--test-dir', dir, '--output-on-failure', '-j', jobs, '-E', oraclesOnly]);
} else {
  const dir = build({ dir: 'build', tests: true, cmakeArgs: [oracleCache] });
  run('ctest', ['--test-dir', dir, '--output-on-failure', '-j', jobs]);
  // The projects the Node tests build (the example app, the bundlers) are installed once here,
  // before the test files run in parallel.
  for (const project of ['examples/shop', 'tests/node/fixtures/bundlers']) {
    if (!fs.existsSync(path.join(root, project, 'node_modules', '.package-lock.json'))) {
      const r = require('node:child_process').spawnSync('npm', ['ci', '--no-audit', '--no-fund'], { cwd: path.join(root, project), stdio: 'inherit' });
      if (r.status !== 0) process.exit(r.status ?? 1);
    }
  }
  const nodeTests = path.join(root, 'tests', 'node');
  const files = fs.readdirSync(nodeTests).filter((f) => f.endsWith('.test.js') || f.endsWith('.test.mjs')).sort()
    .map((f) => path.join('tests', 'node', f));
  if (files.length) run(process.execPath, ['--test', ...files]);
}
