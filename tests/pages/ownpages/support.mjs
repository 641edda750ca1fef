// Ground of the own-pages suite: the built page-data folder served on a free port, the
// stand-in store on another, and a recording fake `window.external` that answers the way the
// program does (its page calls made while answering run before the call returns).
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { buildDir, launchBrowser, serveFolder, sourceDir } from '../support/browser.mjs';

export const dataDir = path.join(buildDir, 'pages', 'data');
export const kWait = 15000;

if (!fs.existsSync(path.join(dataDir, 'Bookshelf2.html'))) {
  throw new Error(`${dataDir} has no pages: build the target page_data first`);
}

// Starts the stand-in store on a free port in a fresh folder; answers { url, requests(), close }.
export async function startStore() {
  const data = fs.mkdtempSync(path.join(os.tmpdir(), 'ownpages-store-'));
  const child = spawn('python3', [path.join(sourceDir, 'tools/demo-store/store.py'), '--port', '0',
    '--data', data, '--no-prebuild'], { stdio: ['ignore', 'pipe', 'pipe'],
    env: { ...process.env, PYTHONDONTWRITEBYTECODE: '1' } });
  const log = [];
  child.stderr.setEncoding('utf8');
  child.stderr.on('data', (text) => log.push(...text.split('\n').filter(Boolean)));
  const url = await new Promise((resolve, reject) => {
    let out = '';
    const timer = setTimeout(() => reject(new Error(`store did not start: ${out}`)), 20000);
    child.stdout.setEncoding('utf8');
    child.stdout.on('data', (text) => {
      out += text;
      const m = /listening on (http:\/\/127\.0\.0\.1:\d+)/.exec(out);
      if (m) { clearTimeout(timer); resolve(m[1]); }
    });
    child.on('exit', (code) => { clearTimeout(timer); reject(new Error(`store ended (${code}): ${out}`)); });
  });
  child.removeAllListeners('exit');
  return {
    url,
    // The request lines the store logged: "GET /path HTTP/1.1" and so on.
    requests: () => log.filter((l) => l.includes('"')).map((l) => /"([^"]*)"/.exec(l)[1]),
    close: async () => {
      const ended = new Promise((resolve) => child.once('exit', resolve));
      child.kill('SIGTERM');
      await Promise.race([ended, new Promise((r) => setTimeout(r, 10000))]);
      fs.rmSync(data, { recursive: true, force: true });
    },
  };
}

// Runs in the page before its scripts: window.external records every call in window.__calls
// and answers from the plan (window.__plan), calling back into the page like the program.
function installFake(plan) {
  if (window !== window.top) return;  // like the program's bridge: the top frame only
  window.__plan = plan || {};
  window.__calls = [];
  // The program gives trusted pages the store's base addresses as window.nativeValues.
  const bases = window.__plan.store;
  if (bases) {
    Object.defineProperty(window, 'nativeValues', {
      value: Object.freeze({ apiServer: bases.api || '', webServer: bases.web || '', accountSite: bases.account || '' }),
      writable: false, configurable: false,
    });
  }
  const p = () => window.__plan;
  const call = (name, ...args) => (typeof window[name] === 'function' ? window[name](...args) : undefined);
  const methods = {
    C_Load: () => !!p().load,
    C_Go_Shelf: () => {
      const go = p().goShelf;
      if (go) {
        call(go.type === 'book' ? 'SelBook' : 'SelMag');
        if (go.item) call('CategoryItemClick', go.item);
      }
      return true;
    },
    C_InitClassList: (type) => {
      const cats = (p().categories || {})[type] || [];
      call('AddCategoryItem', 'new_read', '最近阅读');
      for (const [id, label] of cats) call('AddCategoryItem', id, label);
      return cats.length > 0;
    },
    C_LoadBookShelf: (type, item) => {
      const text = (p().shelf || {})[`${type}|${item}`];
      if (text === undefined) return false;
      call('ClearBookShelf');
      if (text !== '') call('InitBooksData', text);
      return true;
    },
    C_ShowLogin: () => {
      if (p().loginAs) call('InitUID', p().loginAs);
      return true;
    },
    C_GetLoginMode: () => {
      call('js_SetSource', '');
      if (p().enterMode) call('js_setEnter', '1');
      return !!p().readMode;
    },
    C_SetConfig: () => {
      const c = p().config || { folder: '', autostart: '0', taskbar: '0' };
      call('js_setFileVal', c.folder);
      // A program that knows notifications gives their setting as a third value.
      if (c.notify === undefined) call('SetCheck', c.autostart, c.taskbar);
      else call('SetCheck', c.autostart, c.taskbar, c.notify);
      return true;
    },
  };
  const external = new Proxy({}, {
    get(_, name) {
      if (typeof name !== 'string' || name === 'then') return undefined;
      return (...args) => {
        window.__calls.push([name, ...args.map(String)]);
        const answer = methods[name] ? methods[name](...args.map(String)) : (p().answers || {})[name];
        return answer === undefined ? true : answer;
      };
    },
  });
  Object.defineProperty(window, 'external', { value: external, writable: false, configurable: false });
}

