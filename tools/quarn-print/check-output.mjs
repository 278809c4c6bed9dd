// Feeds what quarn-print prints to other parsers: TypeScript's own (typescript 5.9) and
// @babel/parser. A file counts against us only when its source is accepted and its printed
// form is not. TypeScript's parser does not know HTML-like comments (`<!--`, `-->`), so files
// holding them are left to @babel/parser. Exits with status 1 when a printed file is rejected.
//
//   node tools/quarn-print/check-output.mjs [--print BIN] [--every N] [--show K]
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, readdirSync, rmSync, statSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import ts from 'typescript';
import { parse as babelParse } from '@babel/parser';

const args = process.argv.slice(2);
let bin = resolve('build-codegen/bin/quarn-print');
let every = 1;
let show = 10;
for (let i = 0; i < args.length; ++i) {
  if (args[i] === '--print') bin = args[++i];
  else if (args[i] === '--every') every = Number(args[++i]);
  else if (args[i] === '--show') show = Number(args[++i]);
}

function walk(dir, out, keep) {
  for (const name of readdirSync(dir).sort()) {
    const path = join(dir, name);
    const st = statSync(path);
    if (st.isDirectory()) {
      if (name !== 'test262-parser-tests') walk(path, out, keep);
    } else if (keep(path)) out.push(path);
  }
}

const corpora = [];
{
  const files = [];
  walk('node_modules/test262-parser-tests/pass', files, (p) => p.endsWith('.js'));
  corpora.push({ name: 'test262 pass', files });
}
{
  const files = [];
  walk('node_modules/typescript/lib', files, (p) => /\/lib\.[^/]*\.d\.ts$/.test(p));
  corpora.push({ name: 'typescript lib.*.d.ts', files });
}
{
  const files = [];
  walk('node_modules', files, (p) => /\.(tsx|jsx|mts)$/.test(p) || (/\.ts$/.test(p) && !/\.d\.ts$/.test(p)));
  corpora.push({ name: 'real code', files });
}

function scriptKind(path) {
  if (path.endsWith('.tsx')) return ts.ScriptKind.TSX;
  if (path.endsWith('.jsx')) return ts.ScriptKind.JSX;
  if (path.endsWith('.js')) return ts.ScriptKind.JS;
  return ts.ScriptKind.TS;
}
function tsErrors(path, text) {
  const sf = ts.createSourceFile(path, text, ts.ScriptTarget.Latest, false, scriptKind(path));
  return sf.parseDiagnostics.map((d) => ts.flattenDiagnosticMessageText(d.messageText, '\n'));
}
function babelErrors(path, text) {
  const plugins = [];
  if (/\.(ts|tsx|mts)$/.test(path)) plugins.push(path.endsWith('.d.ts') ? ['typescript', { dts: true }] : 'typescript');
  if (/\.(tsx|jsx)$/.test(path)) plugins.push('jsx');
  plugins.push('decorators', 'decoratorAutoAccessors', 'explicitResourceManagement', 'sourcePhaseImports', 'deferredImportEvaluation');
  const sourceType = path.includes('test262') && !path.endsWith('.module.js') ? 'script' : 'module';
  try {
    babelParse(text, { sourceType, plugins, errorRecovery: false, allowReturnOutsideFunction: false });
    return [];
  } catch (e) {
    return [String(e.message)];
  }
}

const dir = mkdtempSync(join(tmpdir(), 'quarn-print-'));
for (const corpus of corpora) {
  const t = { files: 0, printed: 0, tsSource: 0, tsOut: 0, babelSource: 0, babelOut: 0 };
  const bad = [];
  for (let k = 0; k < corpus.files.length; k += every) {
    const file = corpus.files[k];
    ++t.files;
    const ext = file.match(/(\.d\.ts|\.[a-z]+)$/)[1];
    const out = join(dir, `out${ext}`);
    try {
      const script = file.includes('test262') && !file.endsWith('.module.js');
      execFileSync(bin, script ? [file, '--script', '-o', out] : [file, '-o', out], { stdio: 'ignore' });
    } catch {
      continue;  // the parser rejected the source: not a printing question
    }
    ++t.printed;
    const source = readFileSync(file, 'utf8');
    const printed = readFileSync(out, 'utf8');
    const htmlComments = file.includes('test262') && /<!--|^\s*-->/m.test(source);
    const tsSource = !htmlComments && tsErrors(file, source).length === 0;
    const babelSource = babelErrors(file, source).length === 0;
    if (tsSource) {
      ++t.tsSource;
      const e = tsErrors(file, printed);
      if (e.length === 0) ++t.tsOut;
      else if (bad.length < show) bad.push(`typescript: ${file}: ${e[0]}`);
    }
    if (babelSource) {
      ++t.babelSource;
      const e = babelErrors(file, printed);
      if (e.length === 0) ++t.babelOut;
      else if (bad.length < show) bad.push(`babel: ${file}: ${e[0]}`);
    }
  }
  if (t.tsOut !== t.tsSource || t.babelOut !== t.babelSource || !t.printed) process.exitCode = 1;
  console.log(`${corpus.name}: ${t.files} files, ${t.printed} printed; ` +
              `typescript accepts ${t.tsOut} of the ${t.tsSource} whose source it accepts; ` +
              `@babel/parser accepts ${t.babelOut} of ${t.babelSource}`);
  for (const b of bad) console.log('  ' + b);
}
rmSync(dir, { recursive: true, force: true });
