// Runtime of @quarnjs/client. The transform compiles styles away at build time;
// these functions keep untransformed code (tests, tools, a missing plugin) working.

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

/** Joins class names: truthy strings and numbers, nested arrays, and the keys of objects whose values are truthy. */
export function c() {
  let out = '';
  for (let i = 0; i < arguments.length; i++) out = append(out, arguments[i]);
  return out;
}

export const cn = c;

/** Carries CSS for the transform, which removes it; renders nothing. */
export function Style() {
  return null;
}

/** Marks an object of CSS for the transform, which compiles it away; returns the object. */
export function quarn(styles) {
  return styles;
}
