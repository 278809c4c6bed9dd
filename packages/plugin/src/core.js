// One plugin for every bundler (through unplugin): runs the quarn core on each source module,
// serves the CSS it produced as a module of its own, and reports the core's log entries on
// the bundler's channels, attributed to the file that caused them.
import fs from 'node:fs';
import path from 'node:path';
import { createRequire } from 'node:module';
import { createHash } from 'node:crypto';
import { createUnplugin } from 'unplugin';
import { readTheme, undefinedTokens } from './theme.js';
import { loadTargets } from './targets.js';

const GENERATED_PREFIX = '@quarnjs/client/generated-css/';
// A generated stylesheet is known to the bundler by a path beside its component, so that
// relative url()s in it resolve as they read, and ending in .css so that the bundler's own CSS
// pipeline takes it. No such file exists: its content is served from memory.
const CSS_SUFFIX = '.quarn.css';
const THEME_ID = '@quarnjs/client/generated-css/theme.css';
const THEME_FILE = '__quarn_theme' + CSS_SUFFIX;
const FIXED_DATE = new Date('2000-01-01T00:00:00Z');
const SCRIPT_RE = /\.[cm]?[jt]sx?$/;
const DEFAULT_INCLUDE = [/\.[jt]sx?$/];
const DEFAULT_EXCLUDE = [/[\\/]node_modules[\\/]/];
// The core logs nothing for a text it does not parse but a file name without a usable extension,
// and it parses only texts that spell "uarn" (common to quarn, globalQuarn and @quarnjs/client)
// or hold a backslash (an escape that could spell it).
const MAY_LOG_RE = /uarn|\\/i;

function loadCore(root) {
  // The plugin's own dependencies first, then the project's (where a linked or strictly
  // isolated install puts the core).
  for (const base of [import.meta.url, path.join(root, 'package.json')]) {
    try {
      return createRequire(base)('quarn');
    } catch (e) {
      if (e.code !== 'MODULE_NOT_FOUND' || !String(e.message).includes("'quarn'")) throw e;
    }
  }
  throw new Error('[quarn] the package `quarn` (the compiler core) is not installed: run `npm install -D quarn` '
    + `in ${root}`);
}

function toArray(pattern) {
  if (pattern === undefined || pattern === null) return [];
  return Array.isArray(pattern) ? pattern : [pattern];
}

function matches(patterns, file) {
  const posix = file.split(path.sep).join('/');
  return patterns.some((p) => (p instanceof RegExp ? (p.lastIndex = 0, p.test(posix))
    : typeof p === 'function' ? p(posix)
    : posix.includes(String(p).split(path.sep).join('/'))));
}

function shortHash(text, length) {
  return createHash('sha1').update(text).digest('hex').slice(0, length);
}

function stripQuery(id) {
  const q = id.indexOf('?');
  return q < 0 ? id : id.slice(0, q);
}

// 1-based line and 0-based column of a byte offset of the source text.
function locationOf(code, byteOffset) {
  const before = Buffer.from(code, 'utf8').subarray(0, byteOffset).toString('utf8');
  const lines = before.split(/\r\n|\r|\n|\u2028|\u2029/);
  return { line: lines.length, column: lines[lines.length - 1].length };
}

