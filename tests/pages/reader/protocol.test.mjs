// The reader's messages with its host: the start-up exchange, one C_ShiftPath per file, the
// preview's limit, the purchase and the calls of its controls.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { launchBrowser, screenshot } from '../support/browser.mjs';
import { drawPictures, makeIssue, serveIssue, openReader, waitShown, state, hostCalls, callName } from './issue.mjs';

let browser, pictures;
const cleanups = [];
before(async () => {
  browser = await launchBrowser();
  pictures = fs.mkdtempSync(path.join(os.tmpdir(), 'reader-pictures-'));
  await drawPictures(browser, pictures, 100);
});
after(async () => {
  for (const c of cleanups.reverse()) await c();
  await browser?.close();
  fs.rmSync(pictures, { recursive: true, force: true });
});

async function issue(options = {}) {
  const made = makeIssue({ pictures, ...options });
  const served = await serveIssue(made);
  cleanups.push(async () => { await served.close(); fs.rmSync(made.root, { recursive: true, force: true }); });
  return { ...served, dir: made.dir };
}
async function context(viewport = { width: 1280, height: 800 }) {
  const c = await browser.newContext({ viewport });
  cleanups.push(() => c.close());
  return c;
}
const pictureRequests = (served) => served.requests.filter((r) => /\.jpg$/.test(r));

test('start-up: C_GetOpenMag first, then the index from F_OpenMag and the first page', async () => {
  const served = await issue();
  const page = await openReader(await context(), served);
  const calls = await hostCalls(page);
  assert.equal(calls[0], '<invoke name="C_GetOpenMag" returntype="xml"><arguments></arguments></invoke>');
  assert.equal(calls.filter((c) => callName(c) === 'C_GetOpenMag').length, 1);
  assert.ok(served.requests.includes('/mag/55435/stream'));
  assert.equal(calls[1], '<invoke name="C_ShiftPath" returntype="xml"><arguments><string>p001.jpg</string></arguments></invoke>');
  assert.match(await page.textContent('#title'), /城市画报\s*2026年第12期/);
  const s = await state(page);
  assert.deepEqual([s.total, s.allowed, s.preview], [100, 100, false]);
  // The first page is a decoded picture, not a placeholder.
  assert.ok(await page.$eval('.slot[data-page="1"] img', (img) => img.complete && img.naturalWidth > 0));
});

test('opening asks for the first picture before anything on screen changes, then draws it with no placeholder before it, then the controls', async () => {
  const served = await issue();
  const c = await context();
  // Watches the document from the end of its parsing (the page has asked for the issue by then).
  await c.addInitScript(() => {
    const seen = window.__seen = { firstChange: 0, placeholders: 0, controlsWithPicture: null };
    document.addEventListener('DOMContentLoaded', () => {
      new MutationObserver((records) => {
        if (!seen.firstChange) seen.firstChange = performance.now();
        for (const r of records) {
          r.addedNodes.forEach((n) => { if (n.classList && n.classList.contains('ph')) seen.placeholders++; });
          if (r.target.id === 'app' && !r.target.classList.contains('empty') && seen.controlsWithPicture === null) {
            const img = document.querySelector('.slot[data-page="1"] img');
            seen.controlsWithPicture = !!(img && img.complete && img.naturalWidth > 0);
          }
        }
      }).observe(document.body, { subtree: true, childList: true, attributes: true, characterData: true });
    });
  });
  // Generous waits before placeholders and before the controls fade, so that a slow machine
  // cannot make either change the screen first.
  const page = await openReader(c, served, { tunables: { slowMs: 10000, idleMs: 60000 } });
  const seen = await page.evaluate(() => ({ ...window.__seen,
    asked: performance.getEntriesByType('resource').find((e) => /p001\.jpg$/.test(e.name))?.startTime }));
  assert.ok(seen.asked > 0 && seen.firstChange > 0, JSON.stringify(seen));
  assert.ok(seen.asked < seen.firstChange, `the picture was asked for at ${seen.asked} ms, the screen changed at ${seen.firstChange} ms`);
  assert.equal(seen.placeholders, 0);
  assert.equal(seen.controlsWithPicture, true, 'the controls come with the first page already there');
  assert.match(await page.textContent('#title'), /城市画报/);
});

