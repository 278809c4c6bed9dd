'use strict';
// The committed generated data must be what the generator makes from the
// installed (pinned) npm packages.
// Usage: node data_fresh.js <source dir> <scratch dir>
const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');

const [sourceDir, scratch] = process.argv.slice(2).map((p) => path.resolve(p));
execFileSync(process.execPath, [path.join(sourceDir, 'tools', 'gen-browsers', 'generate.js'), '--out', scratch], {
  stdio: 'inherit',
});
let ok = true;
for (const file of ['browser_data.cc', 'caniuse_features.cc', 'feature_data.cc']) {
  const committed = fs.readFileSync(path.join(sourceDir, 'lib', 'browsers', file), 'utf8');
  const fresh = fs.readFileSync(path.join(scratch, file), 'utf8');
  if (committed === fresh) {
    console.log(file + ': up to date (' + committed.split('\n')[0].slice(3) + ')');
  } else {
    console.log(file + ': DIFFERS from a fresh run; run `node tools/gen-browsers/generate.js` and commit');
    ok = false;
  }
}
process.exit(ok ? 0 : 1);
