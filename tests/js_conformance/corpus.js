'use strict';
// The files we measure the parser on, all from installed npm packages (see
// package.json). `code`: the TypeScript/JSX sources that packages publish.
// `declarations`: TypeScript's own lib.*.d.ts, two large @types packages and the
// declaration files that the code packages publish.
// `js`: the compiled JavaScript (.js, .mjs, .cjs) that the code packages ship, but
// effect's (21 MB, compiled from the sources already in `code`); module goal when
// the file has an import/export statement or ends in .mjs, else script goal.
// `test262`: test262-parser-tests pass/ and pass-explicit/ (script goal unless
// the name ends in .module.js).
const fs = require('node:fs');
const path = require('node:path');

const root = path.resolve(__dirname, '..', '..');
const modules = path.join(root, 'node_modules');

// Packages that ship their sources (.ts, .tsx, .jsx). The @tanstack/*-core and
// @tldraw/* entries arrive as dependencies of the direct ones.
const CODE_PACKAGES = [
  'rxjs',
  'zod',
  'effect',
  '@reduxjs/toolkit',
  '@tanstack/query-core',
  '@tanstack/react-query',
  '@tanstack/router-core',
  '@tanstack/react-router',
  '@tanstack/solid-router',
  '@kobalte/core',
  'tldraw',
  '@tldraw/editor',
  '@tldraw/state',
  '@tldraw/state-react',
  '@tldraw/store',
  '@tldraw/tlschema',
  '@tldraw/utils',
  '@tldraw/validate',
];

const DECLARATION_PACKAGES = ['@types/react', '@types/node'];

const SOURCE_EXT = /\.(ts|tsx|jsx|mts|cts)$/;
const DECLARATION_EXT = /\.d\.(ts|mts|cts)$/;
const JS_EXT = /\.(js|mjs|cjs)$/;
const MODULE_SYNTAX = /^[ \t]*(import|export)\b/m;

function walk(dir, accept, out) {
  const entries = fs.readdirSync(dir, { withFileTypes: true });
  entries.sort((a, b) => (a.name < b.name ? -1 : a.name > b.name ? 1 : 0));
  for (const e of entries) {
    if (e.name === 'node_modules') continue;
    const p = path.join(dir, e.name);
    if (e.isDirectory()) walk(p, accept, out);
    else if (e.isFile() && accept(e.name)) out.push(p);
  }
  return out;
}

function packageDir(name) {
  const dir = path.join(modules, name);
  if (!fs.existsSync(path.join(dir, 'package.json'))) {
    throw new Error(`corpus package ${name} is not installed (expected ${dir}); run npm install in ${root}`);
  }
  return dir;
}

function packageVersion(name) {
  return JSON.parse(fs.readFileSync(path.join(packageDir(name), 'package.json'), 'utf8')).version;
}

// Returns {packages: [{name, version, files}], files: [absolute paths]}.
function corpus(set) {
  const packages = [];
  if (set === 'code') {
    for (const name of CODE_PACKAGES) {
      const files = walk(packageDir(name), (f) => SOURCE_EXT.test(f) && !DECLARATION_EXT.test(f), []);
      packages.push({ name, version: packageVersion(name), files });
    }
  } else if (set === 'declarations') {
    const lib = path.join(packageDir('typescript'), 'lib');
    const libFiles = fs.readdirSync(lib).filter((f) => /^lib\..*\.d\.ts$/.test(f)).sort().map((f) => path.join(lib, f));
    packages.push({ name: 'typescript', version: packageVersion('typescript'), files: libFiles });
    for (const name of [...DECLARATION_PACKAGES, ...CODE_PACKAGES]) {
      packages.push({ name, version: packageVersion(name), files: walk(packageDir(name), (f) => DECLARATION_EXT.test(f), []) });
    }
  } else if (set === 'js') {
    for (const name of CODE_PACKAGES) {
      if (name === 'effect') continue;
      packages.push({ name, version: packageVersion(name), files: walk(packageDir(name), (f) => JS_EXT.test(f), []) });
    }
  } else if (set === 'test262') {
    const dir = packageDir('test262-parser-tests');
    for (const sub of ['pass', 'pass-explicit']) {
      const files = fs.readdirSync(path.join(dir, sub)).filter((f) => f.endsWith('.js')).sort().map((f) => path.join(dir, sub, f));
      packages.push({ name: `test262-parser-tests/${sub}`, version: packageVersion('test262-parser-tests'), files });
    }
  } else {
    throw new Error(`unknown corpus set ${set} (code, declarations, js, test262)`);
  }
  for (const p of packages) {
    if (p.files.length === 0) throw new Error(`corpus package ${p.name} has no files to parse`);
  }
  const files = packages.flatMap((p) => p.files);
  let scriptFiles = new Set();
  if (set === 'test262') scriptFiles = new Set(files.filter((f) => !f.endsWith('.module.js')));
  if (set === 'js') {
    scriptFiles = new Set(files.filter((f) => !f.endsWith('.mjs') && (f.endsWith('.cjs') || !MODULE_SYNTAX.test(fs.readFileSync(f, 'utf8')))));
  }
  return { packages, files, scriptFiles };
}

module.exports = { corpus, root, modules, CODE_PACKAGES };