test('C_ShiftPath is asked once per file before its picture is fetched, and only its answer is used', async () => {
  const served = await issue({ src: (n, name) => `pages/${name}` });
  const page = await openReader(await context(), served);
  await page.keyboard.press('End');
  await waitShown(page, [100]);
  await page.keyboard.press('Home');
  await waitShown(page, [1]);
  await page.waitForFunction(() => window.MuravelReader.state().settled, null, { timeout: 10000 });
  const asked = (await hostCalls(page)).filter((c) => callName(c) === 'C_ShiftPath')
    .map((c) => /<string>(.*)<\/string>/.exec(c)[1]);
  assert.equal(new Set(asked).size, asked.length, 'each file is located once');
  for (const a of asked) assert.match(a, /^pages\/p\d{3}\.jpg$/);
  const fetched = pictureRequests(served).map((r) => 'pages/' + r.slice(r.lastIndexOf('/') + 1));
  for (const f of fetched) assert.ok(asked.includes(f), `${f} was located before`);
  assert.ok(fetched.includes('pages/p100.jpg') && fetched.includes('pages/p001.jpg'));
});

test('a location outside the issue folder is not fetched; the page shows its placeholder', async () => {
  const served = await issue();
  const page = await openReader(await context(), served, { host: { shiftTo: 'http://127.0.0.1:9/evil.jpg' } });
  assert.equal(pictureRequests(served).length, 0);
  assert.equal(await page.textContent('.slot[data-page="1"] .why'), '本页无法显示');
});

test('an invoke with "null" and number arguments reads as the host writes them', async () => {
  const served = await issue({ config: { RW: '1', AllowSeeNumbers: '4', price: '6.00', userprice: '2.50' } });
  const page = await openReader(await context(), served);
  await page.keyboard.press('End');
  await page.waitForSelector('#buy:not([hidden])', { timeout: 5000 });
  // Strings come before numbers whatever their order; "null" is the empty text.
  await page.evaluate(() => window.CallFunction(
    '<invoke name="F_ReUserBuyInfo" returntype="xml"><arguments><number>7</number><string>0</string>' +
    '<string>null</string></arguments></invoke>'));
  assert.equal(await page.textContent('#buyMsg'), '购买失败');
  assert.equal(await page.evaluate(() => window.CallFunction('not an invoke')), '');
});

test('the preview shows 16 pages, never asks for one beyond, then the panel with price and balance', async () => {
  const served = await issue({ config: { RW: '1', AllowSeeNumbers: '16', price: '8.00', userprice: '3.50' } });
  const page = await openReader(await context(), served);
  const s = await state(page);
  assert.deepEqual([s.preview, s.allowed, s.total], [true, 16, 100]);
  for (let i = 0; i < 8; i++) await page.keyboard.press('PageDown');
  await waitShown(page, [16, 17]);
  // Page 17 beside 16 is a locked card, never fetched.
  assert.equal(await page.textContent('.slot[data-page="17"] .why'), '购买后阅读');
  await page.keyboard.press('PageDown');
  await page.waitForSelector('#buy:not([hidden])', { timeout: 5000 });
  assert.ok((await state(page)).atEnd);
  await page.keyboard.press('PageDown');
  await page.keyboard.press('End');
  await page.mouse.wheel(0, 400);
  await page.waitForFunction(() => window.MuravelReader.state().settled, null, { timeout: 10000 });
  assert.equal(await page.textContent('#buyPrice'), '¥8.00');
  assert.equal(await page.textContent('#buyBalance'), '¥3.50');
  assert.match(await page.textContent('#buyLead'), /16.*100/);
  assert.equal(await page.evaluate(() => document.activeElement.id), 'buyBtn');
  await screenshot(page, 'reader-buy-panel');
  const numbers = pictureRequests(served).map((r) => Number(/p(\d{3})\.jpg/.exec(r)[1]));
  assert.ok(numbers.length > 0 && Math.max(...numbers) <= 16, `requested ${numbers}`);
  const located = (await hostCalls(page)).filter((c) => callName(c) === 'C_ShiftPath')
    .map((c) => Number(/p(\d{3})/.exec(c)[1]));
  assert.ok(Math.max(...located) <= 16);
  // The slider ends at the last page one may see; Escape goes back to it.
  assert.equal(await page.getAttribute('#slider', 'max'), '16');
  await page.keyboard.press('Escape');
  await waitShown(page, [16, 17]);
  assert.ok(await page.$eval('#buy', (b) => b.hidden));
});

