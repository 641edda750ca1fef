// Reading in the stand-in store's pages: the online reading page for books and magazines,
// owned and not (a preview of 16 pages), its buttons and buying; the book-information page in
// its layer; an issue's own view pages with close, shelf, login and the way to buy.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { launchBrowser, screenshot, serveFolder, sourceDir } from '../support/browser.mjs';
import { startStore, fakeExternal, calls, loginRecord, encodeName } from './store.mjs';

let store, browser;
before(async () => { store = await startStore(); browser = await launchBrowser(); });
after(async () => { await browser?.close(); await store?.stop(); });

const kWait = { timeout: 60000 };

async function newPage(options = {}) {
  const page = await browser.newPage({ viewport: { width: 1127, height: 735 } });
  page.setDefaultTimeout(20000);
  page.errors = [];
  page.on('pageerror', (e) => page.errors.push(e.message));
  await page.addInitScript(fakeExternal(options));
  return page;
}

// The online reading address as the program forms it.
function onlinePath(type, pid, user = '', pass = '', enter = 0) {
  const section = type === 'book' ? 'book' : 'magazine';
  return `/${section}/online_client.php?vs=1&method=clientread&user=${user}&pass=${pass}` +
    `&enpid=${pid}&pid=${Buffer.from(pid).toString('base64')}&enter=${enter}&source=`;
}

async function openOnline(page, ...args) {
  await page.goto(store.url + onlinePath(...args), kWait);
  await page.waitForSelector('#strip button', kWait);
  return page.locator('#strip button').count();
}

test('online reading shows the whole issue to its owner and 16 pages to anyone else', async () => {
  const demo = await loginRecord(store.url, 'demo', 'demo123');
  const user = encodeName('demo');
  const cases = [ // type, pid, who, pages shown, badge
    ['book', '56001', 'owner', 20, '共 20 页'],   // 12.00, bought by demo
    ['book', '56001', 'nobody', 16, '试读 16/20 页'],
    ['mag', '55003', 'owner', 24, '共 24 页'],    // 6.00, bought by demo
    ['mag', '55002', 'owner', 16, '试读 16/24 页'], // 6.00, not bought
    ['mag', '55002', 'nobody', 16, '试读 16/24 页'],
    ['mag', '55001', 'nobody', 24, '免费 · 共 24 页'], // free
  ];
  const page = await newPage();
  try {
    for (const [type, pid, who, shown, badge] of cases) {
      const name = `${type} ${pid} ${who}`;
      const count = who === 'owner' ? await openOnline(page, type, pid, user, demo.password)
        : await openOnline(page, type, pid);
      assert.equal(count, shown, name);
      assert.equal(await page.locator('#badge').textContent(), badge, name);
      assert.equal(await page.locator('#buy').count(), shown < (type === 'book' ? 20 : 24) ? 1 : 0, name);
      assert.equal(await page.locator('#login').count(), who === 'owner' ? 0 : 1, name);
      if (type === 'mag' && pid === '55002' && who === 'nobody') {
        await page.waitForFunction(() => [...document.querySelectorAll('#stage img.pg')]
          .every((i) => i.complete && i.naturalWidth > 0), null, kWait);
        await screenshot(page, 'storepages-online-reading');
        // The last spread of a preview says so and offers the purchase.
        await page.locator('#strip button').last().click();
        await page.locator('.stage .next').click();
        assert.match(await page.locator('#preview-end').textContent(), /试读结束.*全部 24 页/);
      }
    }
    assert.deepEqual(page.errors, []);
  } finally { await page.close(); }
});

test('page pictures past the preview are for the owner only', async () => {
  const demo = await loginRecord(store.url, 'demo', 'demo123');
  const owner = `?user=${encodeName('demo')}&pass=${demo.password}`;
  const cases = [ // path, expected status
    ['/ebooks/pages/mag/55002/p016.jpg', 200],
    ['/ebooks/pages/mag/55002/p017.jpg', 403],
    [`/ebooks/pages/mag/55002/p017.jpg${owner}`, 403], // demo has not bought 55002
    [`/ebooks/pages/mag/55003/p024.jpg${owner}`, 200],
    [`/ebooks/pages/mag/55003/p024.jpg?user=${encodeName('demo')}&pass=demo-token`, 403],
    ['/ebooks/pages/mag/55001/p024.jpg', 200], // free
    ['/ebooks/pages/mag/55001/p025.jpg', 404],
  ];
  for (const [p, code] of cases) assert.equal((await fetch(store.url + p)).status, code, p);
});

