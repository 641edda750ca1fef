// The reader suite's ground: a generated issue (page pictures drawn by Chromium's canvas, the
// page index in the stand-in store's format), served under /mag/<pid>/ beside the reader file,
// and a fake reader host installed in the page before it loads. The host answers the reader's
// invoke messages as the program does and records every call.
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { buildDir, serveFolder } from '../support/browser.mjs';

// The reader movie as the build makes it (pages/reader with its style and script inline), the
// one file the program installs as read.swf.
export const readerFile = path.join(buildDir, 'pages/reader/reader.html');

// Draws `count` page pictures (JPEG, width x height) into `dir` as p001.jpg ...
export async function drawPictures(browser, dir, count, width = 300, height = 412) {
  fs.mkdirSync(dir, { recursive: true });
  const page = await browser.newPage();
  try {
    for (let from = 1; from <= count; from += 20) {
      const batch = await page.evaluate(({ from, to, width, height }) => {
        const out = [];
        const c = document.createElement('canvas');
        c.width = width; c.height = height;
        const g = c.getContext('2d');
        for (let n = from; n <= to; n++) {
          const hue = (n * 37) % 360;
          g.fillStyle = '#fbfaf6'; g.fillRect(0, 0, width, height);
          g.fillStyle = `hsl(${hue} 45% 42%)`; g.fillRect(0, 0, width, height * 0.36);
          g.fillStyle = '#fff'; g.font = `bold ${Math.round(height * 0.16)}px sans-serif`;
          g.textAlign = 'center'; g.textBaseline = 'middle';
          g.fillText(String(n), width / 2, height * 0.18);
          g.fillStyle = '#2b2b2b';
          g.font = `bold ${Math.round(height * 0.045)}px sans-serif`;
          g.textAlign = 'left';
          g.fillText(`Page ${n}`, width * 0.08, height * 0.43);
          g.fillStyle = '#b9b6ae';
          for (let line = 0; line < 14; line++) {
            const y = height * (0.5 + line * 0.033);
            const w = width * (line % 5 === 4 ? 0.5 : 0.84);
            g.fillRect(width * 0.08, y, w, Math.max(2, height * 0.011));
          }
          out.push(c.toDataURL('image/jpeg', 0.85).split(',')[1]);
        }
        return out;
      }, { from, to: Math.min(count, from + 19), width, height });
      batch.forEach((b64, k) => {
        const n = from + k;
        fs.writeFileSync(path.join(dir, `p${String(n).padStart(3, '0')}.jpg`), Buffer.from(b64, 'base64'));
      });
    }
  } finally {
    await page.close();
  }
}

// The page index text. `pages` is a list of {src, width, height}; `config` the rights.
export function indexText(config, pages) {
  const esc = (s) => String(s).replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/"/g, '&quot;');
  const attrs = Object.entries(config).map(([k, v]) => `${k}="${esc(v)}"`).join(' ');
  const entries = pages.map((p, i) =>
    `<page id="${i + 1}" src="${esc(p.src)}" width="${p.width}" height="${p.height}"/>`).join('\n');
  return `<?xml version="1.0" encoding="utf-8"?>\n<XML>\n<configs>\n<config ${attrs}/>\n</configs>\n` +
    `<pages>\n${entries}\n</pages>\n</XML>\n`;
}

// A fresh folder holding issue `pid` (type mag) with `count` pages whose pictures come from
// `pictures`; `missing` page numbers have no picture; `config` overrides the rights.
export function makeIssue({ pictures, pid = '55435', count = 100, missing = [], config = {}, src }) {
  const root = fs.mkdtempSync(path.join(os.tmpdir(), 'reader-issue-'));
  const dir = path.join(root, 'mag', pid);
  fs.mkdirSync(dir, { recursive: true });
  const pages = [];
  for (let n = 1; n <= count; n++) {
    const name = `p${String(n).padStart(3, '0')}.jpg`;
    if (!missing.includes(n)) fs.copyFileSync(path.join(pictures, name), path.join(dir, name));
    pages.push({ src: src ? src(n, name) : name, width: 1600, height: 2200 });
  }
  const cfg = { RW: '0', AllowSeeNumbers: String(count), price: '', userprice: '', pid,
    type: 'mag', name: '城市画报', date: '2026年第12期', pages: String(count), ...config };
  fs.writeFileSync(path.join(dir, 'stream'), indexText(cfg, pages));
  fs.copyFileSync(readerFile, path.join(dir, 'read.swf'));
  return { root, dir, base: `/mag/${pid}/` };
}

