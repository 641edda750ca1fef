// The magazine and book stores of the stand-in store in headless Chromium, with a recording
// window.external in the program's place: the native calls of every button, the program's
// page functions (js_UserLogin, js_ReDownLoad), login and logoff, the mode switch, user= with a
// Chinese name, the token refused as a password, the title with markup shown as text.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser, screenshot } from '../support/browser.mjs';
import { startStore, fakeExternal, calls, loginRecord, encodeName } from './store.mjs';

let store, browser;
before(async () => { store = await startStore(); browser = await launchBrowser(); });
after(async () => { await browser?.close(); await store?.stop(); });

const kWait = { timeout: 60000 };

async function open(path, options = {}) {
  const page = await browser.newPage({ viewport: { width: 1127, height: 735 } });
  page.setDefaultTimeout(60000);
  const errors = [];
  page.on('pageerror', (e) => errors.push(e.message));
  page.errors = errors;
  await page.addInitScript(fakeExternal(options));
  await page.goto(store.url + path, kWait);
  await page.waitForSelector('#grid .card', kWait);
  return page;
}

const anonymous = '?vs=1&user=&pass=&source=';
async function demoQuery() {
  const record = await loginRecord(store.url, 'demo', 'demo123');
  return { record, query: `?vs=1&user=${encodeName('demo')}&pass=${record.password}&source=` };
}

test('the magazine store loads, tells the program, and shows covers, prices and pages', async () => {
  const page = await open('/ebooks/magazine/' + anonymous, { loggedOut: true });
  try {
    assert.deepEqual((await calls(page))[0], ['C_HtmlLoad']);
    assert.equal(await page.locator('#login').textContent(), '登录');
    const cards = page.locator('#grid .card');
    assert.equal(await cards.count(), 18);
    // Covers come from the store and load as pictures.
    await page.waitForFunction(() => [...document.querySelectorAll('#grid img.cover, .hero img')]
      .every((i) => i.complete && i.naturalWidth > 0), null, kWait);
    const prices = await page.locator('#grid .price').allTextContents();
    assert.ok(prices.includes('免费') && prices.some((p) => /^¥\d+\.\d\d$/.test(p)), prices.join());
    await screenshot(page, 'storepages-magazine-store');
    // Paging: the second page holds other issues.
    const first = await cards.evaluateAll((c) => c.map((x) => x.dataset.pid));
    await page.locator('#pager button', { hasText: '2' }).click();
    const second = await page.locator('#grid .card').evaluateAll((c) => c.map((x) => x.dataset.pid));
    assert.equal(first.length + second.length, 36);
    assert.equal(first.filter((p) => second.includes(p)).length, 0);
    // A category shows only its issues, with its sub-entries.
    await page.locator('.cat', { hasText: '财经商业' }).click();
    assert.equal(await page.locator('#grid .card').count(), 6);
    assert.ok(await page.locator('.cat.sub', { hasText: '投资理财' }).isVisible());
    assert.deepEqual(page.errors, []);
  } finally { await page.close(); }
});

test('each button calls the native method with its arguments; js_ReDownLoad shows the outcome', async () => {
  const page = await open('/ebooks/magazine/' + anonymous, { loggedOut: true });
  try {
    await calls(page, { clear: true });
    const card = page.locator('#grid .card[data-pid="55015"]');
    await card.locator('.dl').click();
    assert.equal(await card.locator('.dl').textContent(), '请求中…');
    await card.locator('.read').click();
    await card.locator('.cover-wrap').click();
    await page.locator('#go-shelf').click();
    assert.deepEqual(await calls(page, { clear: true }), [
      ['C_DownLoadFile', 'mag', '55015', ''], ['C_ReadFile', 'mag', '55015', ''],
      ['C_ReadFile', 'mag', '55015', ''], ['C_GoShelf', 'mag', '']]);
    const cases = [ // code, sort id, button text, what a second click does
      ['2', '1', '已加入书架', ['C_GoShelf', 'mag', '1']],
      ['1', '1', '已在书架', ['C_GoShelf', 'mag', '1']],
      ['0', '', '重试下载', ['C_DownLoadFile', 'mag', '55015', '']],
    ];
    for (const [code, sort, text, next] of cases) {
      await page.evaluate(([c, s]) => window.js_ReDownLoad(c, s, '55015'), [code, sort]);
      assert.equal(await card.locator('.dl').textContent(), text, code);
      if (code === '2') await screenshot(page, 'storepages-download-feedback');
      assert.equal(await card.locator('.dl').getAttribute('data-state'), code);
      assert.match(await page.locator('.toast').textContent(), /《居家设计》/);
      await card.locator('.dl').click();
      assert.deepEqual((await calls(page, { clear: true })).at(-1), next, code);
    }
    // On the shelf, the read button reads from there (the program decides how).
    await page.evaluate(() => window.js_ReDownLoad('1', '1', '55015'));
    assert.equal(await card.locator('.read').textContent(), '书架阅读');
    await card.locator('.read').click();
    assert.deepEqual(await calls(page), [['C_ReadFile', 'mag', '55015', '']]);
    // An issue of another store or unknown id changes nothing.
    await page.evaluate(() => window.js_ReDownLoad('2', '5', '99999'));
    assert.deepEqual(page.errors, []);
  } finally { await page.close(); }
});

