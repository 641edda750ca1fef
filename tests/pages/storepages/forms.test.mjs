// The store's plain pages, opened from the login page and the reader in a browser window:
// subscription, forgotten password and password change, filled in as a user would.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser, screenshot } from '../support/browser.mjs';
import { startStore, loginRecord } from './store.mjs';

let store, browser;
before(async () => { store = await startStore(); browser = await launchBrowser(); });
after(async () => { await browser?.close(); await store?.stop(); });

const kWait = { timeout: 60000 };

async function open(path) {
  const page = await browser.newPage({ viewport: { width: 1127, height: 735 } });
  page.setDefaultTimeout(60000);
  page.errors = [];
  page.on('pageerror', (e) => page.errors.push(e.message));
  await page.goto(store.url + path, kWait);
  return page;
}

test('subscription: the plans show, and a subscription lands in the account', async () => {
  const page = await open('/magazine/digi_subscription.php?oemname=quorvex&vs=5');
  try {
    assert.equal(await page.locator('.plan').count(), 12);
    await page.waitForFunction(() => [...document.images].every((i) => i.complete && i.naturalWidth > 0), null, kWait);
    await screenshot(page, 'storepages-subscription');
    await page.selectOption('select[name=pid]', { index: 1 });
    await page.fill('input[name=name]', 'reader');
    await page.fill('input[name=pwd]', 'reader123');
    await Promise.all([page.waitForNavigation(kWait), page.locator('button[type=submit]').click()]);
    assert.match(await page.locator('#notice.ok').textContent(), /订阅成功/);
    const reader = await loginRecord(store.url, 'reader', 'reader123');
    const follow = await (await fetch(`${store.url}/ebook/system/index.php/index/getUserFollow/?class=mag&uid=${reader.id}`)).json();
    assert.equal(follow.length, 1);
    assert.deepEqual(page.errors, []);
  } finally { await page.close(); }
});

test('forgotten and changed password pages answer in place', async () => {
  const cases = [ // path, fields, notice, screenshot
    ['/magazine/forgetpass.php', { name: 'demo', email: 'demo@example.com' }, /如果用户名与邮箱相符/, 'storepages-forgot-password'],
    ['/enter/edit_pwd.php', { name: 'staff@quorvex', old: 'wrong', pwd: 'newpass1', pwd2: 'newpass1' }, /用户名或原密码不正确/, null],
    ['/enter/edit_pwd.php', { name: 'staff@quorvex', old: 'staff123', pwd: 'newpass1', pwd2: 'newpass1' }, /密码已修改/, 'storepages-change-password'],
  ];
  for (const [path, fields, notice, shot] of cases) {
    const page = await open(path);
    try {
      for (const [name, value] of Object.entries(fields)) await page.fill(`input[name=${name}]`, value);
      await Promise.all([page.waitForNavigation(kWait), page.locator('button[type=submit]').click()]);
      assert.match(await page.locator('#notice').textContent(), notice);
      if (shot) await screenshot(page, shot);
      assert.deepEqual(page.errors, []);
    } finally { await page.close(); }
  }
  assert.equal(typeof await loginRecord(store.url, 'staff@quorvex', 'newpass1', 'enter'), 'object');
});
