// The example app built by Vite and by esbuild with the plugin, served on 127.0.0.1 and checked
// in headless Chromium.
import test from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { example, artifacts, findChromium, installProject, run, serve, launch, open, checkShop, checkBreakpoint, checkErrorMapping } from './browser_helpers.mjs';

const chromiumMissing = findChromium() === null;
const skip = chromiumMissing && !process.env.CI ? 'no chromium on PATH (CI installs Debian\'s chromium)' : false;

for (const bundler of ['vite', 'esbuild']) {
  test(`the example built by ${bundler} renders styled in Chromium`, { skip }, async () => {
    installProject(example);
    const dir = path.join(example, bundler === 'vite' ? 'dist' : 'dist-esbuild');
    const r = bundler === 'vite'
      ? run(process.execPath, [path.join(example, 'node_modules', 'vite', 'bin', 'vite.js'), 'build'], example)
      : run(process.execPath, ['build-esbuild.mjs'], example);
    assert.equal(r.status, 0, r.out);
    assert.match(r.out, /\[quarn\] 4 files transformed, \d+ bytes of CSS; 0 errors, 0 warnings/);
    const server = await serve(dir);
    const browser = await launch();
    try {
      const { page, problems, errors } = await open(browser, server.url);
      await checkShop(page);
      await checkBreakpoint(page);
      fs.mkdirSync(artifacts, { recursive: true });
      await page.setViewportSize({ width: 1024, height: 800 });
      await page.screenshot({ path: path.join(artifacts, `shop-${bundler}.png`), fullPage: true });
      assert.deepEqual(problems, []);
      assert.deepEqual(errors.map(String), []);
      await checkErrorMapping(page, errors, dir);
    } finally {
      await browser.close();
      await server.close();
    }
  });
}

test('the example type-checks against the client\'s and the plugin\'s types', () => {
  installProject(example);
  const r = run(process.execPath, [path.join(example, 'node_modules', 'typescript', 'bin', 'tsc'), '--noEmit', '-p', example], example);
  assert.equal(r.status, 0, r.out);
});
