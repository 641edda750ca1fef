// The page suites' own ground: Debian's Chromium starts headless, loads a page from a loopback
// folder server, runs its script and writes a screenshot.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { launchBrowser, serveFolder, screenshot } from '../support/browser.mjs';

test('a page from a loopback folder renders Chinese text and runs its script', async () => {
  const root = fs.mkdtempSync(path.join(os.tmpdir(), 'pages-smoke-'));
  fs.writeFileSync(path.join(root, 'index.html'),
    '<!doctype html><meta charset="utf-8"><body style="font:24px sans-serif">' +
    '<p id="t">我的书架</p><script>document.title = "ready";</script>');
  const server = await serveFolder(root);
  const browser = await launchBrowser();
  try {
    const page = await browser.newPage({ viewport: { width: 320, height: 120 } });
    await page.goto(`${server.url}/index.html`, { timeout: 15000 });
    assert.equal(await page.title(), 'ready');
    assert.equal(await page.textContent('#t'), '我的书架');
    assert.ok(fs.existsSync(await screenshot(page, 'pages-smoke')));
  } finally {
    await browser.close();
    await server.close();
    fs.rmSync(root, { recursive: true, force: true });
  }
});
