// Pieces of the tests that build projects and open them in a browser: projects installed or
// linked to this checkout, a static server on 127.0.0.1, headless Chromium through
// playwright-core, and the checks of the example app's rendered page.
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import { spawnSync } from 'node:child_process';
import { fileURLToPath } from 'node:url';
import assert from 'node:assert/strict';
import { chromium } from 'playwright-core';
import { TraceMap, originalPositionFor } from '@jridgewell/trace-mapping';

export const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..', '..');
export const example = path.join(root, 'examples', 'shop');
export const artifacts = path.join(root, 'build', 'test-artifacts');

export function findChromium() {
  const candidates = [process.env.CHROMIUM_PATH, process.env.CHROME_PATH];
  for (const dir of (process.env.PATH ?? '').split(path.delimiter)) {
    for (const name of ['chromium', 'chromium-browser', 'google-chrome', 'chrome']) candidates.push(path.join(dir, name));
  }
  return candidates.find((c) => c && fs.existsSync(c)) ?? null;
}

export function run(cmd, args, cwd, env = {}) {
  const r = spawnSync(cmd, args, { cwd, encoding: 'utf8', env: { ...process.env, ...env } });
  if (r.error) throw r.error;
  return { status: r.status, out: `${r.stdout}${r.stderr}` };
}

// Installs a project of the repository (the example app, the bundler fixtures) from its lockfile,
// unless it is installed already.
export function installProject(dir) {
  if (fs.existsSync(path.join(dir, 'node_modules', '.package-lock.json'))) return;
  const r = run('npm', ['ci', '--no-audit', '--no-fund'], dir);
  assert.equal(r.status, 0, r.out);
}

export function writeFiles(dir, files) {
  for (const [name, text] of Object.entries(files)) {
    fs.mkdirSync(path.dirname(path.join(dir, name)), { recursive: true });
    fs.writeFileSync(path.join(dir, name), text);
  }
}

// A project as a user has it, in a scratch folder: its files, and quarn and the client (this
// checkout's) in its node_modules.
export function linkedProject(files) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'quarn-project-'));
  writeFiles(dir, files);
  fs.mkdirSync(path.join(dir, 'node_modules', '@quarnjs'), { recursive: true });
  fs.symlinkSync(root, path.join(dir, 'node_modules', 'quarn'), 'dir');
  fs.symlinkSync(path.join(root, 'packages', 'client'), path.join(dir, 'node_modules', '@quarnjs', 'client'), 'dir');
  return dir;
}

const TYPES = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.map': 'application/json', '.json': 'application/json', '.png': 'image/png', '.svg': 'image/svg+xml' };

