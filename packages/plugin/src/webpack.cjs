'use strict';
// CommonJS entry for configs that use require().
const quarn = require('./webpack.js').default;
module.exports = quarn;
module.exports.default = quarn;