const buyCases = [
  { name: 'bought', reply: { status: '1', message: '购买成功' }, text: '购买成功', kind: 'ok', buyAgain: false },
  { name: 'balance too low', reply: { status: '0', message: '余额不足' }, text: '余额不足', kind: 'err', buyAgain: true },
  { name: 'markup from the store, unescaped', reply: { status: '0', message: '<script>window.__pwned=1</script><b>失败</b>' },
    text: '<script>window.__pwned=1</script><b>失败</b>', kind: 'err', buyAgain: true },
  { name: 'markup from the store, escaped', reply: { status: '0', message: '<img src=x onerror="window.__pwned=1">', escape: true },
    text: '<img src=x onerror="window.__pwned=1">', kind: 'err', buyAgain: true },
];
for (const c of buyCases) {
  test(`buying: ${c.name}`, async () => {
    const served = await issue({ config: { RW: '1', AllowSeeNumbers: '16', price: '8.00', userprice: '3.50' } });
    const page = await openReader(await context(), served, { host: { buy: [{ ...c.reply, held: true }, c.reply] } });
    await page.keyboard.press('End');
    await page.waitForSelector('#buy:not([hidden])', { timeout: 5000 });
    await page.click('#buyBtn');
    // While the answer is awaited the button cannot buy a second time.
    assert.ok(await page.$eval('#buyBtn', (b) => b.disabled));
    await page.click('#buyBtn', { force: true }).catch(() => {});
    await page.keyboard.press('Enter');
    assert.match(await page.textContent('#buyMsg'), /正在/);
    await page.evaluate(() => window.__host.answer());
    await page.waitForFunction(() => !document.querySelector('#buyMsg').classList.contains('busy'), null, { timeout: 5000 });
    assert.equal(await page.textContent('#buyMsg'), c.text);
    assert.ok(await page.$eval('#buyMsg', (m, k) => m.classList.contains(k), c.kind));
    assert.equal(await page.$eval('#buyMsg', (m) => m.children.length), 0);
    assert.equal(await page.evaluate(() => window.__pwned), undefined);
    const buys = () => hostCalls(page).then((calls) => calls.filter((x) => callName(x) === 'C_UserPriceBuy').length);
    assert.equal(await buys(), 1);
    assert.equal(await page.$eval('#buyBtn', (b) => !b.hidden && !b.disabled), c.buyAgain);
    if (c.buyAgain) {
      await page.click('#buyBtn');
      assert.equal(await buys(), 2);
    }
    if (c.name === 'markup from the store, unescaped') await screenshot(page, 'reader-buy-message');
  });
}

test('buying: a megabyte of answer is cut and stays inside the panel with its buttons', async () => {
  const long = 'x' + '购买失败原因'.repeat(180000);
  const served = await issue({ config: { RW: '1', AllowSeeNumbers: '16', price: '8.00', userprice: '3.50' } });
  const page = await openReader(await context(), served, { host: { buy: [{ status: '0', message: long }] } });
  await page.keyboard.press('End');
  await page.waitForSelector('#buy:not([hidden])', { timeout: 5000 });
  await page.click('#buyBtn');
  await page.waitForFunction(() => !document.querySelector('#buyMsg').classList.contains('busy'), null, { timeout: 5000 });
  const text = await page.textContent('#buyMsg');
  assert.equal(Array.from(text).length, 301);
  assert.equal(text, Array.from(long).slice(0, 300).join('') + '…');
  const view = page.viewportSize();
  const boxes = await page.evaluate(() => ['buy', 'buyMsg', 'buyBtn', 'backBtn'].map((id) =>
    document.getElementById(id).getBoundingClientRect().toJSON()));
  const [panel, message, buy, back] = boxes;
  assert.ok(panel.top >= 0 && panel.bottom <= view.height, JSON.stringify(panel));
  for (const inner of [message, buy, back]) {
    assert.ok(inner.top >= panel.top && inner.bottom <= panel.bottom &&
              inner.left >= panel.left && inner.right <= panel.right, JSON.stringify([inner, panel]));
  }
  // The button still buys.
  assert.ok(await page.$eval('#buyBtn', (b) => !b.hidden && !b.disabled));
  await screenshot(page, 'reader-buy-long-answer');
});