export const unpluginFactory = (rawOptions = {}, meta = {}) => {
  const options = { ...rawOptions };
  let root = process.cwd();
  let cssOutDir = null;
  let dev = false;
  let core = null;
  let theme = null;          // { theme, tokens, file }
  let targets;               // browserslist queries, or undefined for the core's default
  let failOnError = options.failOnError;
  const styles = new Map();  // module path + CSS_SUFFIX -> CSS
  const byName = new Map();  // generated file name -> module path + CSS_SUFFIX
  const transformed = new Map(); // module path -> last transformed code
  const hotResults = new Map(); // module path -> { code, result } of a hot update, until the module is transformed
  const stats = { files: 0, cssBytes: 0, errors: 0, warnings: 0 };
  let announced = false;

  const include = options.include === undefined ? DEFAULT_INCLUDE : toArray(options.include);
  const exclude = options.exclude === undefined ? DEFAULT_EXCLUDE : toArray(options.exclude);

  function setup(projectRoot, cacheDir) {
    root = projectRoot;
    cssOutDir = path.resolve(root, options.cssOutDir ?? path.join(cacheDir ?? path.join(root, 'node_modules', '.cache'), 'quarn'));
    theme = readTheme(options.theme, root);
    targets = options.targets ?? loadTargets(root, dev);
  }

  // The token stylesheet's module, at the project root.
  const themeId = () => path.join(root, THEME_FILE);

  function ensureSetup() {
    if (!cssOutDir) setup(root, null);
    if (!core) core = loadCore(root);
  }

  function coreOptions() {
    const o = { cssOutDir };
    if (options.classNameList !== undefined) o.classNameList = options.classNameList;
    const useTheme = options.useTheme ?? theme !== null;
    if (useTheme) o.useTheme = true;
    if (theme) o.theme = theme.theme;
    if (targets !== undefined) o.targets = targets;
    if (options.prefix !== undefined) o.prefix = options.prefix;
    return o;
  }

  function wanted(id) {
    if (id.startsWith('\0')) return false;
    const file = stripQuery(id);
    if (!SCRIPT_RE.test(file)) return false;
    return matches(include, file) && !matches(exclude, file);
  }

  // Entries left in the core's collector by a call that returned no result are handed over by
  // one more, tiny, call.
  function flush() {
    const r = core.transformCode('function F() {}\nF.quarn = "";\n', path.join(cssOutDir, '__quarn_flush.js'), { cssOutDir });
    return r ? r.logs : [];
  }

  function relative(file) {
    const r = path.relative(root, file);
    return r && !r.startsWith('..') ? r.split(path.sep).join('/') : file;
  }

  function report(ctx, file, code, logs) {
    for (const entry of logs) {
      let where = relative(file);
      let loc;
      const m = /starting at (\d+)/.exec(entry.message);
      if (m && code !== null) {
        loc = locationOf(code, Number(m[1]));
        where += `:${loc.line}:${loc.column + 1}`;
      }
      const text = `[quarn] ${where}: ${entry.message}`;
      if (entry.level === 'error') {
        stats.errors++;
        if (failOnError) {
          ctx.error({ message: text, id: file, loc: loc && { file, ...loc } });
          return;
        }
      } else {
        stats.warnings++;
      }
      ctx.warn({ message: text, id: file, loc: loc && { file, ...loc } });
    }
  }

  // Runs the core on one module; returns the bundler's transform result, or null to pass the
  // module through untouched. `ctx` is the hook's context, for the warn and error channels.
  function run(ctx, code, id) {
    ensureSetup();
    const file = stripQuery(id);
    fs.mkdirSync(cssOutDir, { recursive: true });
    if (theme?.file) ctx?.addWatchFile?.(theme.file);
    const result = core.transformCode(code, file, coreOptions());
    const cssId = file + CSS_SUFFIX;
    if (!result) {
      styles.delete(cssId);
      transformed.delete(file);
      if (MAY_LOG_RE.test(code) || path.basename(file).lastIndexOf('.') <= 0) report(ctx, file, code, flush());
      return null;
    }
    report(ctx, file, code, result.logs);
    const css = result.css;
    if (theme?.tokens) {
      for (const name of undefinedTokens(css, theme)) {
        stats.warnings++;
        ctx.warn({ message: `[quarn] ${relative(file)}: the theme token ${name} has no value in the theme `
          + `(${theme.file ? relative(theme.file) : 'the plugin\'s theme option'}): add it under "tokens"`, id: file });
      }
    }
    styles.set(cssId, css);
    byName.set(result.generatedCssName, cssId);
    if (onDisk) writeStylesheet(file, cssId, css);
    stats.files++;
    stats.cssBytes += Buffer.byteLength(css);
    const importLine = `import "${GENERATED_PREFIX}${result.generatedCssName}";`;
    let out = result.code;
    // The theme's custom properties come first, on the import's own line, so that no later line
    // moves. webpack and Rspack cache what a request resolves to, so there the import names the
    // stylesheet's file, which changes with its content.
    const themeImport = !theme?.tokens ? '' : `import ${JSON.stringify(onDisk ? resolveGenerated(THEME_ID) : THEME_ID)};`;
    const cssImport = onDisk ? `import ${JSON.stringify(diskPaths.get(cssId))};` : importLine;
    if (themeImport || onDisk) out = out.replace(importLine, themeImport + cssImport);
    transformed.set(file, out);
    const map = JSON.parse(result.sourcemap);
    return { code: out, map };
  }

  // webpack and Rspack take a module's type from its resource file, so their stylesheets are real
  // files. Each lives in a folder named by its content and is never rewritten: a watcher sees a
  // new folder beside those it watches, never a change in one of them, so no edit costs a second
  // rebuild.
  const onDisk = meta.framework === 'webpack' || meta.framework === 'rspack';
  const diskPaths = new Map(); // cssId -> file
  let modulesDir = null;
  function stylesheetFile(stem, css) {
    if (modulesDir === null) {
      modulesDir = path.join(cssOutDir, 'modules');
      // What earlier processes left is no longer referenced.
      fs.rmSync(modulesDir, { recursive: true, force: true });
    }
    const target = path.join(modulesDir, shortHash(css, 16), `${stem}.css`);
    if (!fs.existsSync(target)) {
      fs.mkdirSync(path.dirname(target), { recursive: true });
      const temp = `${target}.${process.pid}.tmp`;
      fs.writeFileSync(temp, css);
      // Dated in the past, so that a watcher started after the build that wrote it does not
      // count it as changed since then.
      fs.utimesSync(temp, FIXED_DATE, FIXED_DATE);
      fs.renameSync(temp, target);
    }
    return target;
  }
  function writeStylesheet(file, cssId, css) {
    const stem = `${path.basename(file).replace(/[^\w.-]/g, '_')}-${shortHash(file, 8)}`;
    diskPaths.set(cssId, stylesheetFile(stem, css));
  }

  function resolveGenerated(source, importer) {
    if (source === THEME_ID) {
      if (!onDisk) return themeId();
      return stylesheetFile('theme', theme?.css ?? '');
    }
    if (source.startsWith(GENERATED_PREFIX)) {
      const name = source.slice(GENERATED_PREFIX.length);
      let id = null;
      if (importer && styles.has(stripQuery(importer) + CSS_SUFFIX)) id = stripQuery(importer) + CSS_SUFFIX;
      else if (byName.has(name)) id = byName.get(name);
      if (id !== null && onDisk) return diskPaths.get(id) ?? null;
      if (id === null || dev || meta.framework === 'esbuild') return id;
      // A rebuild in watch mode keeps the modules whose id it has seen; a new content gets a
      // new id. (The dev server replaces stylesheets by hot update instead.)
      return `${id}?quarn=${shortHash(styles.get(id), 10)}`;
    }
    const clean = stripQuery(source);
    if (!clean.endsWith(CSS_SUFFIX)) return null;
    if (styles.has(clean) || clean === themeId()) return source;
    // The dev server asks again by URL, relative to the root.
    const absolute = path.join(root, clean);
    if (styles.has(absolute) || absolute === themeId()) return absolute + source.slice(clean.length);
    return null;
  }

  function loadGenerated(id) {
    const clean = stripQuery(id);
    if (clean === themeId()) return theme?.css ?? '';
    return styles.get(clean) ?? null;
  }

  function summary() {
    return `[quarn] ${stats.files} file${stats.files === 1 ? '' : 's'} transformed, ${stats.cssBytes} bytes of CSS; `
      + `${stats.errors} error${stats.errors === 1 ? '' : 's'}, ${stats.warnings} warning${stats.warnings === 1 ? '' : 's'}`
      + (targets !== undefined ? `; targets: ${[].concat(targets).join(', ')}` : '');
  }

  return {
    name: 'quarn',
    enforce: 'pre',

    buildStart() {
      if (!cssOutDir) setup(root, null);
      failOnError ??= !dev;
      core ??= loadCore(root);
      fs.mkdirSync(cssOutDir, { recursive: true });
      Object.assign(stats, { files: 0, cssBytes: 0, errors: 0, warnings: 0 });
      announced = false;
    },

    resolveId: {
      filter: { id: /^@quarnjs\/client\/generated-css\/|\.quarn\.css(\?.*)?$/ },
      handler(source, importer) {
        return resolveGenerated(source, importer);
      },
    },

    load: {
      filter: { id: /\.quarn\.css(\?.*)?$/ },
      handler(id) {
        const css = loadGenerated(id);
        return css === null ? null : { code: css };
      },
    },

    transformInclude: wanted,
    transform(code, id) {
      // The dev server's hot update already transformed this text.
      const early = hotResults.get(stripQuery(id));
      hotResults.delete(stripQuery(id));
      if (early && early.code === code) return early.result;
      return run(this, code, id);
    },

    watchChange(id) {
      if (theme?.file && path.resolve(id) === theme.file) theme = readTheme(options.theme, root);
    },

    buildEnd() {
      if (dev || announced) return;
      announced = true;
      if (options.quiet !== true) console.log(summary());
    },

    vite: {
      config(config, env) {
        dev = env.command === 'serve';
      },
      configResolved(config) {
        dev = config.command === 'serve';
        setup(config.root, config.cacheDir);
      },
      async handleHotUpdate(ctx) {
        const file = path.resolve(ctx.file);
        if (theme?.file && file === theme.file) {
          // Every transformed module and the token stylesheet depend on the theme.
          theme = readTheme(options.theme, root);
          const graph = ctx.server.moduleGraph;
          const ids = [themeId(), ...[...transformed.keys()].flatMap((f) => [f, f + CSS_SUFFIX])];
          for (const id of ids) {
            const m = graph.getModuleById(id);
            if (m) graph.invalidateModule(m);
          }
          ctx.server.ws.send({ type: 'full-reload' });
          return [];
        }
        if (!wanted(file)) return;
        const cssId = file + CSS_SUFFIX;
        const before = styles.get(cssId);
        const codeBefore = transformed.get(file);
        const source = await ctx.read();
        const warnings = [];
        const hookCtx = {
          warn: (m) => warnings.push(m), error: (m) => warnings.push(m), addWatchFile() {},
        };
        hotResults.set(file, { code: source, result: run(hookCtx, source, file) });
        for (const w of warnings) ctx.server.config.logger.warn(typeof w === 'string' ? w : w.message);
        const after = styles.get(cssId);
        const graph = ctx.server.moduleGraph;
        const cssModule = graph.getModuleById(cssId);
        if (after === before || !cssModule) return;
        graph.invalidateModule(cssModule);
        // Without styles the module no longer imports its stylesheet, which the dev server then drops.
        if (after === undefined) return ctx.modules;
        // A change to the CSS alone leaves the transformed code as it was: only the stylesheet
        // is replaced, and the page keeps its state.
        if (transformed.get(file) === codeBefore) return [cssModule];
        return [...ctx.modules, cssModule];
      },
    },

    webpack(compiler) {
      dev = compiler.options.mode === 'development' || compiler.options.watch === true;
      const cache = compiler.options.cache;
      const cacheDir = cache && typeof cache === 'object' && cache.cacheDirectory;
      setup(compiler.options.context ?? process.cwd(), cacheDir || null);
    },

    rspack(compiler) {
      dev = compiler.options.mode === 'development';
      setup(compiler.options.context ?? process.cwd(), null);
    },

    esbuild: {
      config(buildOptions) {
        setup(buildOptions.absWorkingDir ?? process.cwd(), null);
      },
    },
  };
};

export const unplugin = /* #__PURE__ */ createUnplugin(unpluginFactory);
export default unplugin;
