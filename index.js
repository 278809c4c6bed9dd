'use strict';
// Loads the native module: the prebuilt package for this platform, else a local
// build/quarn.node (a checkout, or an earlier build from source), else builds it from
// source once. The build happens here rather than in an install script because npm
// may skip dependencies' install scripts. When nothing loads, one error says what was
// tried and what to install.
const fs = require('node:fs');
const path = require('node:path');
const { PLATFORMS, packageName, hostId } = require('./scripts/platform.js');

const firstLine = (text) => String(text).split('\n')[0];

function loadBinding() {
  const id = hostId();
  const pkg = packageName(id);
  const tried = [];
  let pkgDir = null;
  try {
    pkgDir = path.dirname(require.resolve(`${pkg}/package.json`, { paths: [__dirname] }));
  } catch {
    tried.push(`${pkg}: not installed`);
  }
  if (pkgDir) {
    try {
      return require(path.join(pkgDir, 'quarn.node'));
    } catch (error) {
      tried.push(`${pkg}: ${firstLine(error.message)}`);
    }
  }

  const local = path.join(__dirname, 'build', 'quarn.node');
  if (fs.existsSync(local)) {
    try {
      return require(local);
    } catch (error) {
      tried.push(`${local}: ${firstLine(error.message)}`);
    }
  } else {
    tried.push(`${local}: not built`);
    let build;
    try {
      build = require('./scripts/build.js');
      build.checkToolchain();
      const announce = (text) => process.stderr.write(`quarn: ${pkg} is not installed; ${text}\n`);
      return require(build.buildAddonOnce({ announce }));
    } catch (error) {
      tried.push(`building from source: ${error.reason ?? firstLine(error.message)}`);
    }
  }

  const prebuilt = PLATFORMS.map((p) => p.id);
  const packageHint = prebuilt.includes(id)
    ? `install the prebuilt package (\`npm install ${pkg}\`; npm installs it with quarn unless optional dependencies are omitted)`
    : `there is no prebuilt package for ${id} (there are for ${prebuilt.join(', ')})`;
  const error = new Error(`quarn: could not load its native module for ${id}. Tried:\n`
    + tried.map((t) => `  - ${t}\n`).join('')
    + `To fix it, ${packageHint}; or install cmake 3.20 or later and a C++20 compiler (g++ 12 or later, `
    + `or clang++ 14 or later), for example \`apt-get install cmake g++\`, and load quarn again to build it from source.`);
  error.code = 'ERR_QUARN_NATIVE_MODULE';
  throw error;
}

const binding = loadBinding();

module.exports = { transformCode: binding.transformCode, LogLevel: binding.LogLevel };