test('after a purchase the host reloads the owned index and reading goes on after the preview', async () => {
  const served = await issue({ config: { RW: '1', AllowSeeNumbers: '16', price: '8.00', userprice: '30' } });
  const page = await openReader(await context(), served, { host: { buy: [{ status: '1', message: '购买成功' }] } });
  await page.keyboard.press('End');
  await page.waitForSelector('#buy:not([hidden])', { timeout: 5000 });
  await page.click('#buyBtn');
  assert.equal(await page.textContent('#buyMsg'), '购买成功');
  // The host opens the owner's index: the same file without the preview's rights.
  const stream = path.join(served.dir, 'stream');
  fs.writeFileSync(stream, fs.readFileSync(stream, 'utf8').replace('RW="1"', 'RW="0"')
    .replace('AllowSeeNumbers="16"', 'AllowSeeNumbers="100"'));
  await page.evaluate(() => window.__host.callMovie('F_ReloadOwned', [window.__host.options.base + 'stream']));
  await page.waitForFunction(() => !window.MuravelReader.state().preview, null, { timeout: 5000 });
  await waitShown(page, [16, 17]);
  const s = await state(page);
  assert.deepEqual([s.preview, s.allowed], [false, 100]);
  assert.ok(await page.$eval('#buy', (b) => b.hidden));
  await page.keyboard.press('PageDown');
  await waitShown(page, [18, 19]);
  assert.ok(served.requests.includes('/mag/55435/p019.jpg'));
});

test('the close, login and subscribe controls call the host', async () => {
  const served = await issue({ config: { RW: '1', AllowSeeNumbers: '2' } });
  const page = await openReader(await context(), served);
  await page.keyboard.press('End');
  await page.waitForSelector('#buy:not([hidden])', { timeout: 5000 });
  // A small window keeps the panel whole.
  await page.setViewportSize({ width: 460, height: 620 });
  const box = await page.$eval('#buy', (b) => b.getBoundingClientRect().toJSON());
  assert.ok(box.left >= 0 && box.right <= 460 && box.top >= 0 && box.bottom <= 620, JSON.stringify(box));
  await screenshot(page, 'reader-buy-panel-small');
  await page.click('#loginBtn');
  await page.click('#subscribeBtn');
  await page.click('#closeBtn');
  const names = (await hostCalls(page)).map(callName).filter((n) => n !== 'C_ShiftPath');
  assert.deepEqual(names, ['C_GetOpenMag', 'ShowLoginDlg', 'JS_subscribe', 'JS_closeWin']);
});

test('a host that keeps the reading position hears every view and opens the reader at its page', async () => {
  const reports = async (page) => (await hostCalls(page)).filter((c) => callName(c) === 'C_ReportPage')
    .map((c) => [...c.matchAll(/<string>([^<]*)<\/string>/g)].map((m) => m[1]).join('/'));
  const served = await issue();
  // Two pages side by side: page 5 is on the view of pages 4 and 5; the last page shown counts.
  const page = await openReader(await context(), served, { host: { readProgress: true, openAt: '5' }, expect: [4, 5] });
  assert.deepEqual(await reports(page), ['5/100']);
  await page.keyboard.press('ArrowRight');
  await waitShown(page, [6, 7]);
  await page.keyboard.press('End');
  await waitShown(page, [100]);
  assert.deepEqual(await reports(page), ['5/100', '7/100', '100/100']);
  // The host's page comes before the one remembered in local storage; beyond the pages one may
  // see, the last of them (the locked page beside it is not read).
  const preview = await issue({ config: { RW: '1', AllowSeeNumbers: '16' } });
  const again = await openReader(await context(), preview, { host: { readProgress: true, openAt: '40' }, expect: [16, 17] });
  assert.deepEqual(await reports(again), ['16/100']);
  // A host that does not keep the position is told nothing (its page to open at still counts).
  const plain = await openReader(await context(), served, { host: { openAt: '9' }, expect: [8, 9] });
  assert.deepEqual(await reports(plain), []);
});

test('an index that cannot be fetched shows a notice with retry and close', async () => {
  const served = await issue();
  fs.rmSync(path.join(served.dir, 'stream'));
  const page = await openReader(await context(), served, { wait: false });
  await page.waitForSelector('#noticeActions:not([hidden])', { timeout: 10000 });
  assert.equal(await page.textContent('#noticeText'), '无法打开本期内容');
  await screenshot(page, 'reader-open-failed');
  await page.click('#noticeCloseBtn');
  assert.ok((await hostCalls(page)).some((c) => callName(c) === 'JS_closeWin'));
});

