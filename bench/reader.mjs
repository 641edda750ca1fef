// The reader page's benchmark (bench/reader.sh gives the pictures folder). Prints
//   RATIO reader_first_page  bare page's time to its first painted picture / ours, from F_OpenMag
//   RATIO reader_page_turn   16.7 ms / 95th percentile of 50 page turns after prefetch
//   RATIO reader_memory      Chromium's memory with the reader freshly opened at a page /
//                            with the reader at the same page after 100 turns
// Times run from the call (F_OpenMag, the key's event) to the page painted: the first page's
// element timing (for both pages), and for a turn the end of the frame that carries the new
// view (the reader's "readerpaint" event; pages fetched ahead are bitmaps already decoded at
// their size). Frames are not held to 60 Hz so that the work is measured, not the wait for
// the display. Memory is the proportional set size of all of Chromium's processes.
import { chromium } from 'playwright-core';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { spawn } from 'node:child_process';
import { makeIssue, fakeHost } from '../tests/pages/reader/issue.mjs';

const pictures = process.argv[2];
const rounds = Number(process.env.READER_BENCH_ROUNDS || 7);
const args = ['--headless', '--no-sandbox', '--disable-gpu', '--no-first-run', '--disable-sync',
  '--disable-background-networking', '--disable-component-update', '--font-render-hinting=none',
  '--disable-gpu-vsync', '--disable-frame-rate-limit'];
const launch = () => chromium.launch({ executablePath: process.env.MURAVEL_CHROMIUM || '/usr/bin/chromium', args, timeout: 30000 });
const viewport = { width: 1280, height: 860 };

const made = makeIssue({ pictures });
fs.writeFileSync(path.join(made.dir, 'bare.html'), `<!DOCTYPE html><meta charset="utf-8">
<style>html,body{margin:0;height:100%;background:#131417;overflow:hidden}
img{display:block;height:calc(100% - 36px);margin:18px auto}</style><body><script>
window.show = function (url) {
  return new Promise(function (resolve) {
    var t0 = performance.now(), img = new Image();
    img.setAttribute('elementtiming', 'page');
    new PerformanceObserver(function (list) {
      var e = list.getEntries()[0];
      resolve(e.renderTime - t0);
    }).observe({ type: 'element' });
    img.onload = function () { document.body.appendChild(img); };
    img.onerror = function () { resolve(-1); };
    img.src = url;
  });
};
</script>`);
fs.copyFileSync(path.join(made.dir, 'read.swf'), path.join(made.dir, 'read.html'));
// The files come from a server in a process of its own, so that this driver's work does not
// delay its answers.
const server = await serveInChild(made.root);
const base = server.url + made.base;
async function serveInChild(root) {
  const python = fs.existsSync('/usr/bin/python3') ? '/usr/bin/python3' : 'python3';
  const child = spawn(python, ['-u', '-c', `
import functools, http.server, sys
class H(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *a): pass
    def handle(self):
        try: super().handle()
        except ConnectionError: pass   # a page closed with pictures on their way
s = http.server.ThreadingHTTPServer(("127.0.0.1", 0), functools.partial(H, directory=sys.argv[1]))
print(s.server_address[1], flush=True)
s.serve_forever()`, root], { stdio: ['ignore', 'pipe', 'inherit'] });
  const port = await new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error('the file server did not start')), 15000);
    child.stdout.once('data', (d) => { clearTimeout(timer); resolve(Number(String(d).trim())); });
    child.once('exit', () => reject(new Error('the file server ended')));
  });
  return { url: `http://127.0.0.1:${port}`, close: async () => { child.kill(); } };
}
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const percentile = (xs, p) => [...xs].sort((a, b) => a - b)[Math.min(xs.length - 1, Math.ceil(xs.length * p) - 1)];

// Opens the reader with a host that holds back its answer to C_GetOpenMag until asked.
async function readerPage(context, options = {}) {
  const page = await context.newPage();
  await page.addInitScript(fakeHost, { pid: '55435', base, ...options });
  await page.addInitScript(() => {
    window.__bench = {};
    document.addEventListener('readerpaint', (e) => { window.__bench.paint = e.detail; });
    document.addEventListener('keydown', (e) => { window.__bench.key = e.timeStamp; }, true);
  });
  await page.goto(base + 'read.html', { timeout: 15000 });
  return page;
}
const waitShown = (page, pages) => page.waitForFunction((want) => {
  const s = window.MuravelReader.state();
  return s.ready && s.settled && JSON.stringify(s.pages) === JSON.stringify(want);
}, pages, { timeout: 20000, polling: 10 });

