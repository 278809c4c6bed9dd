import type { UnpluginInstance } from 'unplugin';

/** A theme: the prefix of the custom properties that tokens become, breakpoints for `@screen`, token values. */
export interface QuarnTheme {
  /** With `ds`, `$colors.primary` becomes `var(--ds-colors-primary)`. */
  prefix?: string;
  /** Breakpoint name to width: `{ md: '768px' }` turns `@screen md` into `@media (min-width: 768px)`. */
  breakpoints?: Record<string, string>;
  /** Token values, emitted once as custom properties on `:root`: `{ colors: { primary: '#c1272d' } }`. */
  tokens?: { [name: string]: string | number | QuarnTheme['tokens'] };
}

export type FilterPattern = string | RegExp | ((id: string) => boolean) | Array<string | RegExp | ((id: string) => boolean)>;

export interface QuarnPluginOptions {
  /** The theme, or the path of a JSON file holding it (relative to the project root). */
  theme?: QuarnTheme | string;
  /** Resolve theme tokens and `@screen` rules. Default: true when a theme is given. */
  useTheme?: boolean;
  /** JSX attributes whose class names are rewritten (`/pattern/` entries are regular expressions). Default `['className', 'class']`. */
  classNameList?: string[];
  /** Modules to transform. Default: `.js`, `.jsx`, `.ts`, `.tsx` files. */
  include?: FilterPattern;
  /** Modules to leave alone. Default: anything under `node_modules`. */
  exclude?: FilterPattern;
  /** Where the core writes its CSS files. Default: a `quarn` folder under the bundler's cache directory. */
  cssOutDir?: string;
  /** Browserslist queries. Default: the project's browserslist config, else the core's "defaults". */
  targets?: string | string[];
  /** Add vendor prefixes the targets need. Default false. */
  prefix?: boolean;
  /** Error-level log entries fail the build. Default: true in production builds, false in development. */
  failOnError?: boolean;
  /** Do not print the summary at the end of a build. */
  quiet?: boolean;
}

export declare const unplugin: UnpluginInstance<QuarnPluginOptions | undefined, false>;
export declare const unpluginFactory: (options?: QuarnPluginOptions) => unknown;
export default unplugin;
