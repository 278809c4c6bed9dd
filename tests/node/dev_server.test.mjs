// The example under Vite's dev server, in a scratch copy: edits reach the open page by hot
// update, without a reload, and the CSS always follows the source.
import test from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { pathToFileURL } from 'node:url';
import { example, findChromium, installProject, launch, open, checkShop } from './browser_helpers.mjs';

const skip = findChromium() === null && !process.env.CI ? 'no chromium on PATH (CI installs Debian\'s chromium)' : false;

function copyExample() {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'quarn-dev-'));
  for (const f of ['src', 'index.html', 'vite.config.ts', 'theme.json', 'package.json', 'tsconfig.json']) {
    fs.cpSync(path.join(example, f), path.join(dir, f), { recursive: true });
  }
  fs.symlinkSync(path.join(example, 'node_modules'), path.join(dir, 'node_modules'), 'dir');
  return dir;
}

function edit(file, from, to) {
  const text = fs.readFileSync(file, 'utf8');
  assert.ok(text.includes(from), `${file} holds ${from}`);
  fs.writeFileSync(file, text.replace(from, to));
}

async function until(page, fn, arg, what) {
  try {
    await page.waitForFunction(fn, arg, { timeout: 10000, polling: 20 });
  } catch {
    assert.fail(`timed out waiting for ${what}`);
  }
}

const style = ([sel, prop, value]) => {
  const el = document.querySelector(sel);
  return el && getComputedStyle(el)[prop] === value;
};

test('dev server: CSS edits update the page by hot update, JSX edits keep the CSS, the theme file reloads', { skip }, async () => {
  installProject(example);
  const dir = copyExample();
  const { createServer } = await import(pathToFileURL(path.join(example, 'node_modules', 'vite', 'dist', 'node', 'index.js')).href);
  const server = await createServer({ root: dir, configFile: path.join(dir, 'vite.config.ts'), logLevel: 'error',
    server: { host: '127.0.0.1', port: 0, strictPort: false } });
  await server.listen();
  const url = server.resolvedUrls.local[0];
  const browser = await launch();
  try {
    const { page, problems, errors } = await open(browser, url);
    await checkShop(page);
    await page.evaluate(() => { window.__notReloaded = true; });

    // A CSS edit: the stylesheet alone is replaced.
    let t = Date.now();
    edit(path.join(dir, 'src/components/Button.tsx'), '.primary { background: $colors.primary;', '.primary { background: rgb(0, 128, 0);');
    await until(page, style, ['main button', 'backgroundColor', 'rgb(0, 128, 0)'], 'the CSS edit');
    const cssUpdate = Date.now() - t;
    assert.equal(await page.evaluate(() => window.__notReloaded), true, 'the page was reloaded');

    // A JSX edit: the component updates, its CSS stays.
    t = Date.now();
    edit(path.join(dir, 'src/App.tsx'), '<Button>Add to cart</Button>', '<Button>Buy</Button>');
    await until(page, () => document.querySelector('main button')?.textContent === 'Buy', undefined, 'the JSX edit');
    const jsxUpdate = Date.now() - t;
    await checkShop(page).catch((e) => { if (!/rgb\(0, 128, 0\)/.test(e.message)) throw e; });
    assert.equal(await page.$eval('main button', (b) => getComputedStyle(b).backgroundColor), 'rgb(0, 128, 0)');
    assert.equal(await page.$eval('#root > div', (d) => getComputedStyle(d).maxWidth), '960px');

    // A file that stops declaring styles drops its CSS.
    const app = path.join(dir, 'src/App.tsx');
    fs.writeFileSync(app, fs.readFileSync(app, 'utf8').replace(/\nApp\.quarn = `[^`]*`;\n/, '\n'));
    await until(page, style, ['#root > div', 'maxWidth', 'none'], 'App\'s CSS to go');

    // The theme file: a new token value reaches the page.
    edit(path.join(dir, 'theme.json'), '"primary": "#c1272d"', '"primary": "#0000ff"');
    await until(page, style, ['footer button', 'color', 'rgb(0, 0, 255)'], 'the theme edit');

    assert.deepEqual(problems, []);
    assert.deepEqual(errors.map(String), []);
    console.log(`# dev server: CSS edit on the page in ${cssUpdate} ms, JSX edit in ${jsxUpdate} ms (hot update, no reload)`);
  } finally {
    await browser.close();
    await server.close();
    fs.rmSync(dir, { recursive: true, force: true });
  }
});
