'use strict';
// oxc-transform as the peer of a styled call: source map on, JSX preserved, code and map
// read so that both are made. Shared by run.js and compare.js so both time the same work.
function oxcTransformer(oxc) {
  return (text, relative) => {
    const r = oxc.transformSync(relative, text, { sourcemap: true, target: 'esnext', jsx: 'preserve' });
    return r.code.length + (r.map ? r.map.mappings.length : 0);
  };
}

module.exports = { oxcTransformer };
