// The bookshelf page in Chromium with a recording fake window.external: start, categories,
// layout and paging, progress, start/stop, hover delete and the folder strip, hostile titles.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { calls, callsOf, clearCalls, openSuite, shelfText } from './support.mjs';
import { screenshot } from '../support/browser.mjs';

const kCategories = { mag: [['id_1', '时尚生活'], ['id_2', '科技数码']], book: [['id_5', '文学小说']] };
const titles = (n, state = '2') => Array.from({ length: n }, (_, i) => [`杂志${i + 1} 2026年第${i + 1}期`, state, '0']);

let suite;
before(async () => { suite = await openSuite(); });
after(async () => { await suite.close(); });

// 960 × 735 gives a shelf of 800 × 605 pixels: 4 columns and 2 lines, 8 items a page.
const k4x2 = { width: 960, height: 735 };

async function shelfWith(text, { file = 'Bookshelf2.html', viewport = k4x2, plan = {} } = {}) {
  return suite.open(file, {
    load: true, categories: kCategories, shelf: { 'mag|new_read': text, ...(plan.shelf || {}) },
    ...plan,
  }, viewport);
}

const pagerText = (page) => page.$$eval('#pager .page-num, #pager .page-gap', (els) => els.map((e) => e.textContent).join(' '));
const shownTitles = (page) => page.$$eval('#shelf_items .item-title', (els) => els.map((e) => e.textContent));

describe('page start', () => {
  test('C_Load true shows the magazine tab and its recently read list', async () => {
    const page = await shelfWith(shelfText(titles(3)));
    assert.deepEqual(await calls(page), [
      ['C_Load', ''], ['C_InitClassList', 'mag'], ['C_LoadBookShelf', 'mag', 'new_read'],
    ]);
    assert.equal(await page.getAttribute('#tab_mag', 'aria-selected'), 'true');
    assert.deepEqual(await page.$$eval('#category_list a', (as) => as.map((a) => [a.id, a.textContent])),
      [['new_read', '最近阅读'], ['id_1', '时尚生活'], ['id_2', '科技数码']]);
    assert.ok(await page.$eval('#new_read', (a) => a.classList.contains('selected')));
    assert.equal(await page.textContent('#shelf_name'), '最近阅读');
    assert.equal((await shownTitles(page)).length, 3);
    assert.deepEqual(page.errors, []);
  });

  test('C_Load false lets the program choose the tab and category with C_Go_Shelf', async () => {
    const page = await suite.open('Bookshelf2.html', {
      load: false, categories: kCategories, goShelf: { type: 'book', item: 'id_5' },
      shelf: { 'book|id_5': shelfText([['江南旧事 2026年版', '2', '0']], 56001) },
    }, k4x2);
    assert.deepEqual(await calls(page), [
      ['C_Load', ''], ['C_Go_Shelf', ''], ['C_InitClassList', 'book'], ['C_LoadBookShelf', 'book', 'id_5'],
    ]);
    assert.equal(await page.getAttribute('#tab_book', 'aria-selected'), 'true');
    assert.ok(await page.$eval('#id_5', (a) => a.classList.contains('selected')));
    assert.deepEqual(await shownTitles(page), ['江南旧事 2026年版']);
  });

  test('clicking a tab and a category asks for their lists', async () => {
    const page = await shelfWith('', { plan: { shelf: { 'book|new_read': '', 'mag|id_2': shelfText(titles(2)) } } });
    await clearCalls(page);
    await page.click('#tab_book');
    assert.deepEqual(await calls(page), [['C_InitClassList', 'book'], ['C_LoadBookShelf', 'book', 'new_read']]);
    await page.click('#tab_mag');
    await clearCalls(page);
    await page.click('#id_2');
    assert.deepEqual(await calls(page), [['C_LoadBookShelf', 'mag', 'id_2']]);
    assert.equal(await page.textContent('#shelf_name'), '科技数码');
    assert.equal((await shownTitles(page)).length, 2);
  });

  test('a folded panel hides its entries and unfolds again', async () => {
    const page = await shelfWith('');
    await page.click('#panel_local .panel-head');
    assert.equal(await page.isVisible('#category_list'), false);
    assert.equal(await page.getAttribute('#panel_local .panel-head', 'aria-expanded'), 'false');
    await page.click('#panel_local .panel-head');
    assert.equal(await page.isVisible('#category_list'), true);
  });
});

