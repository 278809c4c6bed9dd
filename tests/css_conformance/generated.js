'use strict';
// Stylesheets generated from a fixed seed: random mixes of hostile numbers, escapes, colour
// functions (static, relative, mixed, malformed), var()/env(), nested rules under odd parents and
// media ranges. Nobody wrote them by hand, so they reach paths the corpus does not: whatever
// both tools accept must print to CSS that lightningcss reads back, and both must accept or reject
// alike, with the same message and location.

function generate(count, seed = 20261220) {
  let state = seed >>> 0;
  const random = () => {
    state = (Math.imul(state, 1103515245) + 12345) >>> 0;
    return (state >>> 1) / 0x80000000;
  };
  const pick = (list) => list[Math.floor(random() * list.length)];
  const numbers = ['0', '1', '-1', '1e40', '-1e40', '1e-50', '.5', '+.5', '3.4e38', '1e3', '0.000001', '123456789012',
    '-0', '1.0', '50%', '1e40%', '2147483648'];
  const units = ['', 'px', '%', 'em', 'deg', 'turn', 'rad', 'x', 'dppx', 's', 'ms', 'fr', 'vw', '\\70 x'];
  const idents = ['a', 'red', '-x', '--y', '\\31 a', 'é', '😀', '\\0', 'inherit', 'none', 'from', 'in', '-\\-', 'transparent'];
  const functions = ['rgb', 'hsl', 'hwb', 'lab', 'lch', 'oklab', 'oklch', 'color', 'color-mix', 'calc', 'var', 'min',
    'max', 'clamp', 'light-dark', 'env', 'attr', 'image-set', 'linear-gradient'];
  const value = (depth) => {
    const r = random();
    if (depth > 3 || r < 0.3) return pick(numbers) + pick(units);
    if (r < 0.45) return pick(idents);
    if (r < 0.5) return '"' + pick(['x', '\\"', '\\\n', 'é']) + '"';
    if (r < 0.55) return '#' + pick(['fff', '12345678', '1', 'zz', '0000']);
    const f = pick(functions);
    const args = [];
    if (f === 'color-mix') args.push('in ' + pick(['srgb', 'oklch', 'hsl longer hue', 'lab', 'xyz', 'bogus']));
    if (f === 'color') args.push(pick(['srgb', 'display-p3', 'rec2020', 'xyz-d50', 'from red srgb']));
    if (f === 'var') args.push(pick(['--a', '--b', 'a']));
    if (random() < 0.2) args.push('from ' + value(depth + 1));
    const n = 1 + Math.floor(random() * 4);
    for (let i = 0; i < n; i++) args.push(value(depth + 1));
    return f + '(' + args.join(pick([' ', ', ', ' / ', ','])) + ')';
  };
  const properties = ['color', 'background', 'width', '--c', 'border', 'animation', 'grid-template-areas', 'transition',
    'margin', 'font-family', 'color-scheme', 'z-index', 'opacity', 'container', 'box-shadow'];
  const selectors = ['.a', 'a', '&', '.a:hover', '.a::before', ':is(.a,.b)', ':has(> a)', ':dir(rtl)', ':lang(de, fr)',
    '.x:user-valid', '#i', '[a="b" i]', ':global(.g)', '.a .b', '.a, .b:has(a)', ':nth-child(2n+1 of .x)',
    '::-webkit-scrollbar', '&.c', '& + .d'];
  const media = ['(width >= 600px)', '(400px <= width <= 700px)', 'print and (min-resolution: 2dppx)', 'not (hover)',
    '(1e40px < width)'];
  const rule = (depth) => {
    let s = Array.from({ length: 1 + Math.floor(random() * 2) }, () => pick(selectors)).join(', ') + ' {';
    const n = 1 + Math.floor(random() * 4);
    for (let i = 0; i < n; i++) {
      const r = random();
      if (r < 0.65) s += pick(properties) + ': ' + value(0) + (random() < 0.1 ? ' !important' : '') + '; ';
      else if (r < 0.8 && depth < 3) s += rule(depth + 1);
      else if (depth < 3) s += '@media ' + pick(media) + ' { ' + rule(depth + 1) + ' } ';
    }
    return s + '} ';
  };
  return Array.from({ length: count }, () => Array.from({ length: 1 + Math.floor(random() * 3) }, () => rule(0)).join('\n'));
}

module.exports = { generate };
