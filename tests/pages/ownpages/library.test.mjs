// The bookshelf as a library in Chromium with a recording fake window.external: the search
// (CJK, full-width letters and digits, several words, paging, no result, Escape, Ctrl+F, text
// still being composed), the sort orders (pinyin for titles) and the reading progress on the
// covers. The program turns the library on at every load; here the test does (InitShelfLibrary).
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { screenshot } from '../support/browser.mjs';
import { calls, callsOf, clearCalls, openSuite, shelfLibrary } from './support.mjs';

const kCategories = { mag: [['id_1', '时尚生活'], ['id_2', '科技数码']], book: [['id_5', '文学小说']] };

// The magazines on the shelf, newest first; a few have been read.
const kMags = shelfLibrary([
  { name: '极客周刊', date: '2026年第10期', read: 1, page: 12, pages: 24 },
  { name: '极客周刊', date: '2026年第9期', read: 0, page: 24, pages: 24 },
  { name: '星海观测', date: '2026年第10期' },
  { name: '数码前沿', date: '2026年第9期', read: 2, page: 5, pages: 24 },
  { name: '城市风尚', date: '2026年第8期', sort: '1' },
  { name: 'Apple Daily', date: '2026年第3期', sort: '1' },
  { name: 'ＰＣ世界', date: '2026年第１２期' },
  { name: '奔跑志', date: '2026年第11期', sort: '1', state: '1', percent: '40', page: 3, pages: 20 },
]);
const kBooks = shelfLibrary([
  { name: '江南旧事', date: '2026年版', sort: '5' },
  { name: '长河落日', date: '2026年版', sort: '5' },
], 56001);

let suite;
before(async () => { suite = await openSuite(); });
after(async () => { await suite.close(); });

// 960 × 735: a shelf of 4 columns and 2 lines, 8 covers a page.
const k4x2 = { width: 960, height: 735 };
const kMain = { width: 1127, height: 735 };

// The shelf on the category `item` of the magazines, the library on with `order`.
async function library({ order = 'added', item = 'id_2', mags = kMags, books = kBooks, viewport = k4x2, plan = {} } = {}) {
  const shelf = {
    'mag|new_read': mags.text((e) => e.read >= 0),
    'mag|id_1': mags.text((e) => e.sort === '1'),
    'mag|id_2': mags.text((e) => e.sort === '2'),
    'book|new_read': '',
    'book|id_5': books.text(),
  };
  const page = await suite.open('Bookshelf2.html', {
    load: true, categories: kCategories, shelf, index: { mag: mags.index, book: books.index }, ...plan,
  }, viewport);
  await page.evaluate((o) => InitShelfLibrary(o), order);
  if (item !== 'new_read') await page.click(`#${item}`);
  return page;
}

const shownTitles = (page) => page.$$eval('#shelf_items .item-title', (els) => els.map((e) => e.textContent));
const heading = async (page) => [await page.textContent('#shelf_name'), await page.textContent('#shelf_count')];

// Types into the search box as a user does (one input event for the whole text).
async function search(page, text) {
  await page.fill('#search_box', text);
}