export async function serve(dir) {
  const server = http.createServer((req, res) => {
    const url = new URL(req.url, 'http://127.0.0.1');
    let file = path.join(dir, decodeURIComponent(url.pathname));
    if (!file.startsWith(dir)) { res.writeHead(403).end(); return; }
    if (fs.existsSync(file) && fs.statSync(file).isDirectory()) file = path.join(file, 'index.html');
    if (!fs.existsSync(file)) { res.writeHead(404).end(); return; }
    res.writeHead(200, { 'content-type': TYPES[path.extname(file)] ?? 'application/octet-stream' });
    fs.createReadStream(file).pipe(res);
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return { url: `http://127.0.0.1:${server.address().port}/`, close: () => new Promise((r) => server.close(r)) };
}

export async function launch() {
  const executablePath = findChromium();
  return chromium.launch({
    executablePath,
    headless: true,
    args: ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
      '--disable-component-update', '--disable-sync'],
  });
}

// Opens a page and gathers what went wrong on it.
export async function open(browser, url, viewport = { width: 1024, height: 800 }) {
  const page = await browser.newPage({ viewport });
  const problems = [];
  const errors = [];
  page.on('console', (m) => { if (m.type() === 'error') problems.push(`console: ${m.text()}`); });
  page.on('pageerror', (e) => errors.push(e));
  page.on('requestfailed', (r) => problems.push(`request failed: ${r.url()}`));
  page.on('response', (r) => { if (r.status() >= 400) problems.push(`HTTP ${r.status()}: ${r.url()}`); });
  await page.goto(url, { waitUntil: 'load' });
  await page.waitForSelector('footer button');
  return { page, problems, errors };
}

// Class names as written in the example's components, which must never reach the DOM as such.
const AUTHORED = ['layout', 'grid', 'price', 'footer', 'button', 'primary', 'ghost', 'disabled', 'card', 'title',
  'header', 'nav', 'wide', 'link', 'muted'];
const GENERATED = /^_?[A-Za-z0-9_-]{6}_([A-Za-z][\w-]*)$/;

// What a visitor sees of the example app, read back as computed styles.
export async function checkShop(page) {
  const facts = await page.evaluate(() => {
    const cs = (el) => getComputedStyle(el);
    const q = (s) => document.querySelector(s);
    const classes = [...document.querySelectorAll('[class]')].flatMap((e) => [...e.classList]);
    const button = q('main button');
    const ghost = q('footer button');
    const card = q('main section');
    const nav = q('header nav');
    const link = q('header nav a');
    return {
      classes,
      rootToken: cs(document.documentElement).getPropertyValue('--shop-colors-primary').trim(),
      cardShadow: cs(document.documentElement).getPropertyValue('--card-shadow').trim(),
      buttonBackground: cs(button).backgroundColor,
      buttonColor: cs(button).color,
      buttonPadding: cs(button).padding,
      buttonRadius: cs(button).borderRadius,
      ghostBackground: cs(ghost).backgroundColor,
      ghostColor: cs(ghost).color,
      cardBorder: cs(card).border,
      cardPadding: cs(card).padding,
      titleSize: cs(q('main section h2')).fontSize,
      layoutMaxWidth: cs(q('#root > div')).maxWidth,
      gridDisplay: cs(q('main')).display,
      navDisplay: cs(nav).display,
      navGap: cs(nav).gap,
      linkDecoration: cs(link).textDecorationLine,
      linkOpacity: cs(link).opacity,
      bodyMargin: cs(document.body).margin,
      bodyFont: cs(document.body).fontFamily,
      text: document.body.innerText,
      styleElementsInBody: document.body.querySelectorAll('style').length,
    };
  });
  for (const name of facts.classes) {
    assert.ok(!AUTHORED.includes(name), `the authored class ${name} reached the DOM unscoped`);
    assert.match(name, GENERATED, `class ${name} is not a generated name`);
  }
  assert.ok(facts.classes.length >= 10, `only ${facts.classes.length} classes in the DOM`);
  // Theme tokens: the theme's values reach the page as custom properties.
  assert.equal(facts.rootToken, '#c1272d');
  assert.equal(facts.buttonBackground, 'rgb(193, 39, 45)');
  assert.equal(facts.buttonColor, 'rgb(255, 255, 255)');
  assert.equal(facts.buttonRadius, '6px');
  assert.equal(facts.ghostBackground, 'rgba(0, 0, 0, 0)');
  assert.equal(facts.ghostColor, 'rgb(193, 39, 45)');
  // Style elements: scoped and global CSS applied, no CSS text shown.
  assert.equal(facts.cardBorder, '1px solid rgb(221, 221, 221)');
  assert.equal(facts.cardPadding, '16px');
  assert.equal(facts.titleSize, '20px');
  assert.ok(facts.cardShadow !== '', 'the global Style element defines --card-shadow');
  assert.ok(!/[{}$]/.test(facts.text), `CSS text rendered on the page: ${facts.text}`);
  assert.equal(facts.styleElementsInBody, 0);
  // globalQuarn
  assert.equal(facts.bodyMargin, '0px');
  assert.match(facts.bodyFont, /system-ui/);
  // Class names through a variable, c() with an object, and a joined list.
  assert.equal(facts.layoutMaxWidth, '960px');
  assert.equal(facts.gridDisplay, 'grid');
  assert.equal(facts.navDisplay, 'flex');
  assert.equal(facts.navGap, '8px');
  assert.equal(facts.linkDecoration, 'none');
  assert.equal(facts.linkOpacity, '0.8');
  return facts;
}

// @screen md is min-width 768px: the button's padding grows from the md width on.
export async function checkBreakpoint(page) {
  await page.setViewportSize({ width: 1024, height: 800 });
  assert.equal(await page.$eval('main button', (b) => getComputedStyle(b).padding), '12px 24px');
  await page.setViewportSize({ width: 767, height: 800 });
  assert.equal(await page.$eval('main button', (b) => getComputedStyle(b).padding), '8px 16px');
  await page.setViewportSize({ width: 768, height: 800 });
  assert.equal(await page.$eval('main button', (b) => getComputedStyle(b).padding), '12px 24px');
}

// Clicking Checkout throws; the top frame of the error, mapped through the bundle's source map,
// must land on the throw in src/App.tsx.
export async function checkErrorMapping(page, errors, dir) {
  const before = errors.length;
  await page.click('footer button');
  for (let i = 0; i < 50 && errors.length === before; i++) await page.waitForTimeout(20);
  assert.equal(errors.length, before + 1, 'clicking Checkout throws one error');
  const error = errors[errors.length - 1];
  assert.match(error.message, /Checkout is not available/);
  const frame = /(https?:\/\/[^\s)]+):(\d+):(\d+)/.exec(error.stack);
  assert.ok(frame, `no position in ${error.stack}`);
  const script = path.join(dir, new URL(frame[1]).pathname);
  const map = new TraceMap(fs.readFileSync(`${script}.map`, 'utf8'), `${script}.map`);
  const pos = originalPositionFor(map, { line: Number(frame[2]), column: Number(frame[3]) - 1 });
  const appLines = fs.readFileSync(path.join(example, 'src', 'App.tsx'), 'utf8').split('\n');
  const throwLine = appLines.findIndex((l) => l.includes("throw new Error('Checkout")) + 1;
  assert.ok(pos.source && pos.source.endsWith('src/App.tsx'), `mapped to ${pos.source}`);
  assert.equal(pos.line, throwLine, `mapped to line ${pos.line} of App.tsx, the throw is on line ${throwLine}`);
  return pos;
}
