'use strict';
// CommonJS entry for configs that use require().
const quarn = require('./rollup.js').default;
module.exports = quarn;
module.exports.default = quarn;