describe('search', () => {
  test('finds issues of every category by title and date, as the user types them', async () => {
    const page = await library();
    const cases = [
      ['极客', ['极客周刊 2026年第10期', '极客周刊 2026年第9期']],
      ['周刊 10', ['极客周刊 2026年第10期']],                       // every word
      ['第１０期', ['极客周刊 2026年第10期', '星海观测 2026年第10期']], // full-width digits typed
      ['12期', ['ＰＣ世界 2026年第１２期']],                         // full-width digits stored
      ['pc', ['ＰＣ世界 2026年第１２期']],                           // full-width letters stored
      ['ａｐｐｌｅ', ['Apple Daily 2026年第3期']],                  // full-width letters typed
      ['APPLE daily', ['Apple Daily 2026年第3期']],                 // any case
      ['2026年第8期', ['城市风尚 2026年第8期']],                      // the date alone
      ['风尚　第8', ['城市风尚 2026年第8期']],                       // an ideographic blank
    ];
    for (const [text, expected] of cases) {
      await search(page, text);
      assert.deepEqual(await shownTitles(page), expected, text);
      assert.deepEqual(await heading(page), [`搜索“${text}”`, `找到 ${expected.length} 期`], text);
      assert.equal(await page.isVisible('#shelf_noresult'), false, text);
    }
    // The categories are no longer marked while the search is shown.
    assert.equal(await page.$$eval('#category_list .selected', (els) => els.length), 0);
    assert.deepEqual(page.errors, []);
  });

  test('an empty result says so and offers the store its search', async () => {
    const page = await library();
    await clearCalls(page);
    await search(page, '没有这本杂志');
    assert.deepEqual(await shownTitles(page), []);
    assert.ok(await page.isVisible('#shelf_noresult'));
    assert.equal(await page.isVisible('#shelf_empty'), false);
    assert.equal(await page.textContent('#noresult_title'), '书架上没有找到“没有这本杂志”');
    assert.equal(await page.textContent('#noresult_store'), '到杂志商店搜索');
    assert.equal(await page.textContent('#pager'), '');
    await page.click('#noresult_store');
    assert.deepEqual(await callsOf(page, 'C_SearchStore'), [['C_SearchStore', 'mag', '没有这本杂志']]);
    // Nothing of the search reached the program but the store's search.
    assert.deepEqual((await calls(page)).map((c) => c[0]), ['C_SearchStore']);
  });

  test('Escape and the clear button bring back the category, at the page it was at', async () => {
    const many = shelfLibrary(Array.from({ length: 20 }, (_, i) => ({ name: `杂志${i + 1}`, date: `2026年第${i + 1}期` })));
    const page = await library({ mags: many });
    await page.click('#pager .page-num:text-is("2")');
    await clearCalls(page);
    await search(page, '杂志1');
    assert.equal((await shownTitles(page)).length, 8);  // 杂志1 and 杂志10 to 杂志19: two pages
    assert.equal(await page.textContent('#pager .current'), '1');
    // The result pages like a category, without asking the program again.
    await page.click('#pager .page-num:text-is("2")');
    assert.deepEqual(await shownTitles(page), ['杂志17 2026年第17期', '杂志18 2026年第18期', '杂志19 2026年第19期']);
    assert.deepEqual(await calls(page), []);
    await page.keyboard.press('Escape');
    assert.equal(await page.inputValue('#search_box'), '');
    assert.deepEqual(await heading(page), ['科技数码', '共 20 期']);
    assert.equal(await page.textContent('#pager .current'), '2');
    assert.ok(await page.$eval('#id_2', (a) => a.classList.contains('selected')));
    // The clear button does the same.
    await search(page, '杂志');
    assert.ok(await page.isVisible('#search_clear'));
    await page.click('#search_clear');
    assert.equal(await page.inputValue('#search_box'), '');
    assert.equal(await page.isVisible('#search_clear'), false);
    assert.equal(await page.textContent('#shelf_name'), '科技数码');
  });

  test('Ctrl+F finds the box from anywhere; Escape from anywhere ends the search', async () => {
    const page = await library();
    await page.click('#shelf_name');
    await page.keyboard.press('Control+f');
    assert.equal(await page.evaluate(() => document.activeElement.id), 'search_box');
    await page.keyboard.type('星海');
    assert.deepEqual(await shownTitles(page), ['星海观测 2026年第10期']);
    await page.click('#shelf_name');
    await page.keyboard.press('Escape');
    assert.equal(await page.inputValue('#search_box'), '');
    assert.equal(await page.textContent('#shelf_name'), '科技数码');
  });

  test('text still being composed is not searched; the chosen characters are', async () => {
    const page = await library();
    await page.evaluate(() => {
      const box = document.getElementById('search_box');
      box.dispatchEvent(new CompositionEvent('compositionstart', { data: '' }));
      box.value = 'xing';
      box.dispatchEvent(new InputEvent('input', { isComposing: true, data: 'xing', inputType: 'insertCompositionText' }));
    });
    assert.equal(await page.textContent('#shelf_name'), '科技数码');
    await page.evaluate(() => {
      const box = document.getElementById('search_box');
      box.value = '星';
      box.dispatchEvent(new CompositionEvent('compositionend', { data: '星' }));
    });
    assert.deepEqual(await shownTitles(page), ['星海观测 2026年第10期']);
  });

  test('the search goes on in the other tab; a category or a network list ends it', async () => {
    const page = await library();
    await search(page, '2026年');
    await page.click('#tab_book');
    assert.deepEqual(await shownTitles(page), ['江南旧事 2026年版', '长河落日 2026年版']);
    assert.deepEqual(await heading(page), ['搜索“2026年”', '找到 2 本']);
    assert.equal(await page.getAttribute('#search_box', 'placeholder'), '搜索书架上的书名');
    await page.click('#id_5');
    assert.equal(await page.inputValue('#search_box'), '');
    assert.equal(await page.textContent('#shelf_name'), '文学小说');
    await search(page, '江南');
    await page.click('.net-item[data-list="getUserFav"]');
    assert.equal(await page.inputValue('#search_box'), '');
    assert.equal(await page.textContent('#shelf_name'), '我的收藏');
  });

  test('deleting a found issue deletes it from its category and from the results', async () => {
    const page = await library();
    await search(page, '数码');
    await clearCalls(page);
    await page.hover('#shelf_items .cover');
    await page.click('#shelf_items .del-btn');
    assert.deepEqual(await callsOf(page, 'C_DeleteFile'), [['C_DeleteFile', 'mag', 'id_2', '55004']]);
    await search(page, '数码前');
    assert.deepEqual(await shownTitles(page), []);
  });

  test('without the program\'s library calls the page stays the plain shelf', async () => {
    const page = await suite.open('Bookshelf2.html', { load: true, categories: kCategories, shelf: { 'mag|new_read': kMags.text() } }, k4x2);
    assert.equal(await page.isVisible('#search'), false);
    assert.equal(await page.isVisible('#sort_bar'), false);
    await page.keyboard.press('Control+f');
    assert.notEqual(await page.evaluate(() => document.activeElement.id), 'search_box');
    assert.equal(await page.$$eval('.read-bar', (els) => els.length), 0);
    assert.deepEqual((await calls(page)).map((c) => c[0]), ['C_Load', 'C_InitClassList', 'C_LoadBookShelf']);
  });
});