export async function serveIssue(issue, routes = {}) {
  const server = await serveFolder(issue.root, routes);
  return { ...server, baseUrl: server.url + issue.base };
}

// The fake host, run in the page before its scripts. `options.buy` lists the replies of the
// store to successive purchases: { status, message, held (answered after the call returned,
// when the test calls window.__host.answer()),
// escape (escape the values, as our host does) }. `options.readProgress` makes it a host that
// keeps the reading position (its page value readProgress is "1"); `options.openAt` is the page
// it asks the reader to open at (F_OpenAtPage before F_OpenMag).
export function fakeHost(options) {
  const h = window.__host = { calls: [], replies: [], options };
  if (options.readProgress) {
    Object.defineProperty(window, 'nativeValues', { value: Object.freeze({ readProgress: '1' }), configurable: true });
  }
  const invoke = (name, args, escape) => {
    const e = (s) => escape ? String(s).replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;') : s;
    return `<invoke name="${name}" returntype="xml"><arguments>` +
      args.map((a) => `<string>${e(a)}</string>`).join('') + '</arguments></invoke>';
  };
  h.callMovie = (name, args, escape) => {
    const text = invoke(name, args, escape);
    h.replies.push(text);
    return window.CallFunction(text);
  };
  let purchases = 0;
  const nameOf = (req) => (/<invoke name="([^"]*)"/.exec(req) || [])[1];
  const firstArg = (req) => {
    const m = /<string>([\s\S]*?)<\/string>/.exec(req);
    return m ? m[1].replace(/&lt;/g, '<').replace(/&gt;/g, '>').replace(/&quot;/g, '"')
      .replace(/&apos;/g, "'").replace(/&amp;/g, '&') : '';
  };
  const external = {
    FlashCall(request) {
      h.calls.push(request);
      const name = nameOf(request);
      if (name === 'C_GetOpenMag') {
        if (options.hold) {   // answered later, by release()
          h.release = () => {
            h.callMovie('F_SetFlashVars', [btoa(options.pid), '0', options.userid || '1159', '', '', '',
              'mag', '0', '', '', '', '', '0']);
            h.callMovie('F_OpenMag', [options.base + 'stream']);
          };
          return null;
        }
        h.callMovie('F_SetFlashVars', [btoa(options.pid), '0', options.userid || '1159', '', '', '',
          'mag', '0', '', '', '', '', '0']);
        if (options.openAt) h.callMovie('F_OpenAtPage', [options.openAt]);
        h.callMovie('F_OpenMag', [options.base + 'stream']);
        return null;
      }
      if (name === 'C_ShiftPath') {
        if (options.shiftTo) return `<string>${options.shiftTo}</string>`;
        const a = firstArg(request);
        return `<string>${options.base}${a.slice(a.lastIndexOf('/') + 1)}</string>`;
      }
      if (name === 'C_UserPriceBuy') {
        const r = (options.buy || [])[purchases++] || { status: '0', message: '网络连接出错' };
        const answer = () => h.callMovie('F_ReUserBuyInfo', [r.status, r.message], r.escape);
        if (r.held) h.answer = answer;   // the test answers when it is ready
        else answer();
        return null;
      }
      return null;
    },
  };
  Object.defineProperty(window, 'external', { value: external, configurable: true });
}

// Opens the reader of `served` in a new page of `context` with the fake host; waits for the
// first painted view. Answers the page.
export async function openReader(context, served, options = {}) {
  const page = await context.newPage();
  if (options.tunables) await page.addInitScript((t) => { window.MuravelReaderTunables = t; }, options.tunables);
  await page.addInitScript(fakeHost, { pid: options.pid || '55435', base: served.baseUrl, ...options.host });
  await page.goto(served.baseUrl + 'read.swf', { timeout: 15000 });
  if (options.wait !== false) await waitShown(page, options.expect || [1]);
  return page;
}

// Waits (bounded) until the reader shows exactly `pages` with every picture settled.
export async function waitShown(page, pages, timeout = 10000) {
  await page.waitForFunction((want) => {
    const s = window.MuravelReader && window.MuravelReader.state();
    return s && s.ready && JSON.stringify(s.pages) === JSON.stringify(want);
  }, pages, { timeout, polling: 20 });
}

export async function state(page) {
  return page.evaluate(() => window.MuravelReader.state());
}

export async function hostCalls(page) {
  return page.evaluate(() => window.__host.calls);
}

export const callName = (req) => (/<invoke name="([^"]*)"/.exec(req) || [])[1];
