// Screenshots of every own page as a user sees it, at the main window's size (1127 × 735), a
// small and a large window, for both families of the bookshelf, and the two dialogs at their own
// sizes: build/debug/test-output/ownpages-*.png.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import { screenshot } from '../support/browser.mjs';
import { openSuite, shelfText, startStore } from './support.mjs';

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

const kSizes = { main: { width: 1127, height: 735 }, small: { width: 820, height: 560 }, large: { width: 1680, height: 1050 } };
const kFamilies = { enter: 'Bookshelf.html', user: 'Bookshelf2.html' };

const kShelf = shelfText([
  ['城市风尚 2026年第8期', '1', '37'], ['美食天地 2026年第9期', '0', '62'], ['数码前沿 2026年第10期', '3', '0'],
  ['财经周刊 2026年第8期', '2', '0'], ['城市风尚 2026年第9期', '2', '0'], ['美食天地 2026年第10期', '2', '0'],
  ['数码前沿 2026年第11期', '2', '0'], ['财经周刊 2026年第9期', '2', '0'], ['城市风尚 2026年第10期', '2', '0'],
  ['美食天地 2026年第11期', '2', '0'], ['一本标题很长很长的杂志合订本 2026年第12期', '2', '0'],
  ['数码前沿 2026年第12期', '2', '0'], ['财经周刊 2026年第10期', '2', '0'], ['城市风尚 2026年第11期', '2', '0'],
  ['美食天地 2026年第12期', '2', '0'], ['数码前沿 2026年第13期', '2', '0'], ['财经周刊 2026年第11期', '2', '0'],
  ['城市风尚 2026年第12期', '2', '0'], ['美食天地 2026年第13期', '2', '0'], ['数码前沿 2026年第14期', '2', '0'],
  ['财经周刊 2026年第12期', '2', '0'], ['城市风尚 2026年第13期', '2', '0'],
]);
const kCategories = { mag: [['id_1', '时尚生活'], ['id_2', '科技数码'], ['id_3', '财经商业']], book: [['id_5', '文学小说']] };
const storeBases = () => ({ api: store.url, web: store.url, account: store.url });

// Waits until every picture of the page has loaded (or failed) and transitions are over.
async function settled(page) {
  await page.waitForFunction(() => [...document.images].every((i) => i.complete), null, { timeout: 15000 });
  await page.evaluate(() => document.fonts.ready);
  await page.waitForFunction(() => document.getAnimations().every((a) => a.playState !== 'running'
    || a.effect?.getComputedTiming().iterations === Infinity), null, { timeout: 15000 });
}

async function shot(page, name) {
  await settled(page);
  const file = await screenshot(page, `ownpages-${name}`);
  assert.ok(fs.statSync(file).size > 2000, file);
}

test('bookshelf: a download that failed says why', async () => {
  for (const [family, file] of Object.entries(kFamilies)) {
    const page = await suite.open(file, { load: true, categories: kCategories, shelf: { 'mag|new_read': kShelf }, store: storeBases() }, kSizes.main);
    await page.evaluate(() => js_StopDownload('mag', '55002', '服务器证书未通过验证'));
    await shot(page, `shelf-${family}-failed`);
  }
});

test('bookshelf: both families at three window sizes', async () => {
  for (const [family, file] of Object.entries(kFamilies)) {
    for (const [size, viewport] of Object.entries(kSizes)) {
      const page = await suite.open(file, { load: true, categories: kCategories, shelf: { 'mag|new_read': kShelf }, store: storeBases() }, viewport);
      await page.evaluate(() => InitUID('1'));
      await shot(page, `shelf-${family}-${size}`);
    }
  }
});

test('bookshelf: downloads held by a retry, a full disk and an unsaved record', async () => {
  for (const [family, file] of Object.entries(kFamilies)) {
    const page = await suite.open(file, { load: true, categories: kCategories, shelf: { 'mag|new_read': kShelf }, store: storeBases() }, kSizes.main);
    await page.evaluate(() => {
      js_DownloadNote('mag', '55001', '1', '等待重试 14:03:09', '连不上书店的服务器，14:03:09 第 2 次重试（最多 6 次）。');
      js_DownloadNote('mag', '55002', '0', '磁盘空间不足', '下载文件夹“/home/user/Muravel”所在的磁盘已满，下载已停止。');
      js_DownloadNote('mag', '55003', '0', '书架未能保存', '书刊已下载完，但书架记录无法保存。');
    });
    await shot(page, `shelf-${family}-held`);
  }
});

