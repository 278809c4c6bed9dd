// The path a user takes: a new project outside the repository installs the packed packages,
// adds the plugin to vite.config.ts, writes a component, builds, and the page renders styled.
import test from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { createRequire } from 'node:module';
import { example, findChromium, run, serve, launch, writeFiles } from './browser_helpers.mjs';

const require = createRequire(import.meta.url);
const { release } = require('../../scripts/release.js');
const skip = findChromium() === null && !process.env.CI ? 'no chromium on PATH (CI installs Debian\'s chromium)' : false;

const FILES = {
  'vite.config.ts': `import { defineConfig } from 'vite';
import react from '@vitejs/plugin-react';
import quarn from '@quarnjs/plugin/vite';

export default defineConfig({ plugins: [quarn({ theme: './theme.json' }), react()] });
`,
  'theme.json': JSON.stringify({ prefix: 'app', breakpoints: { md: '768px' }, tokens: { colors: { brand: '#1a7f37' } } }),
  'index.html': '<!doctype html><html><head><link rel="icon" href="data:,"></head><body><div id="root"></div><script type="module" src="/src/main.tsx"></script></body></html>',
  'src/main.tsx': `import { createRoot } from 'react-dom/client';
import { Hello } from './Hello';
createRoot(document.getElementById('root')!).render(<Hello name="world" />);
`,
  'src/Hello.tsx': `import { Style, cn } from '@quarnjs/client';

export function Hello({ name }: { name: string }) {
  return (
    <p className={cn('hello', name.length > 3 && 'long')}>
      <Style>{\`.long { font-weight: 700; }\`}</Style>
      Hello, {name}
    </p>
  );
}
Hello.quarn = \`
  .hello { color: $colors.brand; padding: 4px; }
  @screen md { .hello { padding: 12px; } }
\`;
`,
};

test('a new Vite project with the packed packages builds and renders styled', { skip }, async () => {
  const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'quarn-user-'));
  try {
    const packed = release({ hostOnly: true, out: path.join(scratch, 'packages'), log: () => {} });
    const dir = path.join(scratch, 'app');
    writeFiles(dir, FILES);
    fs.writeFileSync(path.join(dir, 'package.json'), JSON.stringify({ name: 'app', private: true, type: 'module' }));
    // The registry packages at the versions the example has locked.
    const lock = JSON.parse(fs.readFileSync(path.join(example, 'package-lock.json'), 'utf8')).packages;
    const pinned = ['react', 'react-dom', 'vite', '@vitejs/plugin-react'].map((n) => `${n}@${lock[`node_modules/${n}`].version}`);
    const r = run('npm', ['install', '--no-audit', '--no-fund', '--prefer-offline', ...packed.map((p) => p.file), ...pinned], dir);
    assert.equal(r.status, 0, r.out);
    assert.ok(!fs.existsSync(path.join(dir, 'node_modules', 'quarn', 'build')), 'the prebuilt module is used, nothing is built');
    const b = run(process.execPath, [path.join(dir, 'node_modules', 'vite', 'bin', 'vite.js'), 'build'], dir);
    assert.equal(b.status, 0, b.out);
    assert.match(b.out, /\[quarn\] 1 file transformed/);

    const server = await serve(path.join(dir, 'dist'));
    const browser = await launch();
    try {
      const page = await browser.newPage({ viewport: { width: 1024, height: 600 } });
      const problems = [];
      page.on('console', (m) => { if (m.type() === 'error') problems.push(m.text()); });
      page.on('pageerror', (e) => problems.push(String(e)));
      await page.goto(server.url);
      await page.waitForSelector('p');
      const facts = await page.$eval('p', (p) => ({ cls: p.className, color: getComputedStyle(p).color,
        weight: getComputedStyle(p).fontWeight, padding: getComputedStyle(p).padding, text: document.body.innerText }));
      assert.match(facts.cls, /^_?[\w-]{6}_hello _?[\w-]{6}_long$/);
      assert.equal(facts.color, 'rgb(26, 127, 55)');
      assert.equal(facts.weight, '700');
      assert.equal(facts.padding, '12px');
      assert.equal(facts.text.trim(), 'Hello, world');
      await page.setViewportSize({ width: 600, height: 600 });
      assert.equal(await page.$eval('p', (p) => getComputedStyle(p).padding), '4px');
      assert.deepEqual(problems, []);
    } finally {
      await browser.close();
      await server.close();
    }
  } finally {
    fs.rmSync(scratch, { recursive: true, force: true });
  }
});
