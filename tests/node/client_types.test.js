'use strict';
// The declarations of @quarnjs/client as a TypeScript user meets them: a TSX fixture with every
// documented form (and rejected misuses) must check under Node and bundler module resolution,
// and the editor must complete CSS property names, values and the component properties.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const ts = require('typescript');
const { scratchDir } = require('./helpers.js');

const root = path.resolve(__dirname, '..', '..');
const fixtures = path.join(__dirname, 'fixtures', 'client');

// An ESM project with the client installed beside React's and csstype's declarations.
function typedProject() {
  const dir = scratchDir();
  for (const f of fs.readdirSync(fixtures)) fs.copyFileSync(path.join(fixtures, f), path.join(dir, f));
  fs.writeFileSync(path.join(dir, 'package.json'), '{ "type": "module" }\n');
  const modules = path.join(dir, 'node_modules');
  fs.mkdirSync(path.join(modules, '@quarnjs'), { recursive: true });
  fs.symlinkSync(path.join(root, 'packages', 'client'), path.join(modules, '@quarnjs', 'client'), 'dir');
  for (const name of ['@types', 'csstype']) fs.symlinkSync(path.join(root, 'node_modules', name), path.join(modules, name), 'dir');
  return dir;
}

function parseConfig(dir, file) {
  const read = ts.readConfigFile(path.join(dir, file), ts.sys.readFile);
  assert.equal(read.error, undefined);
  return ts.parseJsonConfigFileContent(read.config, ts.sys, dir);
}

function diagnosticsText(diagnostics) {
  return ts.formatDiagnostics(diagnostics, {
    getCanonicalFileName: (f) => f, getCurrentDirectory: () => '', getNewLine: () => '\n',
  });
}

test('the fixture checks, and its misuses are rejected, under each module resolution', () => {
  const dir = typedProject();
  for (const config of ['tsconfig.json', 'tsconfig.bundler.json']) {
    const parsed = parseConfig(dir, config);
    const program = ts.createProgram(parsed.fileNames, parsed.options);
    const diagnostics = ts.getPreEmitDiagnostics(program);
    assert.equal(diagnosticsText(diagnostics), '', config);
    // The import condition's declarations were the ones used (require.cts gets the others).
    const files = program.getSourceFiles().map((f) => f.fileName);
    assert.ok(files.some((f) => f.endsWith('packages/client/index.d.mts')), config);
  }
});

test('the editor completes property names, keyword values and the component properties', () => {
  const dir = typedProject();
  const marked = [
    "import { quarn } from '@quarnjs/client';",
    "quarn({ @top '.a': { @rule display: '@value' } });",
    'export class Panel {}',
    'Panel.@member;',
  ].join('\n');
  const marks = {};
  let removed = 0;
  const text = marked.replace(/@(top|rule|value|member)/g, (m, name, offset) => {
    marks[name] = offset - removed;
    removed += m.length;
    return '';
  });
  const file = path.join(dir, 'complete.tsx');
  fs.writeFileSync(file, text);
  const options = parseConfig(dir, 'tsconfig.bundler.json').options;
  const service = ts.createLanguageService({
    getScriptFileNames: () => [file],
    getScriptVersion: () => '1',
    getScriptSnapshot: (f) => (fs.existsSync(f) ? ts.ScriptSnapshot.fromString(fs.readFileSync(f, 'utf8')) : undefined),
    getCurrentDirectory: () => dir,
    getCompilationSettings: () => options,
    getDefaultLibFileName: (o) => ts.getDefaultLibFilePath(o),
    fileExists: ts.sys.fileExists,
    readFile: ts.sys.readFile,
    readDirectory: ts.sys.readDirectory,
    directoryExists: ts.sys.directoryExists,
    getDirectories: ts.sys.getDirectories,
    realpath: ts.sys.realpath,
  });
  const names = (mark) => new Set((service.getCompletionsAtPosition(file, marks[mark], {})?.entries ?? []).map((e) => e.name));
  const top = names('top');
  const rule = names('rule');
  for (const name of ['backgroundColor', 'gap', 'fill']) assert.ok(rule.has(name), name);
  // The top level holds rules only.
  assert.ok(!top.has('backgroundColor'));
  // Vendor-prefixed camelCase names would lose their leading hyphen in the transform.
  assert.ok(!rule.has('WebkitTransition'));
  const values = names('value');
  for (const value of ['grid', 'flex', 'none']) assert.ok(values.has(value), `display: ${value}`);
  const members = names('member');
  assert.ok(members.has('quarn') && members.has('globalQuarn'));
});

test('every form the fixture uses is one the transform compiles', () => {
  const { transformCode } = require('../..');
  const source = fs.readFileSync(path.join(fixtures, 'app.tsx'), 'utf8');
  const result = transformCode(source, 'src/app.tsx', {
    cssOutDir: scratchDir(), useTheme: true, theme: { prefix: 'ds', breakpoints: { md: '768px' } },
  });
  assert.ok(result);
  assert.deepEqual(result.logs, []);
  assert.doesNotMatch(result.code, /<Style|\.quarn =|\.globalQuarn =/);
  // Every scoped class of every component has its rule, and the JSX uses the generated names.
  for (const name of ['root', 'a', 'b', 'label', 'panel', 'n', 'field']) {
    assert.match(result.css, new RegExp(`\\.[\\w-]{6,7}_${name} \\{`), name);
  }
  const written = [...result.code.matchAll(/className="([^"]*)"/g)].map((m) => m[1]);
  assert.equal(written.length, 4);
  for (const name of written) assert.match(name, /^[\w-]{6,7}_(label|panel|n|field)$/);
  for (const rule of ['body {', 'html {', 'html, body {', 'p {', 'input {', '--panel-gap: 8px;', '@media (min-width: 768px) {',
    '@keyframes', '50% {', '@font-face {']) {
    assert.ok(result.css.includes(rule), rule);
  }
});
