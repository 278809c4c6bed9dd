'use strict';
// Stylesheets generated from a fixed seed: random mixes of hostile numbers, escapes, colour
// functions (static, relative, mixed, malformed), var()/env(), nested rules under odd parents and
// media ranges; and selectors of every kind, at-rules and what class scoping reads. Nobody wrote them by hand, so they reach paths the corpus does not: whatever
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
  // The second family: selectors of every kind, at-rules, and what class scoping reads.
  const selectors2 = ['.a', 'a', '&', '*', 'ns|a', '*|b', '|c', '.a::before', ':where(.a)', ':not(.a, .b > c)',
    ':has(> a, + b)', ':lang("en", fr)', '#\\31 x', '[a]', '[a|=b s]', '[ns|a~=b]', '[*|a^=x]', '[a$="\\""]', ':local(.l)',
    ':global(.g) .h', '.a > .b', '.a ~ .b', '.a + .b', '.a || .b', ':nth-last-of-type(-n + 3)', ':nth-child(odd)',
    '::-webkit-scrollbar-thumb:hover', '.e &', '::part(x y)', '::slotted(.s)', ':host', ':host(.h)', ':host-context(.d)',
    '::highlight(x)', '::view-transition-group(*)', '::marker', ':popover-open', ':state(x)', '::cue(b)', '::-moz-selection',
    '.é', '.😀', '.\\@x', '._-1'];
  const properties2 = ['color', 'animation', 'animation-name', 'grid-template-areas', 'grid-area', 'grid-row',
    'grid-template-columns', 'container', 'container-name', 'view-transition-name', 'list-style', 'composes', '--x',
    'counter-reset', 'font', 'transition', 'mask', 'will-change', 'unicode-range', 'src', 'content', 'inset'];
  const values2 = ['red', 'a b', '"a" "b"', '[x] 1fr [y]', 'x / y', 'spin 1s', 'inherit', 'none', 'x from global',
    'y z from "./f.css"', 'local(a)', 'url(a.png)', 'url("b c")', 'U+0-7F, U+4??', 'counter(c)', '1px solid oklch(50% .1 20)',
    'var(--a)', 'env(x)', 'light-dark(red, blue)', 'color-mix(in srgb, red, blue)', 'revert-layer', 'x, y', '"\\41"'];
  const blocks = [
    () => '@media ' + pick(['screen', 'print and (color)', 'not all and (monochrome)', 'only screen', '(min-width: 1px) or (max-width: 2px)',
      '(1px <= width < 2px)', '(aspect-ratio > 16/9)', 'screen, print']) + ' { ' + rule2(1) + ' }',
    () => '@supports ' + pick(['(display: grid)', 'not (a: b)', '(a: b) and (c: d)', 'selector(:has(a))', '(color: oklch(0% 0 0))']) + ' { ' + rule2(1) + ' }',
    () => '@container ' + pick(['(width > 1px)', 'x (min-width: 1px)', 'style(--a: b)', 'not (height < 2px)', 'x']) + ' { ' + rule2(1) + ' }',
    () => '@layer ' + pick(['a', 'a.b', '']) + ' { ' + rule2(1) + ' }',
  ];
  const atRules = [
    ...blocks,
    () => '@layer a, b;',
    () => '@keyframes ' + pick(['spin', '"s"', 'x', '-y']) + ' { from { top: 0 } 50% { top: 1px } to { opacity: 1 } }',
    () => '@font-face { font-family: x; src: url(a.woff2) format("woff2") tech(variations); unicode-range: U+0025-00FF, u+4?? }',
    () => '@page :first { margin: 1in; @top-left { content: "x" } }',
    () => '@counter-style c { system: cyclic; symbols: a b; }',
    () => '@property --p { syntax: "<length>"; inherits: false; initial-value: 0px }',
    () => '@scope (.a) to (.b) { ' + rule2(1) + ' }',
    () => '@starting-style { ' + rule2(1) + ' }',
    () => '@font-feature-values F { @swash { fancy: 1 } }',
    () => '@unknown foo { bar }',
  ];
  const rule2 = (depth) => {
    let s = Array.from({ length: 1 + Math.floor(random() * 2) }, () => pick(selectors2)).join(', ') + ' {';
    const n = 1 + Math.floor(random() * 4);
    for (let i = 0; i < n; i++) {
      const r = random();
      if (r < 0.6) s += ' ' + pick(properties2) + ': ' + pick(values2) + ';';
      else if (r < 0.8 && depth < 3) s += ' ' + rule2(depth + 1);
      else if (depth < 3) s += ' ' + pick(blocks)();
    }
    return s + ' }';
  };
  return Array.from({ length: count }, (_, i) => {
    const n = 1 + Math.floor(random() * 3);
    if (i % 2 === 0) return Array.from({ length: n }, () => rule(0)).join('\n');
    return Array.from({ length: n + 1 }, () => (random() < 0.4 ? pick(atRules)() : rule2(0))).join('\n');
  });
}

// `count` corpus stylesheets under 30 KB, each with one to three edits: a token inserted,
// a few characters deleted, or a piece copied elsewhere.
function mutate(files, count, seed = 1220) {
  let state = seed >>> 0;
  const random = () => {
    state = (Math.imul(state, 1103515245) + 12345) >>> 0;
    return (state >>> 1) / 0x80000000;
  };
  const small = files.filter((f) => f.bytes.length > 200 && f.bytes.length < 30000);
  const inserts = ['{', '}', '(', ')', ';', ':', '&', '@media print{', '@supports (a:b){', ' .x ', '::before', '!important',
    '1e40', 'var(a)', 'var(--a)', '"', '\\', '/*', '*/', 'é', '\0', 'url(x y)', '@layer a;', 'oklch(50% .1 20)',
    'color-mix(in srgb, red, blue)', ':has(a)', ':is(', ',', '>', '+', '~', '||', '|', '*', '#', '[', ']', '=', '%', '-->',
    '<!--', '@scope (.a){', '@container x (width>1px){', '&:hover{', 'composes: x;', '--x:', 'light-dark(red,blue)'];
  const out = [];
  for (let i = 0; i < count && small.length; i++) {
    let s = small[Math.floor(random() * small.length)].bytes.toString('utf8');
    const n = 1 + Math.floor(random() * 3);
    for (let k = 0; k < n; k++) {
      const p = Math.floor(random() * s.length);
      const r = random();
      if (r < 0.6) s = s.slice(0, p) + inserts[Math.floor(random() * inserts.length)] + s.slice(p);
      else if (r < 0.85) s = s.slice(0, p) + s.slice(p + 1 + Math.floor(random() * 5));
      else {
        const q = Math.floor(random() * s.length);
        s = s.slice(0, p) + s.slice(q, q + 20) + s.slice(p);
      }
    }
    out.push(s);
  }
  return out;
}

module.exports = { generate, mutate };
