'use strict';
// CommonJS twin of index.mjs; the Node tests run the same cases against both.

function append(out, value) {
  if (!value) return out;
  const type = typeof value;
  if (type === 'string' || type === 'number' || type === 'bigint') {
    return out ? out + ' ' + value : '' + value;
  }
  if (type !== 'object') return out;
  if (Array.isArray(value)) {
    for (let i = 0; i < value.length; i++) out = append(out, value[i]);
    return out;
  }
  for (const name in value) {
    if (Object.prototype.hasOwnProperty.call(value, name) && value[name]) {
      out = out ? out + ' ' + name : name;
    }
  }
  return out;
}

function c() {
  let out = '';
  for (let i = 0; i < arguments.length; i++) out = append(out, arguments[i]);
  return out;
}

function Style() {
  return null;
}

function quarn(styles) {
  return styles;
}

exports.c = c;
exports.cn = c;
exports.Style = Style;
exports.quarn = quarn;
