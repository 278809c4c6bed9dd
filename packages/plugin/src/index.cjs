'use strict';
const m = require('./index.js');
module.exports = m.unplugin;
module.exports.default = m.unplugin;
module.exports.unplugin = m.unplugin;
module.exports.unpluginFactory = m.unpluginFactory;