describe('layout and paging', () => {
  test('25 items on a shelf of 2 lines of 4 columns give 4 pages, numbered 1 to 4', async () => {
    const page = await shelfWith(shelfText(titles(25)));
    assert.deepEqual(await page.evaluate(() => [g_pageSize, g_pageCount]), [8, 4]);
    assert.equal(await pagerText(page), '1 2 3 4');
    assert.equal((await shownTitles(page)).length, 8);
    assert.ok(await page.$eval('#pager .prev', (b) => b.disabled));
    // A page of a local category is asked for again and cut from the answer.
    await clearCalls(page);
    await page.click('#pager .page-num:text-is("4")');
    assert.deepEqual(await calls(page), [['C_LoadBookShelf', 'mag', 'new_read']]);
    assert.deepEqual(await shownTitles(page), ['杂志25 2026年第25期']);
    assert.ok(await page.$eval('#pager .next', (b) => b.disabled));
    assert.equal(await page.textContent('#pager .current'), '4');
    await page.click('#pager .prev');
    assert.equal(await page.textContent('#pager .current'), '3');
  });

  test('the page numbers follow the four rules and never show a gap hiding no page', async () => {
    const page = await shelfWith('');
    const cases = [
      [0, 1, ''],
      [4, 1, '1 2 3 4'],
      [11, 11, '1 2 3 4 5 6 7 8 9 10 11'],
      [12, 6, '1 2 3 4 5 6 7 8 9 … 11 12'],
      [30, 1, '1 2 3 4 5 6 7 8 9 … 29 30'],
      [30, 15, '1 … 12 13 14 15 16 17 18 … 29 30'],
      [30, 7, '1 … 4 5 6 7 8 9 10 … 29 30'],
      [30, 25, '1 … 22 23 24 25 26 27 28 29 30'],
      [30, 26, '1 … 21 22 23 24 25 26 27 28 29 30'],
      [30, 30, '1 … 21 22 23 24 25 26 27 28 29 30'],
      [12, 7, '1 … 4 5 6 7 8 9 10 11 12'],
      [12, 8, '1 … 3 4 5 6 7 8 9 10 11 12'],
    ];
    for (const [count, current, expected] of cases) {
      const got = await page.evaluate(([c, p]) => PageNumbers(c, p).map((n) => (n ? n : '…')).join(' '),
        [count, current]);
      assert.equal(got, expected, `${count} pages, current ${current}`);
    }
  });

  test('for every page count up to 60 and every current page the numbers are sound', async () => {
    const page = await shelfWith('');
    const problems = await page.evaluate(() => {
      const out = [];
      for (let count = 1; count <= 60; count++) {
        for (let current = 1; current <= count; current++) {
          const shown = PageNumbers(count, current);
          const nums = shown.filter((n) => n);
          const where = `${count}/${current}: ${shown.join(' ')}`;
          if (nums[0] !== 1 || nums[nums.length - 1] !== count || !nums.includes(current)) out.push(where);
          if (shown.length > 13) out.push(`too long ${where}`);
          for (let i = 1; i < shown.length; i++) {
            const a = shown[i - 1];
            const b = shown[i];
            if (b === 0 && (a === 0 || shown[i + 1] <= a + 1)) out.push(`empty gap ${where}`);
            if (a && b && b !== a + 1) out.push(`hidden jump ${where}`);
          }
        }
      }
      return out;
    });
    assert.deepEqual(problems, []);
  });

  test('odd item texts never break the shelf', async () => {
    const page = await shelfWith('');
    const texts = [';;;', ',,,,,', 'a,b', ';a,b,c,d,e,f;', 'x,1,2,3,,1;y', '\u0000,\u2028,1,1,t,\u2028',
      'c,p,NaN,-5,t,p', 'c,p,1,1e400,t,p', 'c,p,1,abc,t,p', Array(500).fill('c,p,1,1,t,p').join(';')];
    for (const text of texts) {
      await page.evaluate((t) => InitBooksData(t), text);
      const ok = await page.evaluate(() => g_items.every((i) => ['cover', 'pid', 'state', 'percent', 'title', 'id']
        .every((k) => typeof i[k] === 'string')) && Number.isFinite(g_pageCount));
      assert.ok(ok, text.slice(0, 40));
      await page.evaluate(() => ShowProgress('p', 'mag', '50'));
    }
    assert.deepEqual(page.errors, []);
  });

  test('a cover that cannot be loaded shows the title on a quiet colour', async () => {
    const page = await shelfWith('missing.jpg,55001,2,100,没有封面的杂志,55001;,55002,2,100,空的封面,55002');
    await page.waitForFunction(() => document.querySelectorAll('.cover.no-cover').length === 2, null, { timeout: 15000 });
    assert.deepEqual(await page.$$eval('.no-cover .cover-name', (l) => l.map((e) => e.textContent)), ['没有封面的杂志', '空的封面']);
  });

  test('30 pages with the current page 15 show 1, a gap, 12 to 18, a gap, 29 and 30', async () => {
    const page = await shelfWith(shelfText(titles(240)));
    assert.equal(await page.evaluate(() => g_pageCount), 30);
    assert.equal(await pagerText(page), '1 2 3 4 5 6 7 8 9 ...... 29 30');
    await page.click('#pager .page-num:text-is("9")');
    await page.click('#pager .page-num:text-is("12")');
    await page.click('#pager .page-num:text-is("15")');
    assert.equal(await pagerText(page), '1 ...... 12 13 14 15 16 17 18 ...... 29 30');
    assert.equal(await page.textContent('#pager .current'), '15');
    assert.equal((await shownTitles(page))[0], '杂志113 2026年第113期');
    await page.evaluate(() => GoPage(25));
    assert.equal(await pagerText(page), '1 ...... 22 23 24 25 26 27 28 29 30');
  });

  test('a hidden or very narrow shelf still has one column and one line', async () => {
    const page = await shelfWith(shelfText(titles(5)), { viewport: { width: 200, height: 100 } });
    assert.deepEqual(await page.evaluate(() => [g_pageSize, g_pageCount]), [2, 3]);
    assert.deepEqual(await page.evaluate(() => ShelfGrid(0, 0)), { placeColumns: 1, sizeColumns: 1, lines: 1 });
    assert.deepEqual(await page.evaluate(() => ShelfGrid(NaN, undefined)), { placeColumns: 1, sizeColumns: 1, lines: 1 });
    await page.evaluate(() => { document.body.style.display = 'none'; RefreshBookShelf(); });
    const state = await page.evaluate(() => [g_pageSize, g_pageCount, g_pageIndex]);
    assert.ok(state.every(Number.isFinite), String(state));
    assert.deepEqual(page.errors, []);
  });

  test('a window size change lays the shelf out again and keeps the page within the count', async () => {
    const page = await shelfWith(shelfText(titles(25)));
    await page.evaluate(() => GoPage(4));
    await page.setViewportSize({ width: 1600, height: 1000 });
    await page.waitForFunction(() => g_pageSize === 24, null, { timeout: 15000 });
    assert.deepEqual(await page.evaluate(() => [g_pageCount, g_pageIndex]), [2, 1]);
    assert.equal(await page.textContent('#pager .current'), '2');
  });

  test('InitBooksData with an empty text shows an empty shelf that says what to do', async () => {
    const page = await shelfWith(shelfText(titles(3)));
    await page.evaluate(() => InitBooksData(''));
    assert.equal(await page.$$eval('#shelf_items li', (l) => l.length), 0);
    assert.equal(await page.$$eval('#pager > *', (l) => l.length), 0);
    assert.ok(await page.isVisible('#shelf_empty'));
    assert.match(await page.textContent('#shelf_empty'), /阅读/);
  });

  test('titles with "," and ";" keep their fields', async () => {
    const page = await shelfWith('');
    const items = await page.evaluate(() => ParseItems(
      'a.jpg,55001,1,40,逗号,标题 2026,55001;b.jpg,55002,2,100,分号;标题,55002;c.jpg,55003,0,7,x;y,z,55003'));
    assert.deepEqual(items.map((i) => [i.pid, i.state, i.percent, i.title, i.id]), [
      ['55001', '1', '40', '逗号,标题 2026', '55001'],
      ['55002', '2', '100', '分号;标题', '55002'],
      ['55003', '0', '7', 'x;y,z', '55003'],
    ]);
  });
});

