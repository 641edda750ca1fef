// The bookshelf's network library against the stand-in store: the four lists while logged out
// and logged in, deletion, failures and unusable replies, hostile list fields, and the
// book-information layer of both page families.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { calls, callsOf, clearCalls, openSuite, startStore } from './support.mjs';

let suite;
let store;
before(async () => {
  store = await startStore();
  suite = await openSuite();
});
after(async () => {
  await suite?.close();
  await store?.close();
});

const kDemoUid = '1';  // the stand-in store's first demo account ("demo")

async function shelf({ file = 'Bookshelf2.html', uid = null, loginAs = null, storeUrl = store.url } = {}) {
  const page = await suite.open(file, {
    load: true, loginAs, store: { api: storeUrl, web: storeUrl, account: storeUrl },
    shelf: { 'mag|new_read': '', 'book|new_read': '' },
  });
  page.storeRequests = [];
  page.on('request', (r) => { if (r.url().startsWith(storeUrl)) page.storeRequests.push(r.url().slice(storeUrl.length)); });
  if (uid) await page.evaluate((u) => InitUID(u), uid);
  return page;
}

const titles = (page) => page.$$eval('#shelf_items .item-title', (els) => els.map((e) => e.textContent));

async function openList(page, list, count) {
  await page.click(`.net-item[data-list="${list}"]`);
  await page.waitForFunction((n) => document.querySelectorAll('#shelf_items li').length === n
    && document.querySelector('#shelf_loading').hidden, count, { timeout: 15000 });
}


// The layer's frame once it has begun loading the store's page (the iframe element comes first,
// its navigation a moment later).
async function storeFrame(page) {
  const deadline = Date.now() + 15000;
  for (;;) {
    const frame = page.frames().find((f) => f.url().startsWith(store.url));
    if (frame || Date.now() > deadline) {
      assert.ok(frame, 'the layer loads the store page');
      return frame;
    }
    await page.waitForTimeout(50);
  }
}