// A browser with the page-data folder served; `open(file, plan, viewport)` answers a page.
export async function openSuite() {
  const browser = await launchBrowser();
  const server = await serveFolder(dataDir, { '/cover.svg': coverRoute });
  const pages = [];
  return {
    browser,
    server,
    async open(file, plan = {}, viewport = { width: 1127, height: 735 }) {
      const context = await browser.newContext({ viewport, locale: 'zh-CN' });
      const page = await context.newPage();
      page.setDefaultTimeout(kWait);
      page.errors = [];
      page.on('pageerror', (e) => page.errors.push(String(e)));
      await page.addInitScript(installFake, plan);
      await page.goto(`${server.url}/${file}`, { timeout: kWait, waitUntil: 'load' });
      pages.push(context);
      return page;
    },
    async close() {
      for (const c of pages) await c.close().catch(() => {});
      await browser.close();
      await server.close();
    },
  };
}

export const calls = (page) => page.evaluate(() => window.__calls);
export const clearCalls = (page) => page.evaluate(() => { window.__calls = []; });
export const callsOf = async (page, name) => (await calls(page)).filter((c) => c[0] === name);

// A cover picture: a calm colour with the title, like a printed cover, served by the suite's
// folder server at cover.svg (a relative address, so that it holds neither "," nor ";").
export function coverUrl(title, hue) {
  return `cover.svg?t=${encodeURIComponent(title)}&h=${hue}`;
}

function coverSvg(title, hue) {
  const esc = title.replace(/[<>&"]/g, (c) => `&#${c.charCodeAt(0)};`);
  return `<svg xmlns="http://www.w3.org/2000/svg" width="300" height="400">` +
    `<defs><linearGradient id="g" x1="0" y1="0" x2="0" y2="1">` +
    `<stop offset="0" stop-color="hsl(${hue},42%,50%)"/><stop offset="1" stop-color="hsl(${hue},48%,32%)"/>` +
    `</linearGradient></defs><rect width="300" height="400" fill="url(#g)"/>` +
    `<rect x="28" y="28" width="244" height="5" fill="rgba(255,255,255,.55)"/>` +
    `<text x="28" y="100" font-family="Noto Sans CJK SC" font-size="42" font-weight="700" fill="#fff">${esc}</text>` +
    `<circle cx="214" cy="286" r="74" fill="rgba(255,255,255,.13)"/>` +
    `<text x="28" y="368" font-family="Noto Sans CJK SC" font-size="18" fill="rgba(255,255,255,.85)">2026</text></svg>`;
}

const coverRoute = (req, res, url) => {
  res.writeHead(200, { 'Content-Type': 'image/svg+xml; charset=utf-8' });
  res.end(coverSvg(url.searchParams.get('t') || '', Number(url.searchParams.get('h')) || 210));
};

// The shelf's item text for issues: [title, state, percentage] with pids from 55001 on.
export function shelfText(entries, firstPid = 55001) {
  return entries.map(([title, state, pct], i) => {
    const pid = String(firstPid + i);
    return [coverUrl(title.split(' ')[0], (i * 47) % 360), pid, state, pct, title, pid].join(',');
  }).join(';');
}