describe('items and downloads', () => {
  const states = [['下载中的杂志', '1', '37'], ['停下的杂志', '0', '62'], ['等待的杂志', '3', '0'], ['读完的杂志', '2', '100']];

  test('each download state has its overlay, button and percentage', async () => {
    const page = await shelfWith(shelfText(states));
    const look = await page.$$eval('#shelf_items li', (lis) => lis.map((li) => [
      li.querySelector('.dl-status')?.textContent ?? null,
      li.querySelector('.dl-btn span')?.textContent ?? null,
      li.querySelector('.pct')?.textContent ?? null,
    ]));
    assert.deepEqual(look, [
      ['下载中', '停止下载', '37%'], ['已暂停', '开始下载', '62%'], ['等待下载', null, '0%'], [null, null, null],
    ]);
  });

  test('clicking an item reads it', async () => {
    const page = await shelfWith(shelfText(states));
    await clearCalls(page);
    await page.click('#shelf_items li:nth-child(4) .cover');
    await page.focus('#shelf_items li:nth-child(1) .cover');
    await page.keyboard.press('Enter');
    assert.deepEqual(await calls(page), [['C_ReadFile', 'mag', '55004', ''], ['C_ReadFile', 'mag', '55001', '']]);
  });

  for (const [file, start, stop] of [['Bookshelf.html', 'start.png', 'stop.png'], ['Bookshelf2.html', '2_start.png', '2_stop.png']]) {
    test(`${file}: the start/stop button alternates and shows ${start} and ${stop}`, async () => {
      const page = await shelfWith(shelfText(states), { file });
      const button = '#shelf_items li:nth-child(1) .dl-btn';
      await clearCalls(page);
      const look = () => page.$eval(button, (b) => [b.textContent, b.querySelector('img').getAttribute('src')]);
      assert.deepEqual(await look(), ['停止下载', `images/${stop}`]);
      await page.click(button);
      assert.deepEqual(await look(), ['开始下载', `images/${start}`]);
      await page.click(button);
      assert.deepEqual(await look(), ['停止下载', `images/${stop}`]);
      assert.deepEqual(await calls(page), [['C_StopDownLoad', 'mag', '55001'], ['C_StartDownLoad', 'mag', '55001']]);
      // The program's own word changes the button too; a waiting issue gets its button then.
      await page.evaluate(() => js_StopDownload('mag', '55001'));
      assert.equal((await look())[0], '开始下载');
      await page.evaluate(() => js_StartDownload('mag', '55003'));
      assert.equal(await page.textContent('#shelf_items li:nth-child(3) .dl-btn'), '停止下载');
      assert.equal(await page.textContent('#shelf_items li:nth-child(3) .dl-status'), '下载中');
    });
  }

  test('js_DownloadNote shows what holds a download, with the reason as its tip, until a start or stop', async () => {
    const page = await shelfWith(shelfText(states));
    const status = (n) => page.$eval(`#shelf_items li:nth-child(${n}) .dl-status`,
      (s) => [s.textContent, s.getAttribute('title'), s.closest('li').className.match(/state-\d/)[0]]);
    const cases = [
      // a retry waits: the issue still runs, its button stops it
      [1, ['mag', '55001', '1', '等待重试 14:03:09', '连不上书店的服务器，14:03:09 第 2 次重试（最多 6 次）。'], ['等待重试 14:03:09', '连不上书店的服务器，14:03:09 第 2 次重试（最多 6 次）。', 'state-1']],
      // a full disk stops it
      [2, ['mag', '55002', '0', '磁盘空间不足', '下载文件夹“/data”所在的磁盘已满'], ['磁盘空间不足', '下载文件夹“/data”所在的磁盘已满', 'state-0']],
      // a waiting issue held gets its button
      [3, ['mag', '55003', '0', '书架未能保存', '无法保存'], ['书架未能保存', '无法保存', 'state-0']],
    ];
    for (const [n, args, want] of cases) {
      await page.evaluate((a) => js_DownloadNote(...a), args);
      assert.deepEqual(await status(n), want);
    }
    assert.equal(await page.textContent('#shelf_items li:nth-child(3) .dl-btn'), '开始下载');
    // The other tab's note is not this shelf's; a finished issue takes none.
    await page.evaluate(() => js_DownloadNote('book', '55001', '0', '磁盘空间不足', 'x'));
    await page.evaluate(() => js_DownloadNote('mag', '55004', '0', '磁盘空间不足', 'x'));
    assert.equal((await status(1))[0], '等待重试 14:03:09');
    assert.equal(await page.$$eval('#shelf_items li:nth-child(4) .dl-overlay', (l) => l.length), 0);
    // A relayout keeps the note; the program's start (the next attempt) and stop end it.
    await page.evaluate(() => RefreshBookShelf());
    assert.deepEqual(await status(2), ['磁盘空间不足', '下载文件夹“/data”所在的磁盘已满', 'state-0']);
    await page.evaluate(() => js_StartDownload('mag', '55001'));
    assert.deepEqual(await status(1), ['下载中', null, 'state-1']);
    await page.evaluate(() => js_StopDownload('mag', '55002'));
    assert.deepEqual(await status(2), ['已暂停', null, 'state-0']);
    // An empty label: nothing holds it any more.
    await page.evaluate(() => js_DownloadNote('mag', '55003', '0', '', ''));
    assert.deepEqual(await status(3), ['已暂停', null, 'state-0']);
  });

  test('a failed download shows 下载失败 and its reason, as text, until it starts again', async () => {
    const page = await shelfWith(shelfText(states));
    const item = '#shelf_items li:nth-child(2)';
    const look = () => page.$eval(item, (li) => {
      const status = li.querySelector('.dl-status'), reason = li.querySelector('.dl-reason');
      return [status.textContent, status.classList.contains('failed'),
        getComputedStyle(reason).display === 'none' ? null : reason.textContent];
    });
    assert.deepEqual(await look(), ['已暂停', false, null]);
    await page.evaluate(() => js_StopDownload('mag', '55002', '服务器证书未通过验证'));
    assert.deepEqual(await look(), ['下载失败', true, '服务器证书未通过验证']);
    // The reason stays inside the cover.
    const inside = await page.$eval(item, (li) => {
      const r = li.querySelector('.dl-reason').getBoundingClientRect();
      const c = li.querySelector('.dl-overlay').getBoundingClientRect();
      return r.left >= c.left && r.right <= c.right && r.top >= c.top && r.height > 0;
    });
    assert.ok(inside);
    // Laid out again, the item still says so.
    await page.evaluate(() => RefreshBookShelf());
    assert.deepEqual(await look(), ['下载失败', true, '服务器证书未通过验证']);
    // A reason is text, never markup.
    await page.evaluate(() => js_StopDownload('mag', '55002', '<b>x</b>'));
    assert.equal(await page.$eval(`${item} .dl-reason`, (p) => p.innerHTML), '&lt;b&gt;x&lt;/b&gt;');
    // Started again by its button, the failure is past; a stop by the user has no reason.
    await clearCalls(page);
    await page.click(`${item} .dl-btn`);
    assert.deepEqual(await look(), ['下载中', false, null]);
    assert.deepEqual(await calls(page), [['C_StartDownLoad', 'mag', '55002']]);
    await page.evaluate(() => js_StopDownload('mag', '55002'));
    assert.deepEqual(await look(), ['已暂停', false, null]);
  });

  test('ShowProgress writes the rounded-up percentage, ignores the other tab and hides the overlay at 100', async () => {
    const page = await shelfWith(shelfText(states));
    const item = '#shelf_items li:nth-child(1)';
    await page.evaluate(() => ShowProgress('55001', 'book', '80'));
    assert.equal(await page.textContent(`${item} .pct`), '37%');
    await page.evaluate(() => ShowProgress('55001', 'mag', '41.2'));
    assert.equal(await page.textContent(`${item} .pct`), '42%');
    assert.equal(await page.$eval(`${item} .bar > span`, (s) => s.style.width), '42%');
    await page.evaluate(() => ShowProgress('55001', 'mag', '100'));
    assert.equal(await page.$$eval(`${item} .dl-overlay, ${item} .dl-btn, ${item} .pct`, (l) => l.length), 0);
    assert.ok(await page.$eval(item, (li) => li.classList.contains('state-2')));
    // "下载完成" shows on one line, whole, inside the cover.
    const badge = await page.$eval(`${item} .done-badge`, (b) => {
      const r = b.getBoundingClientRect(), c = b.parentNode.getBoundingClientRect();
      return { text: b.textContent, height: r.height, fontSize: parseFloat(getComputedStyle(b).fontSize),
               inside: r.left >= c.left && r.right <= c.right };
    });
    assert.equal(badge.text, '下载完成');
    assert.ok(badge.height < badge.fontSize * 2 + 12, JSON.stringify(badge));
    assert.ok(badge.inside, JSON.stringify(badge));
    // The finished issue stays finished when the page is laid out again.
    await page.evaluate(() => RefreshBookShelf());
    assert.equal(await page.$$eval(`${item} .dl-overlay`, (l) => l.length), 0);
  });

  test('hovering shows the delete button and "打开所在文件夹"; both call the program', async () => {
    const page = await shelfWith(shelfText(titles(9)));
    const cover = '#shelf_items li:nth-child(2) .cover';
    assert.equal(await page.$eval(`${cover} .del-btn`, (b) => getComputedStyle(b).opacity), '0');
    await page.hover(cover);
    await page.waitForFunction((sel) => getComputedStyle(document.querySelector(sel)).opacity === '1',
      `${cover} .folder-strip`, { timeout: 15000 });
    assert.equal(await page.textContent(`${cover} .folder-strip`), '打开所在文件夹');
    await clearCalls(page);
    await page.click(`${cover} .folder-strip`);
    assert.deepEqual(await calls(page), [['C_OpenFolder', 'mag', '55002']]);
    await clearCalls(page);
    await page.hover(cover);
    await page.click(`${cover} .del-btn`);
    assert.deepEqual(await calls(page), [['C_DeleteFile', 'mag', 'new_read', '55002']]);
    // The item goes at once; the page is laid out again and the next item moves up.
    await page.waitForFunction(() => document.querySelectorAll('#shelf_items li').length === 8
      && !document.querySelector('#shelf_items li.removing'), null, { timeout: 15000 });
    const shown = await shownTitles(page);
    assert.equal(shown.includes('杂志2 2026年第2期'), false);
    assert.equal(shown[7], '杂志9 2026年第9期');
    assert.equal(await page.textContent('#shelf_count'), '共 8 期');
  });

  test('a hostile title and category label show as their characters', async () => {
    const hostile = '<img src=x onerror="window.__pwned=1">';
    const page = await shelfWith(shelfText([[hostile, '1', '5']]));
    await page.evaluate((h) => AddCategoryItem('id_9', `<b onmouseover="window.__pwned=2">${h}</b>`), hostile);
    assert.equal(await page.textContent('#shelf_items .item-title'), hostile);
    assert.equal(await page.textContent('#id_9'), `<b onmouseover="window.__pwned=2">${hostile}</b>`);
    assert.equal(await page.$$eval('#shelf_items .item-title img, #category_list b', (l) => l.length), 0);
    await page.hover('#id_9');
    assert.equal(await page.evaluate(() => window.__pwned), undefined);
  });
});