test('login through the page calls C_UserLogin; logoff and js_UserLogin show the state', async () => {
  const page = await open('/ebooks/magazine/' + anonymous, { loggedOut: true });
  try {
    await calls(page, { clear: true });
    const record = await loginRecord(store.url, 'demo', 'demo123');
    const attempts = [ // password, error shown
      ['wrong', '用户名或密码错误'],
      [record.password, '用户名或密码错误'], // the token is no password
    ];
    for (const [pwd, message] of attempts) {
      await page.locator('#login').click();
      await page.fill('#login-dialog input[name=name]', 'demo');
      await page.fill('#login-dialog input[name=pwd]', pwd);
      await page.locator('#login-dialog button[type=submit]').click();
      await page.waitForFunction((m) => document.querySelector('#login-error').textContent === m, message, kWait);
      await page.locator('#login-dialog button', { hasText: '取消' }).click();
    }
    assert.deepEqual(await calls(page), []);
    await page.locator('#login').click();
    await page.fill('#login-dialog input[name=name]', 'demo');
    await page.fill('#login-dialog input[name=pwd]', 'demo123');
    await page.locator('#login-dialog input[name=autologin]').uncheck();
    await screenshot(page, 'storepages-login-dialog');
    await page.locator('#login-dialog button[type=submit]').click();
    await page.waitForSelector('#who', kWait);
    assert.deepEqual(await calls(page, { clear: true }),
      [['C_UserLogin', record.id, 'demo', record.password, '1', '100.00', '0']]);
    assert.match(await page.locator('#who').textContent(), /demo.*余额 ¥100\.00/);
    // The owned issues are marked once the page has learnt them.
    await page.locator('.cat', { hasText: '时尚生活' }).click();
    await page.waitForFunction(() => [...document.querySelectorAll('[data-pid="55003"] .price')]
      .some((p) => p.textContent === '已购'), null, kWait);
    await page.waitForFunction(() => [...document.querySelectorAll('#grid img.cover')]
      .every((i) => i.complete && i.naturalWidth > 0), null, kWait);
    await screenshot(page, 'storepages-magazine-logged-in');
    await page.locator('#logoff').click();
    assert.deepEqual(await calls(page, { clear: true }), [['C_UserLogoff']]);
    assert.equal(await page.locator('#login').textContent(), '登录');
    assert.equal(await page.locator('[data-pid="55003"] .price').first().textContent(), '¥6.00');
    // The program announces a login and a logoff through js_UserLogin.
    await page.evaluate(() => window.js_UserLogin('7', '读者甲', 'x', '0', '12.50'));
    assert.match(await page.locator('#who').textContent(), /读者甲.*¥12\.50/);
    await page.evaluate(() => window.js_UserLogin('', '', '', '', ''));
    assert.equal(await page.locator('#login').count(), 1);
    assert.deepEqual(page.errors, []);
  } finally { await page.close(); }
});

test('a page addressed with user= and pass= answers for that account, Chinese names included', async () => {
  const reg = await fetch(`${store.url}/ebooks/nivora/index.php/userLogin/reg`, {
    method: 'POST',
    body: new URLSearchParams({ name: '书虫小王', pwd: 'secret1', pwd2: 'secret1', email: 'w@example.com',
      code: '', codeVal: '', source: '' }),
  });
  const record = JSON.parse(await reg.text())[0];
  assert.equal(record.result, true);
  const cases = [ // user=, pass=, who the page shows (null: nobody)
    [encodeName('书虫小王'), record.password, '书虫小王'],
    [encodeName('书虫小王'), 'not-the-token', null],
    [Buffer.from('书虫小王', 'utf8').toString('base64'), record.password, null], // not the program's encoding
    [encodeName('demo'), record.password, null], // another account's token
  ];
  for (const [user, pass, who] of cases) {
    const page = await open(`/ebooks/nivora/?vs=1&user=${user}&pass=${pass}&source=`);
    try {
      if (who) assert.match(await page.locator('#who').textContent(), new RegExp(who + '.*¥20\\.00'));
      else assert.equal(await page.locator('#login').count(), 1, user);
    } finally { await page.close(); }
  }
});

