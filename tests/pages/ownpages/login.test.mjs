// The login page against the stand-in store: its two modes, field limits, the verification
// picture, every login and registration message in its order, the requests and their replies.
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

const kLoginSize = { width: 492, height: 433 };

async function loginPage(plan = {}) {
  const page = await suite.open('login.html', {
    store: { api: store.url, web: store.url, account: store.url }, ...plan,
  }, kLoginSize);
  page.posts = [];
  page.on('request', (r) => {
    if (r.method() === 'POST') page.posts.push([r.url().slice(store.url.length), new URLSearchParams(r.postData() || '')]);
  });
  return page;
}

const tip = (page) => page.textContent('#tip');

async function fill(page, fields) {
  for (const [id, value] of Object.entries(fields)) await page.fill(`#${id}`, value);
}

// Clicks and waits until the message line shows something or the program gets a new login.
async function submit(page, button = '#login_button') {
  const before = await page.evaluate(() => {
    document.querySelector('#tip').textContent = '';
    return window.__calls.filter((c) => c[0] === 'C_LoginOK').length;
  });
  await page.click(button);
  await page.waitForFunction((n) => document.querySelector('#tip').textContent !== ''
    || window.__calls.filter((c) => c[0] === 'C_LoginOK').length > n, before, { timeout: 15000 });
}

