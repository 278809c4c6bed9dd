'use strict';
// Small inputs for prefixes.js, each compiled for every target set (a row may skip some).
const kWithIe = 'chrome 60, firefox 60, safari 10, edge 15, ie 11';
module.exports = [
  // Properties prefixed by name, some renamed or with WebKit's own keywords.
  '.a { user-select: none; appearance: none; print-color-adjust: exact; text-size-adjust: 100%; tab-size: 4 }',
  '.a { backdrop-filter: blur(2px); hyphens: auto; box-decoration-break: clone; clip-path: circle(50%) }',
  '.a { mask-image: url(m.svg); mask-size: 10px; mask-composite: add, exclude; mask-mode: match-source, alpha }',
  '.a { mask-border: url(b.svg) 30 round }',
  '.a { text-emphasis: dot; text-emphasis-position: over right; text-decoration: underline dotted }',
  '.a { text-decoration: underline } .b { text-decoration-line: underline; text-decoration-style: wavy; text-decoration-skip-ink: none }',
  '.a { background-clip: text } .b { background-clip: padding-box }',
  '.a { backface-visibility: hidden !important; user-select: text !important }',
  // Value keywords.
  '.a { position: sticky; top: 0 } .b { position: sticky !important }',
  '.a { width: fit-content; min-height: min-content; max-width: max-content } .b { height: stretch }',
  '.a { inline-size: fit-content; max-block-size: stretch }',
  // Transitions naming prefixed properties.
  '.a { transition: user-select 1s, opacity 2s ease-in } .b { transition-property: backdrop-filter, mask, color }',
  '.a { transition: -webkit-user-select 1s, user-select 1s }',
  // The author's own prefixed copies: kept where needed, dropped where not.
  '.a { -webkit-user-select: none; -moz-user-select: none; user-select: none }',
  '.a { -webkit-appearance: none; -moz-appearance: none; appearance: none }',
  '.a { position: -webkit-sticky; position: sticky } .b { width: -webkit-fit-content; width: -moz-fit-content; width: fit-content }',
  '.a { -webkit-mask-box-image: url(b.svg) 30; mask-border: url(b.svg) 30 }',
  '.a { -webkit-backdrop-filter: blur(1px) } .b { -webkit-text-emphasis: dot }',
  // Older names (2009 flexbox, IE 10) and prefixed keyframes that no target needs.
  '.a { -webkit-box-pack: center; -ms-flex-pack: center; justify-content: center } .b { -ms-flex-pack: center }',
  '.a { display: -webkit-box; display: -ms-flexbox; display: flex } .b { -webkit-box-flex: 1; -ms-flex: 1; flex: 1 }',
  '@-webkit-keyframes k { to { top: 0 } } @keyframes k { to { top: 0 } } @-webkit-keyframes j { to { top: 0 } }',
  '.a { -webkit-transition: opacity 1s; transition: opacity 1s } .b { -webkit-transform: none; transform: none }',
  // Values lightningcss does not read keep their prefixed copies.
  '.a { -webkit-text-decoration: inherit; text-decoration: inherit } .b { -webkit-user-select: var(--a) }',
  '.a { text-decoration-color: var(--c); mask-image: var(--m) }',
  // Pseudo-classes and -elements read prefixed.
  '.a:fullscreen { color: red }',
  '.a::file-selector-button { color: red } .b::file-selector-button:hover { color: blue }',
  '.a::placeholder { color: gray } .b::selection { color: red } .c:any-link { color: blue }',
  '.a:fullscreen, .b { color: red }',
  // A prefixed pseudo's rule right before the same standard one: merged where no target needs it.
  // (Not for the set with IE 11: lightningcss then prints the merged rule without the -ms-
  // copy IE needs, its fault.)
  { css: '::-moz-selection { color: red } ::selection { color: red } a::-webkit-file-upload-button { top: 0 } a::file-selector-button { top: 0 }',
    skip: [kWithIe] },
  'b::-moz-placeholder { top: 1px } c { top: 2px } b::placeholder { top: 1px } e::-moz-selection { top: 4px } e::selection { top: 5px }',
  { css: 'd::-webkit-backdrop { top: 3px } d::backdrop { top: 3px } f::backdrop { top: 0 }', skip: [kWithIe] },
  // Inside keyframes and at-rules.
  '@keyframes k { from { user-select: none } to { backdrop-filter: blur(1px) } } .a { animation: k 1s }',
  '@media print { .a { print-color-adjust: exact; appearance: none } }',
  '@supports (display: grid) { .a { position: sticky } }',
  // :is() at any depth, and what prints as one (:dir(), :lang() and :not() lists), in the
  // :-webkit-any() / :-moz-any() copies.
  '.n:not(.a, .b) { top: 0 } :where(.w :is(.th, .td):first-of-type):dir(rtl) { top: 1px }',
  ':where(.btn, input:is([a], [b])) { top: 2px } .p:not(.q):is(.r, .s) { top: 4px } .aa:is(.bb, .cc):is(.dd, .ee) { top: 6px }',
  '.d:lang(en, fr) { top: 2px } .e:dir(ltr) .f { top: 3px } .g:is(.h .i) { top: 4px }',
  'input:not(.a, .b), select { top: 0 } .x:is(.y, .z), .w { top: 1px } .p:is(.q .r), .s:is(.t, .u) { top: 2px }',
  // Nesting flattened first, then prefixed.
  '.a { user-select: none; &:fullscreen { appearance: none } .b & { mask-image: none } }',
];