test('the online reading buttons call the read view\'s methods, and buying opens the whole issue', async () => {
  const page = await newPage();
  try {
    await openOnline(page, 'mag', '55016');  // 极客周刊, 3.50
    await calls(page, { clear: true });
    for (const id of ['#close', '#go-shelf', '#login', '#buy']) await page.locator(id).click();
    assert.deepEqual(await calls(page, { clear: true }),
      [['C_Close'], ['C_GoShelf', 'mag', '2'], ['ShowLoginDlg'], ['ShowLoginDlg']]);
    // Logged in (as the program reopens the page after its login dialog), the purchase is paid
    // from the balance and the page comes back whole.
    const demo = await loginRecord(store.url, 'demo', 'demo123');
    await openOnline(page, 'mag', '55016', encodeName('demo'), demo.password);
    await page.locator('#buy').click();
    await page.waitForFunction(() => document.querySelectorAll('#strip button').length === 24, null, kWait);
    assert.equal(await page.locator('#badge').textContent(), '共 24 页');
    assert.equal(await page.locator('#buy').count(), 0);
    // Too little money: the store's answer is shown, nothing opens.
    const record = await loginRecord(store.url, 'reader', 'reader123');
    await openOnline(page, 'mag', '55016', encodeName('reader'), record.password);
    await page.locator('#buy').click();
    await page.waitForSelector('.toast', kWait);
    assert.equal(await page.locator('.toast span').textContent(), '余额不足');
    assert.equal(await page.locator('#strip button').count(), 16);
    // An address without a known issue explains itself.
    await page.goto(store.url + onlinePath('book', '1'), kWait);
    assert.match(await page.locator('.rmsg').textContent(), /找不到/);
    assert.deepEqual(page.errors, []);
  } finally { await page.close(); }
});

// A bookshelf-like page that opens the store's book-information layer with its dgView.js.
function shelfHost(url, ids) {
  const covers = ids.map((pid) => `<img src="${url}/ebooks/covers/book/${pid}.jpg" ` +
    'style="width:156px;height:208px;margin:14px;border-radius:4px;box-shadow:0 4px 14px #0002">').join('');
  return `<!doctype html><meta charset="utf-8"><body style="margin:0;background:#f1efeb;` +
    `font:14px 'Noto Sans CJK SC',sans-serif"><div style="height:56px;background:#fff;border-bottom:1px solid #ddd;` +
    `padding:16px 20px;box-sizing:border-box">我的书架</div><div style="padding:10px 170px">${covers}</div>` +
    `<script src="${url}/ebook/_jslib/common/dgView.js"></script>`;
}

test('the book-information page shows an issue in the shelf\'s layer and reaches the program through it', async () => {
  const page = await newPage();
  const host = await serveFolder(os.tmpdir(), {
    '/shelf.html': (req, res) => {
      res.writeHead(200, { 'Content-Type': 'text/html; charset=utf-8' });
      res.end(shelfHost(store.url, ['56001', '56002', '56003', '56004', '56005', '56006', '56007', '56008']));
    },
  });
  try {
    await page.goto(`${host.url}/shelf.html`, kWait);
    await page.waitForFunction(() => window.dgView, null, kWait);
    await page.evaluate((u) => window.dgView.open(u + '/ebooks/nivora/index.php/index/bookInfo/?id=3013&act=getUserFav'), store.url);
    const frame = page.frameLocator('iframe');
    await frame.locator('#read').waitFor(kWait);
    assert.equal(await frame.locator('h1').textContent(), '江南旧事');
    assert.equal(await frame.locator('.from').textContent(), '来自「我的收藏」');
    const info = page.frames().find((f) => f.url().includes('/bookInfo/'));
    await info.waitForFunction(() => [...document.images].every((i) => i.complete && i.naturalWidth > 0), null, kWait);
    await page.waitForFunction(() => [...document.images].every((i) => i.complete && i.naturalWidth > 0), null, kWait);
    await screenshot(page, 'storepages-book-info');
    const box = await page.locator('iframe').boundingBox();
    assert.deepEqual([Math.round(box.width), Math.round(box.height)], [575, 400]);
    await calls(page, { clear: true });
    await frame.locator('#read').click();
    await frame.locator('#download').click();
    await page.waitForFunction(() => window.__calls.length === 2, null, kWait);
    assert.deepEqual(await calls(page), [['C_ReadFile', 'book', '56001', ''], ['C_DownLoadFile', 'book', '56001', '']]);
    // Shown on its own (a page view with the bridge), it calls the program directly.
    await page.goto(store.url + '/ebook/magazine/index.php/index/magOneInfo/?id=3001&act=getUserRead', kWait);
    await page.locator('#read').click();
    assert.deepEqual(await calls(page), [['C_ReadFile', 'mag', '55001', '']]);
    assert.equal(await page.locator('.from').textContent(), '来自「我的阅读」');
    await page.goto(store.url + '/ebooks/nivora/index.php/index/bookInfo/?id=9999&act=', kWait);
    assert.match(await page.locator('h1').textContent(), /找不到/);
    assert.deepEqual(page.errors, []);
  } finally { await page.close(); await host.close(); }
});