describe('network library', () => {
  test('logged out: the panel stays, and a list opens the login prompt and fetches nothing', async () => {
    const page = await shelf();
    assert.ok(await page.isVisible('#net_list'));
    assert.ok(await page.isVisible('#net_hint'));
    await clearCalls(page);
    for (const list of ['getUserBuy', 'getUserFav', 'getUserRead', 'getUserFollow']) {
      await page.click(`.net-item[data-list="${list}"]`);
    }
    assert.deepEqual(await calls(page), Array(4).fill(['C_ShowLogin', '']));
    assert.deepEqual(page.storeRequests, []);
    // The shelf says how to get in, and its button asks for the login again.
    assert.equal(await page.textContent('#shelf_name'), '我的关注');
    assert.equal(await page.textContent('#empty_title'), '登录后查看网络书库');
    await page.setViewportSize({ width: 1000, height: 700 });
    await page.waitForFunction(() => g_pageSize === 8, null, { timeout: 15000 });
    assert.equal(await page.textContent('#empty_title'), '登录后查看网络书库');
    await clearCalls(page);
    await page.click('#empty_login');
    assert.deepEqual(await calls(page), [['C_ShowLogin', '']]);
    assert.deepEqual(page.storeRequests, []);
  });

  test('logging in from the prompt shows the list asked for', async () => {
    const page = await shelf({ loginAs: kDemoUid });
    await openList(page, 'getUserFav', 1);
    assert.deepEqual(await callsOf(page, 'C_ShowLogin'), [['C_ShowLogin', '']]);
    assert.deepEqual(await titles(page), ['城市风尚 2026年第9期']);
    assert.equal(await page.isVisible('#net_hint'), false);
  });

  test('logged in: each list is fetched from its address and shown', async () => {
    const page = await shelf({ uid: kDemoUid });
    const cases = [
      ['getUserBuy', '/ebook/system/index.php/index/getUserBuy/?class=mag&uid=1', ['城市风尚 2026年第10期']],
      ['getUserFav', '/ebook/magazine/index.php/index/getUserFav/?class=mag&uid=1', ['城市风尚 2026年第9期']],
      ['getUserRead', '/ebook/magazine/index.php/index/getUserRead/?class=mag&uid=1', ['城市风尚 2026年第8期']],
      ['getUserFollow', '/ebook/system/index.php/index/getUserFollow/?class=mag&uid=1', ['数码前沿 2026年第8期']],
    ];
    for (const [list, address, expected] of cases) {
      page.storeRequests.length = 0;
      await openList(page, list, expected.length);
      assert.deepEqual(page.storeRequests.filter((r) => !r.startsWith('/ebooks/covers/')), [address]);
      assert.deepEqual(await titles(page), expected, list);
      assert.equal(await page.textContent('#shelf_name'), await page.textContent(`.net-item[data-list="${list}"]`));
    }
    // The book tab asks for the same list of books.
    page.storeRequests.length = 0;
    await page.click('#tab_book');
    await page.waitForFunction(() => document.querySelector('#shelf_loading').hidden, null, { timeout: 15000 });
    assert.equal(page.storeRequests.filter((r) => !r.startsWith('/ebooks/covers/'))[0],
      '/ebook/system/index.php/index/getUserFollow/?class=book&uid=1');
  });

  test('the bought list has no delete button; the others delete when the store answers "1"', async () => {
    const page = await shelf({ uid: kDemoUid });
    await openList(page, 'getUserBuy', 1);
    assert.equal(await page.$$eval('#shelf_items .del-btn', (l) => l.length), 0);
    await openList(page, 'getUserRead', 1);
    // A network item is not on the disk: no folder strip and no download state, only its information.
    assert.equal(await page.$$eval('#shelf_items .dl-overlay', (l) => l.length), 0);
    assert.deepEqual(await page.$$eval('#shelf_items .folder-strip', (l) => l.map((e) => e.textContent)), ['查看书刊信息']);
    page.storeRequests.length = 0;
    await page.hover('#shelf_items .cover');
    await page.click('#shelf_items .del-btn');
    await page.waitForFunction(() => document.querySelectorAll('#shelf_items li').length === 0, null, { timeout: 15000 });
    assert.deepEqual(page.storeRequests.filter((r) => !r.startsWith('/ebooks/covers/')), ['/ebook/magazine/index.php/index/getUserRead/?act=del&class=mag&pid=3001&uid=1']);
    assert.ok(await page.isVisible('#shelf_empty'));
    // The store has forgotten it.
    await openList(page, 'getUserRead', 0);
  });

  test('a deletion the store refuses leaves the item', async () => {
    const page = await shelf({ uid: kDemoUid });
    await openList(page, 'getUserFav', 1);
    await page.route(/act=del/, (route) => route.fulfill({ status: 200, body: '0', headers: { 'Access-Control-Allow-Origin': '*' } }));
    await page.hover('#shelf_items .cover');
    await page.click('#shelf_items .del-btn');
    await page.waitForFunction(() => performance.getEntriesByType('resource').some((e) => e.name.includes('act=del')),
      null, { timeout: 15000 });
    await page.waitForTimeout(400);  // longer than the relayout after a deletion would take
    assert.deepEqual(await titles(page), ['城市风尚 2026年第9期']);
  });

  test('a failed request clears the shelf and shows the network note; an unusable reply clears it', async () => {
    const page = await shelf({ uid: kDemoUid, storeUrl: 'http://127.0.0.1:9' });
    await page.click('.net-item[data-list="getUserFav"]');
    await page.waitForSelector('#shelf_failed:not([hidden])', { timeout: 15000 });
    assert.equal(await page.$$eval('#shelf_items li', (l) => l.length), 0);

    const good = await shelf({ uid: kDemoUid });
    let dialogs = 0;
    good.on('dialog', (d) => { dialogs++; d.dismiss(); });
    for (const body of ['alert("evaluated")', '', '{"pic":"x"}', '[1, null, "a"]', '[{"title":"没有图片"}]']) {
      await good.unroute(/getUserRead/).catch(() => {});
      await good.route(/getUserRead/, (route) => route.fulfill({ status: 200, body, headers: { 'Access-Control-Allow-Origin': '*' } }));
      await good.click('.net-item[data-list="getUserRead"]');
      await good.waitForFunction(() => document.querySelector('#shelf_loading').hidden, null, { timeout: 15000 });
      assert.equal(await good.$$eval('#shelf_items li', (l) => l.length), 0, body);
      assert.ok(await good.isVisible('#shelf_empty'), body);
    }
    assert.equal(dialogs, 0);
    assert.deepEqual(good.errors, []);
  });

  test('list fields from the store are shown as text', async () => {
    const page = await shelf({ uid: kDemoUid });
    const hostile = '<img src=x onerror="window.__pwned=1">';
    await page.route(/getUserFav/, (route) => route.fulfill({
      status: 200, headers: { 'Access-Control-Allow-Origin': '*' },
      body: JSON.stringify([{ pic: 'cover.svg?t=x&h=10', pid: '1', title: hostile, id: '7' },
        { pic: 'javascript:window.__pwned=2', pid: '2', title: '逗号,分号;标题', id: '8' }]),
    }));
    await openList(page, 'getUserFav', 2);
    assert.deepEqual(await titles(page), [hostile, '逗号,分号;标题']);
    assert.equal(await page.$$eval('#shelf_items .item-title img', (l) => l.length), 0);
    assert.equal(await page.evaluate(() => window.__pwned), undefined);
  });

  test('logging off while a list is shown clears it', async () => {
    const page = await shelf({ uid: kDemoUid });
    await openList(page, 'getUserFav', 1);
    await page.evaluate(() => InitUID('-1'));
    assert.equal(await page.$$eval('#shelf_items li', (l) => l.length), 0);
    assert.equal(await page.textContent('#empty_title'), '登录后查看网络书库');
  });
});