describe('login page', () => {
  test('start: C_GetLoginMode decides the button for reading without an account', async () => {
    for (const [readMode, shown] of [[true, true], [false, false]]) {
      const page = await loginPage({ readMode });
      assert.deepEqual(await calls(page), [['C_GetLoginMode', '']]);
      assert.equal(await page.isVisible('#experience_button'), shown);
      if (shown) {
        await page.click('#experience_button');
        assert.deepEqual(await callsOf(page, 'C_ExperienceRead'), [['C_ExperienceRead', '']]);
      }
      assert.ok(await page.isChecked('#radio_user'));
      assert.ok(await page.isChecked('#autologin'));
    }
  });

  test('the program selects the enterprise mode with js_setEnter', async () => {
    const page = await loginPage({ enterMode: true });
    assert.deepEqual(await calls(page), [['C_GetLoginMode', ''], ['C_SetUserMode', 'enter']]);
    assert.ok(await page.isChecked('#radio_enter'));
  });

  test('the mode pictures switch the mode and tell the program', async () => {
    const page = await loginPage();
    await page.click('#mode_enter .mode-picture');
    assert.ok(await page.isChecked('#radio_enter'));
    await page.click('#mode_user .mode-picture');
    assert.ok(await page.isChecked('#radio_user'));
    assert.deepEqual(await callsOf(page, 'C_SetUserMode'), [['C_SetUserMode', 'enter'], ['C_SetUserMode', 'user']]);
    // The radio itself: card and radio agree afterwards.
    for (const [radio, card, other] of [['#radio_enter', '#mode_enter', '#mode_user'],
      ['#radio_user', '#mode_user', '#mode_enter']]) {
      await page.click(radio);
      assert.ok(await page.isChecked(radio), radio);
      assert.ok(await page.$eval(card, (e) => e.classList.contains('selected')), card);
      assert.ok(!(await page.$eval(other, (e) => e.classList.contains('selected'))), other);
    }
  });

  test('field limits', async () => {
    const page = await loginPage();
    await page.click('#reg_button');
    for (const [id, limit] of [['username', 24], ['pwd', 16], ['pwd2', 16]]) {
      await page.fill(`#${id}`, '');
      await page.type(`#${id}`, 'x'.repeat(limit + 5));
      assert.equal((await page.inputValue(`#${id}`)).length, limit, id);
    }
  });

  test('the verification picture comes from the store, and its time is the posted code', async () => {
    const page = await loginPage();
    const src = await page.getAttribute('#code_picture', 'src');
    const m = new RegExp(`^${store.url}/enter/nivora/index\\.php/UserLogin/clientCode/\\?r=[0-9.]+&code=(\\d{13})$`).exec(src);
    assert.ok(m, src);
    await page.waitForFunction(() => document.querySelector('#code_picture').naturalWidth > 0, null, { timeout: 15000 });
    await fill(page, { username: 'demo', pwd: 'demo123', code: '1234' });
    await submit(page);
    assert.equal(page.posts[0][1].get('code'), m[1]);
    assert.equal(page.posts[0][1].get('codeVal'), '1234');
    // Clicking the picture asks for a new one.
    await page.click('#code_picture');
    assert.notEqual(await page.getAttribute('#code_picture', 'src'), src);
  });

  test('login messages, in their order, and what is posted', async () => {
    const page = await loginPage();
    const cases = [
      // [mode, name, password, message or null for a hand-over, address posted to or null]
      ['user', '', '', '用户名不能为空', null],
      ['user', '   ', 'x', '用户名不能为空', null],
      ['user', 'demo', '', '密码不能为空', null],
      ['user', 'staff@quorvex', 'staff123', '登录失败 , 用户名或密码错误', null],
      ['user', 'demo', 'wrong', '登录失败 , 用户名或密码错误', '/ebooks/nivora/index.php/userLogin/login'],
      ['user', 'a.b@c.d', 'x', '登录失败 , 用户名或密码错误', '/ebooks/nivora/index.php/userLogin/login'],
      ['user', 'someone@mail.example', 'x', '登录失败 , 用户名或密码错误', '/ebooks/nivora/index.php/userLogin/login'],
      ['enter', 'demo', 'demo123', '登录失败 , 用户名或密码错误', '/enter/nivora/index.php/userLogin/login'],
    ];
    for (const [mode, name, pwd, message, address] of cases) {
      await page.click(mode === 'enter' ? '#mode_enter' : '#mode_user');
      page.posts.length = 0;
      await fill(page, { username: name, pwd });
      await submit(page);
      assert.equal(await tip(page), message, `${mode} ${name}/${pwd}`);
      assert.deepEqual(page.posts.map((p) => p[0]), address ? [address] : [], `${mode} ${name}/${pwd}`);
    }
  });

  test('a personal login hands the store\'s record to the program, with the automatic-login box', async () => {
    for (const [checked, last] of [[true, '1'], [false, '0']]) {
      const page = await loginPage();
      await fill(page, { username: ' demo ', pwd: 'demo123' });
      await page.setChecked('#autologin', checked);
      await submit(page);
      const [, , , token, vip, money, auto] = (await callsOf(page, 'C_LoginOK'))[0];
      assert.deepEqual(await callsOf(page, 'C_LoginOK'), [['C_LoginOK', '1', 'demo', token, vip, money, auto]]);
      assert.ok(token && token !== 'demo123', token);  // the store's token, not the password
      assert.equal(vip, '1');
      assert.equal(money, '100.00');
      assert.equal(auto, last);
      const form = page.posts[0][1];
      assert.deepEqual([...form.keys()].sort(), ['checked', 'code', 'codeVal', 'name', 'pwd', 'radio', 'source']);
      assert.deepEqual([form.get('name'), form.get('pwd'), form.get('checked'), form.get('source'), form.get('radio')],
        ['demo', 'demo123', last, '', '1']);
    }
  });

  test('an enterprise login goes to the enterprise address with radio 2', async () => {
    const page = await loginPage();
    await page.click('#mode_enter');
    await fill(page, { username: 'staff@quorvex', pwd: 'staff123' });
    await submit(page);
    assert.equal(page.posts[0][0], '/enter/nivora/index.php/userLogin/login');
    assert.equal(page.posts[0][1].get('radio'), '2');
    assert.equal((await callsOf(page, 'C_LoginOK'))[0][2], 'staff@quorvex');
  });

  test('a source text sends every login to the personal address', async () => {
    const page = await loginPage();
    await page.click('#mode_enter');
    await page.evaluate(() => js_SetSource('shop'));
    await fill(page, { username: 'staff@quorvex', pwd: 'staff123' });
    await submit(page);
    assert.equal(page.posts[0][0], '/ebooks/nivora/index.php/userLogin/login');
    assert.equal(page.posts[0][1].get('source'), 'shop');
  });

  test('replies "-1" and unusable replies show "未知错误"; no reply says the server cannot be reached', async () => {
    const page = await loginPage();
    let dialogs = 0;
    page.on('dialog', (d) => { dialogs++; d.dismiss(); });
    for (const body of ['-1', ' -1\r\n', 'alert("evaluated")', '[]', '{"id":"1"}']) {
      await page.unroute(/userLogin\/login/).catch(() => {});
      await page.route(/userLogin\/login/, (route) => route.fulfill({ status: 200, body, headers: { 'Access-Control-Allow-Origin': '*' } }));
      await fill(page, { username: 'demo', pwd: 'demo123' });
      await submit(page);
      assert.equal(await tip(page), '未知错误', JSON.stringify(body));
    }
    await page.unroute(/userLogin\/login/);
    await page.route(/userLogin\/login/, (route) => route.abort());
    await submit(page);
    assert.equal(await tip(page), '无法连接服务器，请检查网络后重试');
    assert.equal(dialogs, 0);
    assert.deepEqual(await callsOf(page, 'C_LoginOK'), []);
  });

  test('Enter anywhere in the page logs in', async () => {
    const page = await loginPage();
    await fill(page, { username: 'demo', pwd: 'demo123' });
    await page.focus('#code');
    await page.keyboard.press('Enter');
    await page.waitForFunction(() => window.__calls.some((c) => c[0] === 'C_LoginOK'), null, { timeout: 15000 });
    assert.equal((await callsOf(page, 'C_LoginOK'))[0][2], 'demo');
    // Enter on a button does that button's work instead.
    await clearCalls(page);
    await page.focus('#close_button');
    await page.keyboard.press('Enter');
    assert.deepEqual(await calls(page), [['C_LoginClose', '']]);
  });

  test('the close button and the two account links', async () => {
    const page = await loginPage();
    await page.click('#close_button');
    assert.deepEqual(await callsOf(page, 'C_LoginClose'), [['C_LoginClose', '']]);
    for (const [link, path] of [['#forget_link', '/magazine/forgetpass.php'], ['#edit_pwd_link', '/enter/edit_pwd.php']]) {
      const [popup] = await Promise.all([page.waitForEvent('popup', { timeout: 15000 }), page.click(link)]);
      await popup.waitForURL(`${store.url}${path}`, { timeout: 15000 });
      assert.equal(popup.url(), `${store.url}${path}`);
      await popup.close();
    }
  });
});