test('bookshelf: hover, empty, logged out, network list, failure and the information layer', async () => {
  for (const [family, file] of Object.entries(kFamilies)) {
    const page = await suite.open(file, { load: true, categories: kCategories, shelf: { 'mag|new_read': kShelf, 'mag|id_3': '' }, store: storeBases() }, kSizes.main);
    await page.hover('#shelf_items li:nth-child(4) .cover');
    await page.waitForFunction(() => getComputedStyle(document.querySelector('#shelf_items li:nth-child(4) .folder-strip')).opacity === '1', null, { timeout: 15000 });
    await shot(page, `shelf-${family}-hover`);
    await page.mouse.move(5, 700);
    await page.click('#id_3');
    await shot(page, `shelf-${family}-empty`);
    await page.click('.net-item[data-list="getUserFav"]');
    await shot(page, `shelf-${family}-loggedout`);
  }
  const page = await suite.open('Bookshelf2.html', { load: true, categories: kCategories, shelf: { 'mag|new_read': kShelf }, store: storeBases() }, kSizes.main);
  await page.evaluate(() => InitUID('1'));
  await page.click('.net-item[data-list="getUserRead"]');
  await page.waitForFunction(() => document.querySelector('#shelf_loading').hidden, null, { timeout: 15000 });
  await shot(page, 'shelf-netlist');
  await page.click('#shelf_items .cover');
  await page.waitForSelector('.dg-layer iframe', { timeout: 15000 });
  await page.frames()[1].waitForLoadState('load', { timeout: 15000 });
  await shot(page, 'shelf-bookinfo');
  await page.keyboard.press('Escape');
  await page.evaluate(() => ShowProgress('55001', 'mag', '100'));
  const failing = await suite.open('Bookshelf2.html', { load: true, categories: kCategories, shelf: { 'mag|new_read': '' },
    store: { api: 'http://127.0.0.1:9' } }, kSizes.main);
  await failing.evaluate(() => InitUID('1'));
  await failing.click('.net-item[data-list="getUserBuy"]');
  await failing.waitForSelector('#shelf_failed:not([hidden])', { timeout: 15000 });
  await shot(failing, 'shelf-netfailed');
  // Keyboard focus on a cover shows the ring, its delete button and its folder strip.
  const keys = await suite.open('Bookshelf2.html', { load: true, categories: kCategories, shelf: { 'mag|new_read': kShelf } }, kSizes.main);
  await keys.focus('#shelf_items li:nth-child(5) .cover');
  await keys.keyboard.press('Tab');
  await keys.keyboard.press('Shift+Tab');
  await shot(keys, 'shelf-keyboard');
});

test('error page at three window sizes and in the two dialogs', async () => {
  const sizes = { ...kSizes, login: { width: 492, height: 433 }, setting: { width: 492, height: 348 } };
  for (const [size, viewport] of Object.entries(sizes)) {
    const page = await suite.open('Error.html', {}, viewport);
    await shot(page, `error-${size}`);
  }
});

test('the shelf while its lists load, at three window sizes', async () => {
  for (const [size, viewport] of Object.entries(kSizes)) {
    const page = await suite.open('ShelfLoading.html', {}, viewport);
    assert.equal((await page.textContent('[role=status]')).trim(), '正在载入');
    await shot(page, `shelf-loading-${size}`);
  }
});

test('login page: both modes, registration and messages; settings page', async () => {
  const dialog = { width: 492, height: 433 };
  const plan = { store: storeBases(), readMode: true };
  let page = await suite.open('login.html', plan, dialog);
  await shot(page, 'login-user');
  await page.fill('#username', 'demo');
  await page.click('#login_button');
  await page.waitForFunction(() => document.querySelector('#tip').textContent !== '', null, { timeout: 15000 });
  await shot(page, 'login-message');
  page = await suite.open('login.html', { ...plan, enterMode: true, readMode: false }, dialog);
  await shot(page, 'login-enter');
  page = await suite.open('login.html', plan, dialog);
  await page.click('#reg_button');
  await page.fill('#username', '新读者');
  await page.fill('#pwd', 'secret1');
  await page.fill('#pwd2', 'secret2');
  await page.click('#reg_submit');
  await shot(page, 'login-register');
  for (const [size, viewport] of Object.entries(kSizes)) {
    page = await suite.open('login.html', plan, viewport);
    await shot(page, `login-${size}`);
  }
  page = await suite.open('Setting.html', { config: { folder: '/home/读者/下载/Muravel/', autostart: '1', taskbar: '0' } }, { width: 492, height: 348 });
  await shot(page, 'setting');
  await page.keyboard.press('Tab');
  await shot(page, 'setting-focus');
  for (const [size, viewport] of Object.entries(kSizes)) {
    page = await suite.open('Setting.html', { config: { folder: '/home/读者/下载/Muravel/', autostart: '1', taskbar: '0' } }, viewport);
    await shot(page, `setting-${size}`);
  }
});