describe('book-information layer', () => {
  for (const [file, path] of [['Bookshelf.html', '/ebooks/'], ['Bookshelf2.html', '/ebook/']]) {
    test(`${file}: an item of a list opens the store's page at ${path} in a 575 × 400 layer`, async () => {
      const page = await shelf({ file, uid: kDemoUid });
      await openList(page, 'getUserFav', 1);
      await clearCalls(page);
      await page.click('#shelf_items .cover');
      const frame = await page.waitForSelector('.dg-layer iframe', { timeout: 15000 });
      assert.equal(await frame.getAttribute('src'),
        `${store.url}${path}magazine/index.php/index/magOneInfo/?id=3002&act=getUserFav`);
      const box = await page.$eval('.dg-box', (b) => [b.offsetWidth, b.offsetHeight, getComputedStyle(b).backgroundColor]);
      assert.deepEqual(box, [575, 400, 'rgb(250, 250, 250)']);
      assert.deepEqual(await calls(page), []);
      // The program closes it after "go to shelf" (js_dgclose); Escape and the button close it too.
      await page.evaluate(() => js_dgclose());
      assert.equal(await page.$('.dg-layer'), null);
      await page.click('#shelf_items .cover');
      await page.keyboard.press('Escape');
      assert.equal(await page.$('.dg-layer'), null);
      await page.click('#shelf_items .cover');
      await page.click('.dg-close');
      assert.equal(await page.$('.dg-layer'), null);
    });
  }

  test('the book tab asks for bookInfo of the book section', async () => {
    const page = await shelf({ uid: kDemoUid });
    await page.click('#tab_book');
    await openList(page, 'getUserFav', 1);
    await page.hover('#shelf_items .cover');
    await page.click('#shelf_items .info-strip');
    const frame = await page.waitForSelector('.dg-layer iframe', { timeout: 15000 });
    assert.equal(await frame.getAttribute('src'),
      `${store.url}/ebook/nivora/index.php/index/bookInfo/?id=3014&act=getUserFav`);
  });

  test('the store\'s information page in the layer reads and downloads through the shelf', async () => {
    const page = await shelf({ uid: kDemoUid });
    await openList(page, 'getUserFav', 1);
    await page.click('#shelf_items .cover');
    await page.waitForSelector('.dg-layer iframe', { timeout: 15000 });
    const frame = await storeFrame(page);
    await frame.waitForSelector('#read', { timeout: 15000 });
    await clearCalls(page);
    await frame.click('#read');
    await frame.click('#download');
    await page.waitForFunction(() => window.__calls.length >= 2, null, { timeout: 15000 });
    assert.deepEqual(await calls(page), [['C_ReadFile', 'mag', '55002', ''], ['C_DownLoadFile', 'mag', '55002', '']]);
  });

  test('the store page in the layer can never send the shelf page away, not even after a click', async () => {
    const page = await shelf({ uid: kDemoUid });
    const shelfUrl = page.url();
    await openList(page, 'getUserFav', 1);
    await page.click('#shelf_items .cover');
    const element = await page.waitForSelector('.dg-layer iframe', { timeout: 15000 });
    const sandbox = (await element.getAttribute('sandbox')) || '';
    assert.ok(sandbox.includes('allow-scripts'), sandbox);
    assert.ok(!sandbox.includes('allow-top-navigation'), sandbox);
    const frame = await storeFrame(page);
    await frame.waitForLoadState('load', { timeout: 15000 });
    // A link to the store's front page aimed at the top window, clicked by the user, and a
    // script that sends the top window away after the click.
    await frame.evaluate((target) => {
      const a = document.createElement('a');
      a.id = 'away'; a.href = target; a.target = '_top'; a.textContent = 'away';
      a.style.cssText = 'position:fixed;left:0;top:0;z-index:9;background:#fff';
      document.body.appendChild(a);
      const b = document.createElement('button');
      b.id = 'away2'; b.textContent = 'away2';
      b.style.cssText = 'position:fixed;left:0;top:40px;z-index:9';
      b.addEventListener('click', () => { try { top.location.href = target; } catch (e) {} });
      document.body.appendChild(b);
    }, `${store.url}/ebooks/magazine/`);
    await frame.click('#away');
    await frame.click('#away2');
    await page.waitForTimeout(1000);
    assert.equal(page.url(), shelfUrl);
    assert.ok(await page.$('.dg-layer'));
  });

  test('the store page in the layer may ask for three shelf actions and nothing else', async () => {
    const page = await shelf({ uid: kDemoUid });
    await openList(page, 'getUserFav', 1);
    await page.click('#shelf_items .cover');
    await page.waitForSelector('.dg-layer iframe', { timeout: 15000 });
    const frame = await storeFrame(page);
    await frame.waitForLoadState('load', { timeout: 15000 });
    await clearCalls(page);
    await frame.evaluate(() => {
      for (const m of [{ call: 'C_DeleteFile', args: ['mag', 'new_read', '55001'] },
        { call: 'C_DownLoadFile', args: ['mag', '55002', ''] },
        { call: 'C_GoShelf', args: ['mag', 42] }]) parent.postMessage(m, '*');
    });
    await page.waitForFunction(() => window.__calls.length >= 2, null, { timeout: 15000 });
    assert.deepEqual(await calls(page), [['C_DownLoadFile', 'mag', '55002', ''], ['C_GoShelf', 'mag', '']]);
    // A message from the page itself (not the layer's frame) is not relayed.
    await page.evaluate(() => window.postMessage({ call: 'C_ReadFile', args: ['mag', '1', ''] }, '*'));
    await frame.evaluate(() => parent.postMessage({ call: 'close' }, '*'));
    await page.waitForFunction(() => !document.querySelector('.dg-layer'), null, { timeout: 15000 });
    assert.deepEqual((await calls(page)).length, 2);
  });
});
