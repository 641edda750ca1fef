// Helpers of the store page suite: the stand-in store on a free port in a fresh folder, and a
// recording window.external that plays the program's side of the pages' contract.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { sourceDir } from '../support/browser.mjs';

// Starts tools/demo-store/store.py; answers { url, data, stop }. Extra arguments go to the store.
export async function startStore(extra = []) {
  const data = fs.mkdtempSync(path.join(os.tmpdir(), 'storepages-'));
  const python = fs.existsSync('/usr/bin/python3') ? '/usr/bin/python3' : 'python3';
  const child = spawn(python, [path.join(sourceDir, 'tools/demo-store/store.py'), '--port', '0',
    '--data', data, '--no-prebuild', '--quiet', '--pack', '/nonexistent/muravel-pack', ...extra],
  { stdio: ['ignore', 'pipe', 'pipe'], env: { ...process.env, PYTHONDONTWRITEBYTECODE: '1' } });
  let err = '';
  child.stderr.on('data', (d) => { err += d; });
  const url = await new Promise((resolve, reject) => {
    let out = '';
    const timer = setTimeout(() => reject(new Error(`store did not start: ${err}`)), 20000);
    child.stdout.on('data', (d) => {
      out += d;
      const m = out.match(/listening on (http:\/\/[0-9.:]+)/);
      if (m) { clearTimeout(timer); resolve(m[1]); }
    });
    child.on('exit', (code) => { clearTimeout(timer); reject(new Error(`store ended (${code}): ${err}`)); });
  });
  child.stdout.resume();
  return {
    url, data,
    stop: () => new Promise((resolve) => {
      const done = () => { fs.rmSync(data, { recursive: true, force: true }); resolve(); };
      if (child.exitCode !== null) return done();
      const timer = setTimeout(() => child.kill('SIGKILL'), 10000);
      child.once('exit', () => { clearTimeout(timer); done(); });
      child.kill('SIGTERM');
    }),
  };
}

// The program's user-name encoding for user=: Base64 of the name's GBK bytes with "(" and ")"
// for "+" and "/" and "-" for "=". Node has no GBK encoder, so the few names tests use are
// listed with their GBK bytes.
const kGbk = { '书虫小王': [0xca, 0xe9, 0xb3, 0xe6, 0xd0, 0xa1, 0xcd, 0xf5] };
export function encodeName(name) {
  const bytes = kGbk[name] ? Buffer.from(kGbk[name]) : Buffer.from(name, 'latin1');
  return bytes.toString('base64').replace(/\+/g, '(').replace(/\//g, ')').replace(/=/g, '-');
}

// A recording window.external: every call lands in window.__calls as [name, ...args]; results
// come from window.__results (default true). C_HtmlLoad plays a program with nobody logged in
// when window.__loggedOut is set: it calls js_UserLogin with five empty texts. Like the
// program's bridge, it is given to the top frame only.
export function fakeExternal({ loggedOut = false, results = {} } = {}) {
  return {
    content: `(() => {
      if (window !== window.top) return;
      window.__calls = [];
      window.__results = ${JSON.stringify(results)};
      window.__loggedOut = ${JSON.stringify(loggedOut)};
      const external = new Proxy({}, {
        get(target, name) {
          if (typeof name !== 'string' || name === 'then') return undefined;
          return (...args) => {
            window.__calls.push([name, ...args.map(String)]);
            if (name === 'C_HtmlLoad' && window.__loggedOut && window.js_UserLogin) {
              window.js_UserLogin('', '', '', '', '');
              return false;
            }
            return name in window.__results ? window.__results[name] : true;
          };
        },
      });
      Object.defineProperty(window, 'external', { value: external, configurable: true });
    })();`,
  };
}

// Answers the calls recorded so far (and forgets them when asked).
export async function calls(page, { clear = false } = {}) {
  return page.evaluate((clear) => {
    const c = window.__calls || [];
    if (clear) window.__calls = [];
    return c;
  }, clear);
}

// Logs an account in through the store's login form; answers its record.
export async function loginRecord(url, name, pwd, mode = 'ebooks') {
  const body = new URLSearchParams({ name, pwd, code: '', codeVal: '', checked: '1', source: '', radio: '1' });
  const r = await fetch(`${url}/${mode}/nivora/index.php/userLogin/login`, { method: 'POST', body });
  const text = await r.text();
  return text.startsWith('[') ? JSON.parse(text)[0] : text;
}