describe('sort', () => {
  test('each order, remembered through the program; titles in pinyin order', async () => {
    const page = await library();
    const han = async () => (await shownTitles(page)).filter((t) => !/[Ａ-Ｚ]/.test(t));
    const cases = [
      ['added', ['极客周刊 2026年第10期', '极客周刊 2026年第9期', '星海观测 2026年第10期', '数码前沿 2026年第9期']],
      ['title', ['极客周刊 2026年第10期', '极客周刊 2026年第9期', '数码前沿 2026年第9期', '星海观测 2026年第10期']],
      ['read', ['极客周刊 2026年第9期', '极客周刊 2026年第10期', '数码前沿 2026年第9期', '星海观测 2026年第10期']],
      ['date', ['极客周刊 2026年第10期', '星海观测 2026年第10期', '极客周刊 2026年第9期', '数码前沿 2026年第9期']],
    ];
    for (const [order, expected] of cases) {
      await clearCalls(page);
      await page.click(`.sort-btn[data-order="${order}"]`);
      assert.deepEqual(await han(), expected, order);
      assert.equal(await page.getAttribute(`.sort-btn[data-order="${order}"]`, 'aria-checked'), 'true');
      if (order !== 'added') assert.deepEqual(await calls(page), [['C_SetShelfSort', order]]);
    }
    // The issue numbered in full-width digits is the newest by date.
    assert.equal((await shownTitles(page))[0], 'ＰＣ世界 2026年第１２期');
    // A page of the category asked for again keeps the order.
    await page.click('.sort-btn[data-order="title"]');
    await page.evaluate(() => GoPage(1));
    assert.deepEqual(await han(), cases[1][1]);
  });

  test('the remembered order applies from the start, to searches too', async () => {
    const page = await library({ order: 'title' });
    assert.equal(await page.getAttribute('.sort-btn[data-order="title"]', 'aria-checked'), 'true');
    assert.equal(await page.textContent('.sort-btn[data-order="title"]'), '刊名');
    await search(page, '2026');
    const titles = await shownTitles(page);
    assert.deepEqual(titles.filter((t) => /^[城极数星]/.test(t)).slice(0, 5),
      ['城市风尚 2026年第8期', '极客周刊 2026年第10期', '极客周刊 2026年第9期', '数码前沿 2026年第9期', '星海观测 2026年第10期']);
  });

  test('recently read keeps its reading order and network lists the store\'s', async () => {
    const page = await library({ order: 'title', item: 'new_read' });
    assert.deepEqual(await shownTitles(page), ['极客周刊 2026年第10期', '极客周刊 2026年第9期', '数码前沿 2026年第9期']);
    assert.ok(await page.$eval('#sort_bar', (b) => b.classList.contains('disabled')));
    assert.ok(await page.$eval('.sort-btn[data-order="read"]', (b) => b.disabled));
    await page.click('#id_2');
    assert.equal(await page.$eval('#sort_bar', (b) => b.classList.contains('disabled')), false);
  });
});

