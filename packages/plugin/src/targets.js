// The project's browser targets, found as every tool that reads browserslist configs finds them.
import browserslist from 'browserslist';

// Queries of the project's config (package.json "browserslist", .browserslistrc, the
// BROWSERSLIST variable), for the environment that BROWSERSLIST_ENV or the build mode names;
// undefined when the project has none, so that the core keeps its default.
export function loadTargets(root, dev) {
  const env = process.env.BROWSERSLIST_ENV ?? process.env.NODE_ENV ?? (dev ? 'development' : 'production');
  if (process.env.BROWSERSLIST) return process.env.BROWSERSLIST;
  const config = browserslist.loadConfig({ path: root, env });
  return config === undefined ? undefined : config;
}
