// Shared helpers of the page suites: one headless Chromium (Debian's, driven by playwright-core),
// pages served from a folder on a free loopback port, and screenshots in the build's
// test-output folder. Every wait is bounded.
import { chromium } from 'playwright-core';
import http from 'node:http';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

export const sourceDir = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../..');
export const buildDir = process.env.MURAVEL_BINARY_DIR || path.join(sourceDir, 'build/debug');
export const outputDir = path.join(buildDir, 'test-output');

const kChromiumFlags = [
  '--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
  '--disable-background-networking', '--disable-component-update', '--disable-sync',
  '--font-render-hinting=none',
];

// Starts Debian's Chromium; the caller closes it.
export async function launchBrowser() {
  const executablePath = process.env.MURAVEL_CHROMIUM || '/usr/bin/chromium';
  return chromium.launch({ executablePath, args: kChromiumFlags, timeout: 30000 });
}

const kTypes = {
  '.html': 'text/html; charset=utf-8', '.htm': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8', '.mjs': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8', '.png': 'image/png', '.jpg': 'image/jpeg',
  '.gif': 'image/gif', '.svg': 'image/svg+xml', '.json': 'application/json',
  '.xml': 'text/xml', '.swf': 'text/html; charset=utf-8',
};

// Serves the files under `root` on 127.0.0.1 (a free port). `routes` maps a path to a handler
// (req, res) that answers instead of the folder. Answers { url, close, requests }.
export async function serveFolder(root, routes = {}) {
  const requests = [];
  const server = http.createServer((req, res) => {
    const url = new URL(req.url, 'http://127.0.0.1');
    requests.push(url.pathname + url.search);
    const route = routes[url.pathname];
    if (route) return route(req, res, url);
    const file = path.join(root, decodeURIComponent(url.pathname));
    if (!file.startsWith(path.resolve(root)) || !fs.existsSync(file) || fs.statSync(file).isDirectory()) {
      res.writeHead(404); return res.end('not found');
    }
    res.writeHead(200, { 'Content-Type': kTypes[path.extname(file).toLowerCase()] || 'application/octet-stream' });
    fs.createReadStream(file).pipe(res);
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const { port } = server.address();
  return {
    url: `http://127.0.0.1:${port}`,
    requests,
    close: () => new Promise((resolve) => { server.closeAllConnections?.(); server.close(resolve); }),
  };
}

// Writes a screenshot of `page` as test-output/<name>.png and answers its path.
export async function screenshot(page, name) {
  fs.mkdirSync(outputDir, { recursive: true });
  const file = path.join(outputDir, `${name}.png`);
  await page.screenshot({ path: file, timeout: 15000 });
  return file;
}