async function firstPage(browser) {
  const bare = [], ours = [];
  for (let r = 0; r < rounds; r++) {
    {
      const context = await browser.newContext({ viewport });
      const page = await context.newPage();
      await page.goto(base + 'bare.html', { timeout: 15000 });
      bare.push(await page.evaluate((u) => window.show(u), base + 'p001.jpg'));
      await context.close();
    }
    {
      const context = await browser.newContext({ viewport });
      const page = await readerPage(context, { hold: true });
      ours.push(await page.evaluate(() => new Promise((resolve) => {
        const t0 = performance.now();
        new PerformanceObserver((list) => resolve(list.getEntries()[0].renderTime - t0)).observe({ type: 'element' });
        window.__host.release();
      })));
      await context.close();
    }
  }
  return { bare: median(bare), ours: median(ours) };
}

// Answers the proportional set size (kB) of the browser and all its descendants.
function chromiumPss(browserPid) {
  const parent = new Map();
  for (const name of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const stat = fs.readFileSync(`/proc/${name}/stat`, 'utf8');
      parent.set(Number(name), Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]));
    } catch { /* gone */ }
  }
  const ours = (pid) => { for (let p = pid, n = 0; p > 1 && n < 64; p = parent.get(p), n++) if (p === browserPid) return true; return false; };
  let total = 0;
  for (const pid of parent.keys()) {
    if (!ours(pid)) continue;
    try {
      const m = /^Pss:\s+(\d+)/m.exec(fs.readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8'));
      if (m) total += Number(m[1]);
    } catch { /* gone */ }
  }
  return total;
}
async function settledMemory(browser, page) {
  const cdp = await page.context().newCDPSession(page);
  await page.waitForTimeout(800);
  await cdp.send('HeapProfiler.collectGarbage');
  await page.waitForTimeout(800);
  return chromiumPss(browser.__pid);
}

async function turnsAndMemory() {
  const browser = await launch();
  browser.__pid = findBrowserPid();
  const context = await browser.newContext({ viewport });
  const page = await readerPage(context);
  await waitShown(page, [1]);
  const turns = [];
  const turn = async (key) => {
    await page.evaluate(() => { window.__bench.paint = null; });
    await page.keyboard.press(key);
    await page.waitForFunction(() => window.__bench.paint, null, { timeout: 20000, polling: 5 });
    const t = await page.evaluate(() => window.__bench.paint.at - window.__bench.key);
    const s = await page.evaluate(() => window.MuravelReader.state());
    await waitShown(page, s.pages);
    return t;
  };
  for (let i = 0; i < 50; i++) turns.push(await turn('PageDown'));
  for (let i = 0; i < 30; i++) await turn('PageUp');
  for (let i = 0; i < 20; i++) await turn('PageDown');
  const at = (await page.evaluate(() => window.MuravelReader.state())).pages;
  const turned = await settledMemory(browser, page);
  await browser.close();

  const fresh = await launch();
  fresh.__pid = findBrowserPid();
  const c2 = await fresh.newContext({ viewport });
  await c2.addInitScript((n) => { localStorage.setItem('muravel.reader.mag_55435', String(n)); }, at[0]);
  const p2 = await readerPage(c2);
  await waitShown(p2, at);
  const freshKb = await settledMemory(fresh, p2);
  await fresh.close();
  return { p95: percentile(turns, 0.95), median: median(turns), turnedKb: turned, freshKb, at };
}

// The newest Chromium browser process started by us (playwright does not say its pid).
let knownPids = new Set();
function findBrowserPid() {
  let found = 0;
  for (const name of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const cmd = fs.readFileSync(`/proc/${name}/cmdline`, 'utf8');
      if (cmd.includes('--remote-debugging-pipe') && !cmd.includes('--type=') && !knownPids.has(name)) {
        const stat = fs.readFileSync(`/proc/${name}/stat`, 'utf8');
        const ppid = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
        if (ppid === process.pid) { found = Number(name); knownPids.add(name); }
      }
    } catch { /* gone */ }
  }
  return found;
}

try {
  const browser = await launch();
  const first = await firstPage(browser);
  await browser.close();
  const t = await turnsAndMemory();
  console.log(`first page: bare ${first.bare.toFixed(1)} ms, reader ${first.ours.toFixed(1)} ms (median of ${rounds})`);
  console.log(`page turn: median ${t.median.toFixed(1)} ms, p95 ${t.p95.toFixed(1)} ms over 50 turns`);
  console.log(`memory at pages ${t.at.join('-')}: fresh ${t.freshKb} kB, after 100 turns ${t.turnedKb} kB`);
  console.log(`RATIO reader_first_page ${(first.bare / first.ours).toFixed(3)}`);
  console.log(`RATIO reader_page_turn ${(16.7 / Math.max(0.1, t.p95)).toFixed(3)}`);
  console.log(`RATIO reader_memory ${(t.freshKb / t.turnedKb).toFixed(3)}`);
} finally {
  await server.close();
  fs.rmSync(made.root, { recursive: true, force: true });
}
void os;
