'use strict';
// CommonJS entry for configs that use require().
const quarn = require('./vite.js').default;
module.exports = quarn;
module.exports.default = quarn;