describe('keyboard and assistive technology', () => {
  const states = [['下载中的杂志', '1', '37'], ['停下的杂志', '0', '62'], ['等待的杂志', '3', '0'], ['读完的杂志', '2', '100']];

  test('each cover is a link named by its title and download state, the progress a progressbar', async () => {
    const page = await shelfWith(shelfText(states));
    const links = page.locator('#shelf_items').getByRole('link');
    assert.deepEqual(await links.evaluateAll((els) => els.map((e) => e.getAttribute('aria-label'))),
      ['下载中的杂志，下载中 37%', '停下的杂志，已暂停 62%', '等待的杂志，等待下载', '读完的杂志']);
    for (const name of ['下载中的杂志，下载中 37%', '读完的杂志']) {
      assert.equal(await page.getByRole('link', { name, exact: true }).count(), 1, name);
    }
    const bar = page.getByRole('progressbar', { name: '下载进度' }).first();
    assert.equal(await bar.getAttribute('aria-valuenow'), '37');
    // Progress, stopping and completion rename the cover.
    await page.evaluate(() => ShowProgress('55001', 'mag', '40.2'));
    assert.equal(await page.getByRole('link', { name: '下载中的杂志，下载中 41%' }).count(), 1);
    assert.equal(await bar.getAttribute('aria-valuenow'), '41');
    await page.evaluate(() => js_StopDownload('mag', '55001'));
    assert.equal(await page.getByRole('link', { name: '下载中的杂志，已暂停 41%' }).count(), 1);
    await page.evaluate(() => js_StopDownload('mag', '55002', '服务器证书未通过验证'));
    assert.equal(await page.getByRole('link', { name: '停下的杂志，下载失败，服务器证书未通过验证' }).count(), 1);
    await page.evaluate(() => ShowProgress('55001', 'mag', '100'));
    assert.equal(await page.getByRole('link', { name: '下载中的杂志', exact: true }).count(), 1);
    // Every button has a name.
    const unnamed = await page.$$eval('button', (bs) => bs.filter((b) => !(b.getAttribute('aria-label') || b.textContent.trim())).map((b) => b.outerHTML));
    assert.deepEqual(unnamed, []);
    assert.deepEqual(page.errors, []);
  });

  test('the category list marks the current list and Up and Down move between the lists', async () => {
    const page = await shelfWith(shelfText(states), { plan: { shelf: { 'mag|id_1': '' } } });
    assert.equal(await page.getAttribute('#new_read', 'aria-current'), 'true');
    assert.equal(await page.getAttribute('#id_1', 'aria-current'), null);
    assert.equal(await page.getByRole('navigation', { name: '书库' }).count(), 1);
    await page.focus('#new_read');
    await page.keyboard.press('ArrowDown');
    assert.equal(await page.evaluate(() => document.activeElement.id), 'id_1');
    await page.keyboard.press('Enter');
    assert.equal(await page.getAttribute('#id_1', 'aria-current'), 'true');
    assert.equal(await page.getAttribute('#new_read', 'aria-current'), null);
    await page.keyboard.press('ArrowUp');
    await page.keyboard.press('ArrowUp');  // stays on the first entry
    assert.equal(await page.evaluate(() => document.activeElement.id), 'new_read');
  });

  test('Delete asks first and deletes, S starts and stops, other keys do nothing', async () => {
    const page = await shelfWith(shelfText(states));
    const answers = [false, true];
    const asked = [];
    page.on('dialog', async (d) => { asked.push(d.message()); await (answers.shift() ? d.accept() : d.dismiss()); });
    await clearCalls(page);
    await page.focus('#shelf_items li:nth-child(1) .cover');
    await page.keyboard.press('s');
    await page.keyboard.press('s');
    assert.deepEqual(await calls(page), [['C_StopDownLoad', 'mag', '55001'], ['C_StartDownLoad', 'mag', '55001']]);
    await clearCalls(page);
    await page.focus('#shelf_items li:nth-child(2) .cover');
    await page.keyboard.press('Delete');  // declined
    assert.deepEqual(await calls(page), []);
    await page.keyboard.press('Delete');  // accepted
    assert.deepEqual(asked, ['删除《停下的杂志》？', '删除《停下的杂志》？']);
    assert.deepEqual(await callsOf(page, 'C_DeleteFile'), [['C_DeleteFile', 'mag', 'new_read', '55002']]);
    await page.focus('#shelf_items li:nth-child(1) .cover');
    await page.keyboard.press('x');
    assert.deepEqual(await callsOf(page, 'C_ReadFile'), []);
  });

  test('"?" opens the 键盘快捷键 panel, Escape closes it and the focus comes back', async () => {
    const page = await shelfWith(shelfText(states));
    await page.focus('#shelf_items li:nth-child(1) .cover');
    await page.keyboard.press('?');
    const panel = page.getByRole('dialog', { name: '键盘快捷键' });
    await panel.waitFor({ state: 'visible' });
    assert.equal(await page.evaluate(() => document.activeElement.textContent), '关闭');
    const keys = await panel.locator('kbd').allTextContents();
    for (const key of ['Enter', 'Delete', 'S', '?']) assert.ok(keys.includes(key), key);
    await screenshot(page, 'ownpages-shelf-shortcuts');
    await page.keyboard.press('Tab');  // the focus stays in the panel
    assert.equal(await page.evaluate(() => document.activeElement.textContent), '关闭');
    await page.keyboard.press('Escape');
    await panel.waitFor({ state: 'hidden' });
    assert.equal(await page.evaluate(() => document.activeElement.getAttribute('aria-label')), '下载中的杂志，下载中 37%');
    // "?" typed elsewhere than a field opens it again; its button closes it.
    await page.keyboard.press('?');
    await panel.getByRole('button', { name: '关闭' }).click();
    await panel.waitFor({ state: 'hidden' });
  });

  test('reduced motion turns the page\'s animations off', async () => {
    const page = await shelfWith(shelfText(states));
    assert.equal(await page.evaluate(() => jQuery.fx.off), false);
    await page.emulateMedia({ reducedMotion: 'reduce' });
    // The page hears of the change by an event of the media query, which may come a frame later.
    await page.waitForFunction(() => jQuery.fx.off === true, null, { timeout: 5000 });
    assert.equal(await page.evaluate(() => jQuery.fx.off), true);
    await page.evaluate(() => ShowProgress('55001', 'mag', '100'));
    // The completion badge goes without a fade; nothing is left half-faded.
    const opacity = await page.$eval('#shelf_items li:nth-child(1) .done-badge', (b) => getComputedStyle(b).opacity);
    assert.equal(opacity, '1');
  });
});
