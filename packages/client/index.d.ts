import type * as CSS from 'csstype';

/** What `c` and `cn` accept: strings and numbers, nested arrays, and objects of class name to condition. */
export type ClassValue =
  | string
  | number
  | bigint
  | boolean
  | null
  | undefined
  | ClassDictionary
  | readonly ClassValue[];

/** Class name to condition: a key is kept when its value is truthy. */
export type ClassDictionary = Record<string, unknown>;

/**
 * Joins class names with single spaces: truthy strings and numbers, nested arrays, and the keys
 * of objects whose values are truthy. The transform rewrites the literal class names in its
 * arguments to the component's generated names.
 */
export declare function c(...classes: ClassValue[]): string;
/** The same function as `c`. */
export declare function cn(...classes: ClassValue[]): string;

export interface StyleProps {
  /** The CSS: a template literal or JSX text. Substitutions (`${...}`) are not compiled. */
  children?: string | readonly string[];
  /** Unscoped CSS. The transform reads only a bare `global` or `global={true}`. */
  global?: true;
}

/**
 * Carries a component's CSS: `<Style>{`.root { color: red; }`}</Style>`, or `<Style global>` for
 * unscoped CSS. The transform compiles the CSS and removes the element; at run time it renders nothing.
 */
export declare function Style(props: StyleProps): null;

// Characters that only selectors contain, so a misspelt property name is not taken for one.
type SelectorChar = '&' | '.' | ':' | '#' | '[' | ' ' | ',' | '>' | '+' | '~' | '*';
type SelectorKey = `${string}${SelectorChar}${string}`;

type Declarations = CSS.StandardProperties<string | 0, string> & CSS.SvgProperties<string | 0, string>;

// Descriptors of the at-rules that hold declarations (`src` of @font-face, `syntax` of @property, ...),
// without the vendor names written in camelCase, which the transform would print without their hyphen.
type AtRuleDescriptorsAll = CSS.AtRule.FontFace<string | 0, string> &
  CSS.AtRule.CounterStyle<string | 0, string> &
  CSS.AtRule.Property<string | 0, string> &
  CSS.AtRule.Page<string | 0, string> &
  CSS.AtRule.FontPaletteValues<string | 0, string>;
type AtRuleDescriptors = {
  [K in Exclude<keyof AtRuleDescriptorsAll, keyof Declarations> as K extends Uncapitalize<K> ? K : never]?: AtRuleDescriptorsAll[K];
};

/**
 * The content of one rule or at-rule: camelCase property names (`backgroundColor`), custom
 * properties and vendor-prefixed names written in CSS form (`'--brand'`, `'-webkit-line-clamp'`),
 * nested rules under selector keys (`'&:hover'`, `'.item'`, `'& .icon'`, `'> li'`) and at-rule keys
 * (`'@media (min-width: 40em)'`, `'@screen md'`), and keyframes (`from`, `'50%'`, `to`). No unit is
 * added to numbers, so a length other than 0 is a string.
 */
export interface QuarnObject extends Declarations, AtRuleDescriptors {
  [selector: SelectorKey]: QuarnObject | undefined;
  [atRule: `@${string}`]: QuarnObject | undefined;
  [keyframe: `${number}%`]: QuarnObject | undefined;
  [propertyInCssForm: `-${string}`]: string | number | undefined;
  from?: QuarnObject;
  to?: QuarnObject;
}

/**
 * What `quarn()` takes: rules and at-rules, as a stylesheet holds them. Declarations belong inside
 * a rule, so every key here is a selector (`body` too) or an at-rule.
 */
export interface QuarnStylesheet {
  [selectorOrAtRule: string]: QuarnObject | undefined;
}

declare const quarnStyles: unique symbol;

/** The result of `quarn(...)`: an object of CSS that the transform compiles. */
export type QuarnStyles = QuarnStylesheet & { readonly [quarnStyles]: true };

/** What a component's `quarn` and `globalQuarn` properties hold: a template literal of CSS or `quarn({...})`. */
export type QuarnValue = string | QuarnStyles;

/**
 * The object form of a component's CSS: `Button.quarn = quarn({ '.root': { color: 'red' } })`.
 * The transform compiles it away; at run time it returns its argument.
 */
export declare function quarn(styles: QuarnStylesheet): QuarnStyles;

declare global {
  // Components are functions or classes (memo and forwardRef results are callable objects, which
  // see these members too), so this is what lets `Button.quarn = ...` check on every kind of component.
  interface Function {
    /** CSS scoped to this component, compiled at build time. */
    quarn?: QuarnValue;
    /** Global CSS that belongs to this component, compiled at build time. */
    globalQuarn?: QuarnValue;
  }
}