test('an issue\'s view pages have close, shelf and login, and a paid preview leads to buying it', async () => {
  // The content folder the store packs into the issue file, made by the store's own factory.
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'storepages-view-'));
  const python = fs.existsSync('/usr/bin/python3') ? '/usr/bin/python3' : 'python3';
  const made = execFileSync(python, ['-c', `
import sys; sys.path.insert(0, ${JSON.stringify(path.join(sourceDir, 'tools/demo-store'))})
from demostore import catalogue, issues
f = issues.IssueFactory(sys.argv[1], pack='/nonexistent')
f.store_base = sys.argv[2]
print(f.ensure_content(catalogue.find_issue('mag', '55002')))`, folder, store.url],
  { encoding: 'utf8', timeout: 120000 }).trim();
  const server = await serveFolder(made);
  const page = await newPage();
  try {
    await page.goto(`${server.url}/view1.html`, kWait);
    assert.equal(await page.locator('.page img').count(), 16);
    await page.waitForFunction(() => [...document.images].slice(0, 2).every((i) => i.complete && i.naturalWidth > 0), null, kWait);
    await screenshot(page, 'storepages-issue-preview');
    await calls(page, { clear: true });
    for (const id of ['#close', '#shelf', '#login']) await page.locator(id).click();
    assert.deepEqual(await calls(page, { clear: true }), [['C_Close'], ['C_GoShelf', 'mag', '1'], ['ShowLoginDlg']]);
    await page.goto(`${server.url}/view2.html`, kWait);
    assert.equal(await page.locator('.page img').count(), 24);
    assert.equal(await page.locator('#buy').count(), 0);
    // The preview's way to buy: the store's purchase page, reached without a referrer.
    await page.goto(`${server.url}/view1.html`, kWait);
    const referrers = [];
    page.on('request', (r) => { if (r.url().includes('buy_client')) referrers.push(r.headers().referer || ''); });
    await Promise.all([page.waitForURL(/buy_client\.php/, kWait), page.locator('#buy').click()]);
    assert.deepEqual(referrers, ['']);
    await page.waitForFunction(() => [...document.images].every((i) => i.complete && i.naturalWidth > 0), null, kWait);
    await screenshot(page, 'storepages-buy');
    await page.fill('input[name=name]', 'demo');
    await page.fill('input[name=pwd]', 'demo123');
    await page.locator('button[type=submit]').click();
    await page.waitForSelector('#notice.ok', kWait);
    assert.match(await page.locator('#notice').textContent(), /购买成功.*全部 24 页/);
    await calls(page, { clear: true });
    await page.locator('button', { hasText: '关闭' }).click();
    assert.deepEqual(await calls(page), [['C_Close']]);
    // Bought now: the owner's check says so.
    const demo = await loginRecord(store.url, 'demo', 'demo123');
    const owned = await fetch(`${store.url}/ebooks/api/?vs=1&act=owned&uid=${demo.id}&pwd=${demo.password}&type=mag&pid=55002&source=`);
    assert.equal(await owned.text(), '1');
    assert.deepEqual(page.errors, []);
  } finally {
    await page.close();
    await server.close();
    fs.rmSync(folder, { recursive: true, force: true });
  }
});