describe('registration', () => {
  test('the register button shows the password-again and e-mail fields', async () => {
    const page = await loginPage();
    assert.equal(await page.isVisible('#pwd2'), false);
    assert.equal(await page.isVisible('#email'), false);
    await page.click('#reg_button');
    assert.ok(await page.isVisible('#pwd2'));
    assert.ok(await page.isVisible('#email'));
    await page.click('#back_button');
    assert.equal(await page.isVisible('#pwd2'), false);
  });

  test('registration messages, in their order, post nothing', async () => {
    const page = await loginPage();
    await page.click('#reg_button');
    const cases = [
      [['', 'secret1', 'secret1', 'a@b.com'], '用户名不能为空'],
      [['ab', 'secret1', 'secret1', 'a@b.com'], '用户名由汉字、字母、数字、下划线组成,3-12个字符'],
      [['abcdefghijklm', 'secret1', 'secret1', 'a@b.com'], '用户名由汉字、字母、数字、下划线组成,3-12个字符'],
      [['读者-1', 'secret1', 'secret1', 'a@b.com'], '用户名由汉字、字母、数字、下划线组成,3-12个字符'],
      [['读者_01', 'short', 'short', 'bad'], '密码不能小于6位'],
      [['读者_01', 'secret1', 'secret2', 'bad'], '两次密码不一致'],
      [['读者_01', 'secret1', 'secret1', 'bad'], '邮箱不正确'],
      [['读者_01', 'secret1', 'secret1', 'a@b'], '邮箱不正确'],
      [['读者_01', 'secret1', 'secret1', 'a@b.c1'], '邮箱不正确'],
      [['读者_01', 'secret1', 'secret1', 'a@b.x.y.z.w'], '邮箱不正确'],
    ];
    for (const [[username, pwd, pwd2, email], message] of cases) {
      await fill(page, { username, pwd, pwd2, email });
      await submit(page, '#reg_submit');
      assert.equal(await tip(page), message, `${username} ${pwd}/${pwd2} ${email}`);
    }
    assert.deepEqual(page.posts, []);
  });

  test('a registration the store refuses shows its msg as text; one it accepts logs in', async () => {
    const page = await loginPage();
    const alerts = [];
    page.on('dialog', (d) => { alerts.push(d.message()); d.accept(); });
    await page.click('#reg_button');
    await fill(page, { username: 'demo', pwd: 'secret1', pwd2: 'secret1', email: 'demo@mail.example.com' });
    await submit(page, '#reg_submit');
    assert.equal(await tip(page), '用户名已存在');
    assert.equal(page.posts[0][0], '/ebooks/nivora/index.php/userLogin/reg');
    assert.deepEqual([...page.posts[0][1].keys()].sort(), ['code', 'codeVal', 'email', 'name', 'pwd', 'pwd2', 'source']);

    await fill(page, { username: '新读者_7', email: 'new.reader@mail.example.com' });
    await submit(page, '#reg_submit');
    assert.deepEqual(alerts, ['注册成功']);
    const [call] = await callsOf(page, 'C_LoginOK');
    assert.deepEqual([call[2], call[4], call[6]], ['新读者_7', '0', '1']);

    // A hostile msg stays text.
    const hostile = '<img src=x onerror="window.__pwned=1">';
    await page.route(/userLogin\/reg/, (route) => route.fulfill({ status: 200, headers: { 'Access-Control-Allow-Origin': '*' },
      body: JSON.stringify([{ result: false, msg: hostile }]) }));
    await submit(page, '#reg_submit');
    assert.equal(await tip(page), hostile);
    assert.equal(await page.$$eval('#tip img', (l) => l.length), 0);
    assert.equal(await page.evaluate(() => window.__pwned), undefined);
  });

  test('the store\'s base addresses come from the program, else from the stand-in store', async () => {
    const cases = [
      [undefined, ['http://127.0.0.1:8180', 'http://127.0.0.1:8180', 'http://127.0.0.1:8180']],
      [{ api: 'http://api.test:81/', web: 'https://web.test', account: 'http://account.test//' },
        ['http://api.test:81', 'https://web.test', 'http://account.test']],
      [{ api: 'javascript:alert(1)', web: '', account: 'file:///etc' },
        ['http://127.0.0.1:8180', 'http://127.0.0.1:8180', 'http://127.0.0.1:8180']],
    ];
    for (const [bases, expected] of cases) {
      const page = await suite.open('login.html', { store: bases }, kLoginSize);
      assert.deepEqual(await page.evaluate(() => ['api', 'web', 'account'].map(StoreBase)), expected);
    }
  });

  test('ShowTip shows the program\'s message', async () => {
    const page = await loginPage();
    await page.evaluate(() => ShowTip('请先登录'));
    assert.equal(await tip(page), '请先登录');
  });
});