test('hostile invoke texts and page indexes never break the reader', async () => {
  const served = await issue({ count: 8 });
  const page = await openReader(await context(), served);
  // Mutations of good messages: cut, doubled, with stray markup and entities.
  const thrown = await page.evaluate(() => {
    const seeds = [
      '<invoke name="F_ReUserBuyInfo" returntype="xml"><arguments><string>0</string><string>x</string></arguments></invoke>',
      '<invoke name="F_SetFlashVars" returntype="xml"><arguments><string>NTU0MzU=</string></arguments></invoke>',
      '<invoke name="F_Nothing" returntype="xml"><arguments/></invoke>',
    ];
    const bits = ['<', '>', '</string>', '<string>', '&#0;', '&#x110000;', '&bogus;', '"', "'", '<arguments>', '\u0000', '</invoke>'];
    let seed = 7, errors = 0;
    const rand = (n) => { seed = (seed * 1103515245 + 12345) % 2147483648; return seed % n; };
    for (let k = 0; k < 3000; k++) {
      let t = seeds[rand(seeds.length)];
      for (let m = rand(4); m >= 0; m--) {
        const at = rand(t.length + 1);
        t = rand(2) ? t.slice(0, at) + bits[rand(bits.length)] + t.slice(at) : t.slice(0, at) + t.slice(at + rand(8));
      }
      try { if (typeof window.CallFunction(t) !== 'string') errors++; } catch (e) { errors++; }
    }
    return errors;
  });
  assert.equal(thrown, 0);
  assert.deepEqual((await state(page)).pages, [1]);
  // Indexes that are not what they should be end in the notice, never in a dead page.
  for (const text of ['', '<XML>', '<?xml version="1.0"?><other/>', '\u00ff\u00fe<', '<XML><pages><page src="a.jpg"/></pages>']) {
    fs.writeFileSync(path.join(served.dir, 'stream'), text);
    await page.evaluate(() => window.__host.callMovie('F_OpenMag', [window.__host.options.base + 'stream']));
    await page.waitForSelector('#noticeActions:not([hidden])', { timeout: 5000 });
  }
  // An index with a config but no pages says so; a good index opens again.
  fs.writeFileSync(path.join(served.dir, 'stream'), '<XML><configs><config RW="0"/></configs><pages/></XML>');
  await page.evaluate(() => window.__host.callMovie('F_OpenMag', [window.__host.options.base + 'stream']));
  await page.waitForFunction(() => document.getElementById('noticeText').textContent === '本期没有页面', null, { timeout: 5000 });
  fs.writeFileSync(path.join(served.dir, 'stream'),
    '<XML><configs><config RW="1" AllowSeeNumbers="-3"/></configs><pages><page src="p001.jpg"/><page src="p002.jpg"/></pages></XML>');
  await page.evaluate(() => window.__host.callMovie('F_OpenMag', [window.__host.options.base + 'stream']));
  await page.waitForSelector('#buy:not([hidden])', { timeout: 5000 });
  assert.equal((await state(page)).allowed, 0);
});

test('without a host the reader says it cannot open the issue', async () => {
  const served = await issue({ count: 2 });
  const page = await (await context()).newPage();
  await page.addInitScript(() => Object.defineProperty(window, 'external', { value: undefined, configurable: true }));
  await page.goto(served.baseUrl + 'read.swf', { timeout: 15000 });
  await page.waitForSelector('#noticeActions:not([hidden])', { timeout: 5000 });
  assert.equal(await page.textContent('#noticeText'), '无法打开本期内容');
  assert.deepEqual(served.requests.filter((r) => !/read\.swf$|favicon/.test(r)), []);
});

test('a page on its way shows its number; leaving it cancels its request', async () => {
  const made = makeIssue({ pictures, count: 40 });
  let closed = false, asked = false;
  const pending = [];
  const served = await serveIssue(made, {
    // The first page's picture never comes.
    '/mag/55435/p001.jpg': (req, res) => { asked = true; pending.push(res); res.on('close', () => { closed = true; }); },
  });
  cleanups.push(async () => {
    for (const res of pending) res.destroy();
    await served.close();
    fs.rmSync(made.root, { recursive: true, force: true });
  });
  const page = await openReader(await context(), served, { wait: false });
  await page.waitForSelector('.slot[data-page="1"] .ph.loading', { timeout: 10000 });
  assert.equal(await page.textContent('.slot[data-page="1"] .num'), '1');
  // The spinner comes after a short pause (quick pages never flash it).
  await page.waitForSelector('.ph.loading.slow', { timeout: 5000 });
  await screenshot(page, 'reader-loading');
  assert.ok(asked);
  assert.equal((await state(page)).settled, false);
  await page.keyboard.press('End');
  await waitShown(page, [40]);
  await page.waitForFunction(() => window.MuravelReader.state().settled, null, { timeout: 10000 });
  // The browser drops the connection of a cancelled picture.
  for (let t = 0; t < 100 && !closed; t++) await new Promise((r) => setTimeout(r, 50));
  assert.ok(closed, 'the request of the page left behind was cancelled');
});
