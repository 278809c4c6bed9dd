/** Breakpoints and the custom-property prefix used by theme tokens and `@screen` rules. */
export interface Theme {
  /** Breakpoint name to width, inserted verbatim: `{ md: '768px' }` turns `@screen md` into `@media (min-width: 768px)`. */
  breakpoints?: Record<string, string>;
  /** Prefix of the custom properties that theme tokens become: with `ds`, `$colors.primary` is `var(--ds-colors-primary)`. */
  prefix?: string;
}

export interface TransformOptions {
  /** Directory the generated CSS file is written to. It must exist; it is not created. */
  cssOutDir: string;
  /**
   * JSX attributes whose class names are rewritten. An entry written as `/pattern/` is a regular
   * expression searched anywhere in the attribute name. Default: `['className', 'class']`;
   * an empty list rewrites no attribute.
   */
  classNameList?: string[];
  /** Resolve theme tokens (`$path.to.token`) and `@screen` rules. Default false. */
  useTheme?: boolean;
  theme?: Theme;
  /** Append `-<milliseconds since epoch>` to the generated CSS file name. Default false. */
  appendTimestampToCssFile?: boolean;
  /**
   * Browserslist queries the CSS is printed for, as browserslist takes them (`'safari 13, chrome 80'`
   * or a list). Default `'defaults'`. Read no config file: find the project's config in JavaScript
   * (`browserslist.loadConfig`) and pass its queries. Node.js and Electron queries add no browser;
   * a query that does not resolve is a warn log entry and the CSS is printed without browser targets.
   */
  targets?: string | string[];
  /** Add the vendor prefixes the targets need, and remove the ones none of them needs. Default false. */
  prefix?: boolean;
}

export interface LogEntry {
  message: string;
  level: 'error' | 'warn';
}

export interface TransformResult {
  /** The rewritten source, starting with the import of the generated CSS file. */
  code: string;
  /** Source map (version 3 JSON) of `code`, relative to the source as passed. */
  sourcemap?: string;
  /** All CSS compiled for this file: the content of the generated CSS file. */
  css: string;
  /** Log entries gathered since the last call that returned a result, possibly about other files. */
  logs: LogEntry[];
  /** File name of the generated CSS file inside `cssOutDir`. */
  generatedCssName?: string;
}

/** Levels of log entries. Entries carry the level as text ("error", "warn"). */
export declare const LogLevel: {
  readonly Error: 0;
  readonly Warn: 1;
  readonly Info: 2;
};
export type LogLevel = (typeof LogLevel)[keyof typeof LogLevel];

/**
 * Transforms one source file: compiles the CSS its components declare, rewrites class names,
 * writes the generated CSS file and returns the new code. Returns null when the file is not
 * JavaScript/TypeScript (.js, .jsx, .ts, .tsx) or declares no CSS.
 * Throws only when an argument cannot be converted.
 *
 * @param cssCallback called with each CSS text before it is compiled; a string it returns replaces the text.
 */
export declare function transformCode(
  code: string,
  filePath: string,
  options: TransformOptions,
  cssCallback?: ((css: string) => string) | null,
): TransformResult | null;