test('the mode switch calls C_SetUserMode and shows the other mode\'s store', async () => {
  const { query } = await demoQuery();
  const page = await open('/ebooks/nivora/' + query);
  try {
    assert.match(await page.locator('#mode-personal').getAttribute('class'), /on/);
    await calls(page, { clear: true });
    await Promise.all([page.waitForURL(/\/enter\/nivora\//, kWait), page.locator('#mode-enter').click()]);
    await page.waitForSelector('#grid .card', kWait);
    assert.equal(new URL(page.url()).search, query);
    assert.match(await page.locator('#mode-enter').getAttribute('class'), /on/);
    // The recording starts again with the new document: its first call is C_HtmlLoad.
    assert.deepEqual((await calls(page))[0], ['C_HtmlLoad']);
    await Promise.all([page.waitForURL(/\/ebooks\/nivora\//, kWait), page.locator('#mode-personal').click()]);
    await page.waitForSelector('#grid .card', kWait);
    // Clicking the mode already shown changes nothing.
    await calls(page, { clear: true });
    await page.locator('#mode-personal').click();
    assert.deepEqual(await calls(page), []);
  } finally { await page.close(); }
});

test('the mode switch sends "enter" and then a personal mode', async () => {
  const page = await open('/ebooks/magazine/' + anonymous, { loggedOut: true });
  try {
    await page.evaluate(() => {
      // Keep the calls across the navigation the switch makes.
      window.addEventListener('beforeunload', () => sessionStorage.setItem('calls', JSON.stringify(window.__calls)));
    });
    await Promise.all([page.waitForURL(/\/enter\/magazine\//, kWait), page.locator('#mode-enter').click()]);
    await page.waitForSelector('#grid .card', kWait);
    const before = JSON.parse(await page.evaluate(() => sessionStorage.getItem('calls')));
    assert.deepEqual(before.at(-1), ['C_SetUserMode', 'enter']);
    await page.evaluate(() => {
      window.addEventListener('beforeunload', () => sessionStorage.setItem('calls', JSON.stringify(window.__calls)));
    });
    await Promise.all([page.waitForURL(/\/ebooks\/magazine\//, kWait), page.locator('#mode-personal').click()]);
    await page.waitForSelector('#grid .card', kWait);
    const back = JSON.parse(await page.evaluate(() => sessionStorage.getItem('calls')));
    assert.deepEqual(back.at(-1), ['C_SetUserMode', 'personal']);
  } finally { await page.close(); }
});

test('the book store shows a title with markup as text, and searches', async () => {
  const page = await open('/ebooks/nivora/' + anonymous, { loggedOut: true });
  try {
    const title = page.locator('#grid .card[data-pid="56026"] .title .name');
    assert.equal(await title.textContent(), '<i>标记</i>与排版札记');
    assert.equal(await page.evaluate(() => document.querySelectorAll('i').length), 0);
    await page.waitForFunction(() => [...document.querySelectorAll('#grid img.cover, .hero img')]
      .every((i) => i.complete && i.naturalWidth > 0), null, kWait);
    await screenshot(page, 'storepages-book-store');
    await page.fill('#search', '林青禾');
    assert.deepEqual(await page.locator('#grid .card .name').allTextContents(), ['雨巷来信']);
    await page.fill('#search', '没有这本书');
    assert.match(await page.locator('.empty').textContent(), /没有找到/);
    assert.deepEqual(page.errors, []);
  } finally { await page.close(); }
});

test('the store\'s search address (q=, as the shelf sends a search it could not answer) searches at once', async () => {
  const page = await open('/ebooks/magazine/' + anonymous + '&q=' + encodeURIComponent('数码前沿'), { loggedOut: true });
  try {
    assert.equal(await page.inputValue('#search'), '数码前沿');
    const names = await page.locator('#grid .card .name').allTextContents();
    assert.ok(names.length > 0 && names.every((n) => n.includes('数码前沿')), names.join());
    assert.match(await page.locator('.section-head h2').textContent(), /搜索“数码前沿”/);
    assert.deepEqual(page.errors, []);
  } finally { await page.close(); }
});