describe('reading progress', () => {
  test('a cover shows the page read with a thin bar, or that it was read to the end', async () => {
    const page = await library({ viewport: kMain });
    const progress = await page.$$eval('#shelf_items > li', (lis) => lis.map((li) => {
      const state = li.querySelector('.read-state');
      const bar = li.querySelector('.cover .read-bar > span');
      return [li.querySelector('.item-title').textContent, state ? state.textContent : '',
        bar ? Math.round(parseFloat(bar.style.width) * 10) / 10 : 0, !!li.querySelector('.continue-btn')];
    }));
    assert.deepEqual(progress, [
      ['极客周刊 2026年第10期', '读到 12/24', 50, true],
      ['极客周刊 2026年第9期', '已读完', 100, false],
      ['星海观测 2026年第10期', '', 0, false],
      ['数码前沿 2026年第9期', '读到 5/24', 20.8, true],
      ['ＰＣ世界 2026年第１２期', '', 0, false],
    ]);
    // A download under way shows its own bar, not the reading's.
    await page.click('#id_1');
    assert.equal(await page.$$eval('.state-1 .read-bar', (els) => els.length), 0);
    assert.equal(await page.$$eval('.state-1 .dl-overlay .bar', (els) => els.length), 1);
  });

  test('继续阅读 opens the issue (the reader goes on at its page)', async () => {
    const page = await library({ viewport: kMain });
    await clearCalls(page);
    await page.hover('#shelf_items li:nth-child(1) .cover');
    await page.click('#shelf_items li:nth-child(1) .continue-btn');
    assert.deepEqual(await calls(page), [['C_ReadFile', 'mag', '55001', '']]);
  });

  test('showing the shelf again reads the positions again', async () => {
    const page = await library({ viewport: kMain });
    await page.evaluate(() => {
      window.__plan.index.mag[2][9] = 7;  // 星海观测 read meanwhile
      window.__plan.index.mag[2][10] = 24;
      window.__plan.index.mag[2][8] = 0;
    });
    await clearCalls(page);
    await page.evaluate(() => RefreshShelfLibrary());
    assert.deepEqual(await calls(page), [['C_LoadShelfIndex', 'mag', '0']]);
    assert.equal(await page.textContent('#shelf_items li:nth-child(3) .read-state'), '读到 7/24');
  });

  test('a large tab is read in chunks and answers a search at once', async () => {
    const n = 10000;
    const big = shelfLibrary(Array.from({ length: n }, (_, i) => ({ name: `刊物${i}`, date: `2026年第${(i % 52) + 1}期` })));
    const page = await library({ mags: big, plan: { indexChunk: 2500 } });
    await page.waitForFunction(() => g_index.mag.complete && g_index.mag.records.length === 10000, null, { timeout: 15000 });
    assert.equal((await callsOf(page, 'C_LoadShelfIndex')).length, 4);  // four chunks
    await search(page, '刊物9999');
    assert.deepEqual(await shownTitles(page), ['刊物9999 2026年第16期']);
  });
});

describe('screenshots', () => {
  test('search, an empty result, sorted covers and the reading progress', async () => {
    const page = await library({ viewport: kMain, order: 'title' });
    const settle = async () => {
      await page.waitForFunction(() => [...document.images].every((i) => i.complete), null, { timeout: 15000 });
      await page.evaluate(() => document.fonts.ready);
      await page.waitForFunction(() => document.getAnimations().every((a) => a.playState !== 'running'
        || a.effect?.getComputedTiming().iterations === Infinity), null, { timeout: 15000 });
    };
    await settle();
    await screenshot(page, 'ownpages-library-sorted');
    await page.hover('#shelf_items li:nth-child(1) .cover');
    await page.waitForFunction(() => getComputedStyle(document.querySelector('#shelf_items li:nth-child(1) .continue-btn')).opacity === '1', null, { timeout: 15000 });
    await settle();
    await screenshot(page, 'ownpages-library-progress');
    await page.mouse.move(5, 700);
    await page.click('#search_box');
    await search(page, '周刊');
    await settle();
    await screenshot(page, 'ownpages-library-search');
    await search(page, '没有这本杂志');
    await settle();
    await screenshot(page, 'ownpages-library-noresult');
    const small = await library({ viewport: { width: 820, height: 560 } });
    await search(small, '２０２６');
    await screenshot(small, 'ownpages-library-search-small');
  });
});
