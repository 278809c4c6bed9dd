'use strict';
// Loads the native module built by `npm install` (scripts/build.js).
const path = require('node:path');

let binding;
try {
  binding = require(path.join(__dirname, 'build', 'quarn.node'));
} catch (error) {
  error.message = `quarn: the native module is not built (run \`npm install\` or \`npm run build\` in ${__dirname}): ${error.message}`;
  throw error;
}

module.exports = { transformCode: binding.transformCode, LogLevel: binding.LogLevel };
