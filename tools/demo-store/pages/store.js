// The stand-in store's pages. Every text from the catalogue or an account is set with
// textContent; the program is reached through window.external (the store views, the read view)
// and answers through the page functions js_UserLogin and js_ReDownLoad.
(function () {
  'use strict';
  var data = JSON.parse(document.getElementById('store-data').textContent);
  var app = document.getElementById('app');

  // -- small helpers ---------------------------------------------------------------------------
  function el(tag, cls, text) {
    var e = document.createElement(tag);
    if (cls) e.className = cls;
    if (text !== undefined && text !== null) e.textContent = String(text);
    return e;
  }
  function add(parent) {
    for (var i = 1; i < arguments.length; i++) if (arguments[i]) parent.appendChild(arguments[i]);
    return parent;
  }
  function button(text, cls, onClick) {
    var b = el('button', 'btn' + (cls ? ' ' + cls : ''), text);
    b.type = 'button';
    if (onClick) b.addEventListener('click', onClick);
    return b;
  }
  // A native method of the view, or undefined when the page is not inside the program.
  function native(name, args) {
    try {
      var x = window.external;
      if (x && typeof x[name] === 'function') return x[name].apply(x, args || []);
    } catch (e) { /* calls fail silently, as in the program */ }
    return undefined;
  }
  function hasNative(name) {
    try { return !!(window.external && typeof window.external[name] === 'function'); }
    catch (e) { return false; }
  }
  function img(src, cls, alt) {
    var i = el('img', cls);
    i.src = src; i.alt = alt || ''; i.decoding = 'async';
    i.referrerPolicy = 'same-origin';
    return i;
  }
  function priceText(issue, owned) {
    if (owned) return '已购';
    return issue.paid ? '¥' + issue.price : '免费';
  }
  function priceClass(issue, owned) {
    return 'price' + (owned ? ' owned' : issue.paid ? '' : ' free');
  }
  var toastTimer = 0;
  function toast(text, actionText, action) {
    var old = document.querySelector('.toast');
    if (old) old.remove();
    var t = add(el('div', 'toast'), el('span', '', text));
    t.setAttribute('role', 'status');
    if (actionText) add(t, button(actionText, 'small', function () { t.remove(); action(); }));
    document.body.appendChild(t);
    clearTimeout(toastTimer);
    toastTimer = setTimeout(function () { t.remove(); }, 4500);
  }
  function form(fields) {
    var body = new URLSearchParams();
    Object.keys(fields).forEach(function (k) { body.append(k, fields[k]); });
    return body;
  }
  var BUY_MESSAGES = { 'exist': '证明已经购买过', '1': '购买成功', 'lack': '余额不足', 'error': '购买失败' };
  // Buys with the account balance; resolves to [ok, message].
  function buy(type, pid, user) {
    var q = '?vs=1&uid=' + encodeURIComponent(user.id) + '&pwd=' + encodeURIComponent(user.pass) +
      '&type=' + encodeURIComponent(type) + '&act=client&username=' + encodeURIComponent(user.user || '') +
      '&pid=' + encodeURIComponent(pid) + '&source=';
    return fetch(data.buyUrl + q, { cache: 'no-store' }).then(function (r) { return r.text(); })
      .then(function (text) {
        return [text === '1' || text === 'exist', BUY_MESSAGES[text] || text];
      }, function () { return [false, '网络连接出错']; });
  }
  // Logs in with the store's login form; resolves to the account record or rejects with a text.
  function login(url, name, pwd, code, codeVal, mode) {
    return fetch(url, {
      method: 'POST', cache: 'no-store',
      headers: { 'Content-Type': 'application/x-www-form-urlencoded' },
      body: form({ name: name, pwd: pwd, code: code, codeVal: codeVal, checked: '1', source: '',
                   radio: mode === 'enter' ? '2' : '1' }).toString()
    }).then(function (r) { return r.text(); }, function () { throw '网络连接出错'; })
      .then(function (text) {
        if (text === '0') throw '用户名或密码错误';
        if (text === '-1') throw '验证码错误';
        var record;
        try { record = JSON.parse(text)[0]; } catch (e) { record = null; }
        if (!record || !record.id) throw '登录失败，请稍后再试';
        return record;
      });
  }
  function field(label, input) {
    return add(el('label', 'field'), el('span', '', label), input);
  }
  function input(name, type, placeholder, maxLength) {
    var i = el('input');
    i.name = name; i.type = type || 'text';
    if (placeholder) i.placeholder = placeholder;
    if (maxLength) i.maxLength = maxLength;
    return i;
  }
  var LIST_NAMES = { getUserBuy: '我的购买', getUserFav: '我的收藏', getUserRead: '我的阅读',
                     getUserFollow: '我的关注' };

  // -- the store (magazines or books) ----------------------------------------------------------
  function Store() {
    var type = data.type;
    var state = { sort: '', cls: '', filter: 'all', query: '', page: 0, user: data.user,
                  downloads: {} };
    var byPid = {};
    data.issues.forEach(function (i) { byPid[i.pid] = i; });

    function owned(issue) {
      return !!(state.user && state.user.ownedKeys &&
                state.user.ownedKeys.indexOf(issue.type + '_' + issue.pid) >= 0);
    }

    // Header
    var top = el('header', 'top');
    var brand = add(el('div', 'brand'), el('div', 'mark', type === 'book' ? '书' : '刊'),
      add(el('div'), el('b', '', '演示商店'), el('div', 'which', data.store)));
    var search = el('div', 'search');
    var searchBox = input('q', 'search', type === 'book' ? '搜索书名、作者' : '搜索刊名、专题', 40);
    searchBox.id = 'search';
    searchBox.addEventListener('input', function () {
      state.query = searchBox.value.trim(); state.page = 0; renderMain();
    });
    // The store's search address: the store page with q= (the bookshelf sends a search it
    // could not answer here).
    var asked = new URLSearchParams(location.search).get('q');
    if (asked && asked.trim()) { searchBox.value = asked.trim(); state.query = asked.trim(); }
    add(search, searchBox);
    var modes = el('div', 'modes');
    var personal = el('button', data.mode === 'ebooks' ? 'on' : '', '个人版');
    var enterprise = el('button', data.mode === 'enter' ? 'on' : '', '企业版');
    personal.id = 'mode-personal'; enterprise.id = 'mode-enter';
    personal.type = enterprise.type = 'button';
    function switchMode(to) {
      if (to === data.mode) return;
      native('C_SetUserMode', [to === 'enter' ? 'enter' : 'personal']);
      location.href = '/' + to + '/' + data.section + '/' + location.search;
    }
    personal.addEventListener('click', function () { switchMode('ebooks'); });
    enterprise.addEventListener('click', function () { switchMode('enter'); });
    add(modes, personal, enterprise);
    var account = el('div', 'account');
    account.id = 'account';
    add(top, brand, search, el('div', 'spacer'), modes, account);

    function renderAccount() {
      account.textContent = '';
      var u = state.user;
      if (!u) {
        add(account, button('登录', 'primary', openLogin));
        account.lastChild.id = 'login';
        return;
      }
      var who = add(el('div', 'who'), add(el('b', '', u.name), u.vip === '1' ? el('span', 'vip', 'VIP') : null),
        el('span', '', '余额 ¥' + u.balance));
      who.id = 'who';
      var off = button('退出', 'ghost small', function () {
        native('C_UserLogoff');
        setUser(null);
      });
      off.id = 'logoff';
      add(account, el('div', 'avatar', u.name.charAt(0).toUpperCase()), who, off);
    }
    function setUser(u) {
      state.user = u;
      if (state.filter === 'owned' && !u) state.filter = 'all';
      renderAccount();
      renderMain();
    }

    // Side: categories
    var side = el('aside', 'side');
    function counted(filterFn) {
      return data.issues.filter(filterFn).length;
    }
    function catButton(text, count, sort, cls, sub) {
      var b = add(el('button', 'cat' + (sub ? ' sub' : '')), el('span', '', text), el('small', '', count));
      b.type = 'button';
      b.dataset.sort = sort; b.dataset.cls = cls;
      b.addEventListener('click', function () {
        state.sort = sort; state.cls = cls; state.page = 0; renderSide(); renderMain();
        main.scrollTop = 0;
      });
      return b;
    }
    function renderSide() {
      side.textContent = '';
      add(side, el('h3', '', '分类'));
      var all = catButton(type === 'book' ? '全部图书' : '全部杂志', data.issues.length, '', '');
      if (!state.sort) all.classList.add('on');
      add(side, all);
      data.categories.forEach(function (c) {
        var b = catButton(c.name, counted(function (i) { return i.sort === c.id; }), c.id, '');
        if (state.sort === c.id && !state.cls) b.classList.add('on');
        add(side, b);
        if (state.sort === c.id) {
          c.items.forEach(function (it) {
            var n = counted(function (i) { return i.cls === it.id; });
            if (!n) return;
            var s = catButton(it.name, n, c.id, it.id, true);
            if (state.cls === it.id) s.classList.add('on');
            add(side, s);
          });
        }
      });
      var links = el('div', 'links');
      var shelf = button('我的书架', 'ghost', function () { native('C_GoShelf', [type, '']); });
      shelf.id = 'go-shelf';
      add(links, shelf);
      if (type === 'mag') {
        var sub = el('a', 'btn ghost', '杂志订阅');
        sub.href = data.subscribeUrl; sub.target = '_blank'; sub.rel = 'noreferrer';
        add(links, sub);
      }
      add(side, links);
    }

    // Main: hero, grid, pager
    var main = el('main', 'main');
    main.id = 'main';
    function visible() {
      var q = state.query.toLowerCase();
      return data.issues.filter(function (i) {
        if (state.sort && i.sort !== state.sort) return false;
        if (state.cls && i.cls !== state.cls) return false;
        if (state.filter === 'free' && i.paid) return false;
        if (state.filter === 'paid' && !i.paid) return false;
        if (state.filter === 'owned' && !owned(i)) return false;
        if (q && (i.name + ' ' + i.date + ' ' + i.author + ' ' + i.rec + ' ' + i.sortName)
          .toLowerCase().indexOf(q) < 0) return false;
        return true;
      });
    }
    function downloadButton(issue) {
      var s = state.downloads[issue.pid];
      var text = '下载', cls = 'small dl';
      if (s === 'pending') { text = '请求中…'; cls += ' pending'; }
      else if (s === '2') { text = '已加入书架'; cls += ' added'; }
      else if (s === '1') { text = '已在书架'; cls += ' onshelf'; }
      else if (s === '0') { text = '重试下载'; cls += ' failed'; }
      var b = button(text, cls, function () { download(issue); });
      b.dataset.state = s || '';
      b.title = s === '1' || s === '2' ? '去书架查看' : '下载到书架';
      return b;
    }
    function readButton(issue) {
      var onShelf = state.downloads[issue.pid] === '1' || state.downloads[issue.pid] === '2';
      var b = button(onShelf ? '书架阅读' : '在线阅读', 'small read', function () {
        native('C_ReadFile', [issue.type, issue.pid, '']);
      });
      return b;
    }
    function download(issue) {
      var s = state.downloads[issue.pid];
      if (s === '1' || s === '2') { native('C_GoShelf', [issue.type, issue.sort]); return; }
      if (s === 'pending') return;
      state.downloads[issue.pid] = 'pending';
      refreshCard(issue.pid);
      var ok = native('C_DownLoadFile', [issue.type, issue.pid, '']);
      if (ok === undefined) {
        state.downloads[issue.pid] = undefined;
        refreshCard(issue.pid);
        toast('请在客户端中下载');
      }
    }
    function card(issue) {
      var own = owned(issue);
      var c = el('article', 'card');
      c.dataset.pid = issue.pid;
      var wrap = el('div', 'cover-wrap');
      add(wrap, img(issue.cover, 'cover', issue.name));
      wrap.title = issue.name + ' ' + issue.date;
      wrap.addEventListener('click', function () { native('C_ReadFile', [issue.type, issue.pid, '']); });
      var meta = add(el('div', 'meta'), el('span', '', type === 'book' ? (issue.author || issue.sortName) : issue.date),
        el('span', priceClass(issue, own), priceText(issue, own)));
      var acts = add(el('div', 'acts'), downloadButton(issue), readButton(issue));
      var title = el('div', 'title');
      if (issue.feature) add(title, el('span', 'flag', issue.feature));
      add(title, el('span', 'name', issue.name));
      add(c, wrap, title, meta, acts);
      return c;
    }
    function refreshCard(pid) {
      var issue = byPid[pid];
      if (!issue) return;
      document.querySelectorAll('[data-pid="' + pid + '"]').forEach(function (node) {
        var acts = node.querySelector('.acts');
        if (!acts) return;
        var dl = downloadButton(issue);
        if (node.classList.contains('hero')) dl.classList.add('primary');
        acts.replaceChild(dl, acts.querySelector('.dl'));
        acts.replaceChild(readButton(issue), acts.querySelector('.read'));
      });
    }
    function hero() {
      var pick = data.issues.filter(function (i) { return i.feature; })[0] || data.issues[0];
      if (!pick) return null;
      var own = owned(pick);
      var h = el('section', 'hero');
      h.dataset.pid = pick.pid;
      h.style.setProperty('--tint', /^#[0-9a-f]{6}$/.test(pick.colour) ? pick.colour : '#444');
      var acts = add(el('div', 'acts'), downloadButton(pick), readButton(pick));
      acts.querySelector('.dl').classList.add('primary');
      if (pick.paid && !own && state.user) {
        add(acts, button('购买 ¥' + pick.price, 'small buy', function () {
          buy(pick.type, pick.pid, state.user).then(function (r) {
            toast(r[1]);
            if (r[0]) { state.user.ownedKeys.push(pick.type + '_' + pick.pid); renderMain(); }
          });
        }));
      }
      var txt = add(el('div', 'txt'), el('div', 'kicker', (pick.feature || '推荐') + ' · ' + pick.sortName),
        el('h1', '', pick.name), el('p', '', pick.date + (pick.author ? ' · ' + pick.author : '') + ' · ' + priceText(pick, own)),
        el('p', '', pick.rec), acts);
      add(h, img(pick.cover, '', pick.name), txt);
      return h;
    }
    function renderMain() {
      main.textContent = '';
      var list = visible();
      var pages = Math.max(1, Math.ceil(list.length / data.pageSize));
      state.page = Math.min(state.page, pages - 1);
      if (!state.sort && !state.query && state.filter === 'all' && state.page === 0) add(main, hero());
      var title = type === 'book' ? '全部图书' : '全部杂志';
      data.categories.forEach(function (c) {
        if (c.id === state.sort) {
          title = c.name;
          c.items.forEach(function (it) { if (it.id === state.cls) title = c.name + ' · ' + it.name; });
        }
      });
      if (state.query) title = '搜索“' + state.query + '”';
      var chips = el('div', 'chips');
      [['all', '全部'], ['free', '免费'], ['paid', '付费']].concat(state.user ? [['owned', '已购']] : [])
        .forEach(function (f) {
          var b = el('button', 'chip' + (state.filter === f[0] ? ' on' : ''), f[1]);
          b.type = 'button'; b.dataset.filter = f[0];
          b.addEventListener('click', function () { state.filter = f[0]; state.page = 0; renderMain(); });
          add(chips, b);
        });
      add(main, add(el('div', 'section-head'), el('h2', '', title), el('span', 'count', list.length + ' 种'), chips));
      if (!list.length) {
        add(main, el('div', 'empty', state.query ? '没有找到相符的书刊，换个词试试。' : '这里还没有书刊。'));
        return;
      }
      var grid = el('div', 'grid');
      grid.id = 'grid';
      list.slice(state.page * data.pageSize, (state.page + 1) * data.pageSize).forEach(function (i) {
        add(grid, card(i));
      });
      add(main, grid);
      if (pages > 1) {
        var pager = el('nav', 'pager');
        pager.id = 'pager';
        function go(n) { state.page = n; renderMain(); main.scrollTop = 0; }
        var prev = el('button', '', '‹'); prev.disabled = state.page === 0;
        prev.addEventListener('click', function () { go(state.page - 1); });
        add(pager, prev);
        for (var n = 0; n < pages; n++) {
          (function (n) {
            var b = el('button', n === state.page ? 'on' : '', n + 1);
            b.addEventListener('click', function () { go(n); });
            add(pager, b);
          })(n);
        }
        var next = el('button', '', '›'); next.disabled = state.page === pages - 1;
        next.addEventListener('click', function () { go(state.page + 1); });
        add(pager, next);
        add(main, pager);
      }
    }

    // Login dialog
    function openLogin() {
      var overlay = el('div', 'overlay');
      overlay.id = 'login-dialog';
      var dlg = el('form', 'dialog');
      var name = input('name', 'text', '用户名', 40);
      var pwd = input('pwd', 'password', '密码', 40);
      var code = String(Date.now());
      var codeVal = input('codeVal', 'text', '验证码', 4);
      var auto = input('autologin', 'checkbox');
      auto.checked = true;
      var error = el('div', 'error');
      error.id = 'login-error';
      add(dlg, el('h2', '', '登录'), el('p', 'sub', data.modeName + ' · 登录后可购买和同步书架'),
        field('用户名', name), field('密码', pwd));
      if (data.checkCode) {
        var pic = img(data.codeUrl + '?r=' + Math.random() + '&code=' + code, '', '验证码');
        add(dlg, field('验证码', add(el('div', 'code-row'), codeVal, pic)));
      }
      var forgot = el('a', '', '忘记密码？');
      forgot.href = '/magazine/forgetpass.php'; forgot.target = '_blank'; forgot.rel = 'noreferrer';
      add(dlg, add(el('label', 'check'), auto, el('span', '', '下次自动登录')), error,
        add(el('div', 'row'), forgot, button('取消', '', close), add(button('登录', 'primary'))));
      dlg.lastChild.lastChild.type = 'submit';
      function close() { overlay.remove(); }
      overlay.addEventListener('click', function (e) { if (e.target === overlay) close(); });
      dlg.addEventListener('submit', function (e) {
        e.preventDefault();
        if (!name.value.trim() || !pwd.value) { error.textContent = '请输入用户名和密码'; return; }
        error.textContent = '';
        login(data.loginUrl, name.value.trim(), pwd.value, code, codeVal.value, data.mode)
          .then(function (r) {
            native('C_UserLogin', [r.id, r.username, r.password, r.vip, r.ubank, auto.checked ? '1' : '0']);
            close();
            setUser({ id: r.id, name: r.username, vip: r.vip, balance: r.ubank, pass: r.password,
                      ownedKeys: [] });
            loadOwned();
            toast('欢迎，' + r.username);
          }, function (why) { error.textContent = String(why); });
      });
      add(overlay, dlg);
      document.body.appendChild(overlay);
      name.focus();
    }
    function loadOwned() {
      var u = state.user;
      if (!u) return;
      fetch('/ebooks/api/?vs=1&act=bought&uid=' + encodeURIComponent(u.id) + '&pwd=' +
            encodeURIComponent(u.pass), { cache: 'no-store' })
        .then(function (r) { return r.json(); })
        .then(function (keys) { if (state.user === u) { u.ownedKeys = keys; renderMain(); } },
              function () {});
    }

    // The program's calls
    window.js_UserLogin = function (id, name, pwd, vip, money) {
      if (!name) { setUser(null); return; }
      setUser({ id: String(id), name: String(name), vip: String(vip), balance: String(money || '0.00'),
                pass: String(pwd), ownedKeys: [] });
      loadOwned();
    };
    window.js_ReDownLoad = function (code, sortId, pid) {
      code = String(code); pid = String(pid);
      var issue = byPid[pid];
      if (!issue) return;
      state.downloads[pid] = code;
      refreshCard(pid);
      var goShelf = function () { native('C_GoShelf', [issue.type, String(sortId) || issue.sort]); };
      if (code === '2') toast('《' + issue.name + '》已加入书架，开始下载', '去书架', goShelf);
      else if (code === '1') toast('《' + issue.name + '》已在书架上', '去书架', goShelf);
      else toast('暂时无法下载《' + issue.name + '》，请稍后重试');
    };

    var body = add(el('div', 'body'), side, main);
    add(app, top, body);
    app.className = 'store';
    renderAccount();
    renderSide();
    renderMain();
    native('C_HtmlLoad');
  }

  // -- online reading --------------------------------------------------------------------------
  function Online() {
    var issue = data.issue;
    var reader = el('div', 'reader');
    app.appendChild(reader);
    var bar = el('header', 'rbar');
    var closeBtn = button('关闭', '', function () { native('C_Close'); });
    closeBtn.id = 'close';
    if (!issue) {
      add(bar, add(el('div', 't'), el('b', '', '在线阅读')), closeBtn);
      add(reader, bar, add(el('div', 'rmsg'), el('p', '', '找不到要阅读的书刊，它可能已经下架。')));
      return;
    }
    var user = data.user;
    var owned = !issue.paid || !data.preview;
    var badge = data.preview ? el('span', 'badge', '试读 ' + data.allowed + '/' + issue.pages + ' 页')
      : el('span', 'badge whole', '共 ' + issue.pages + ' 页');
    badge.id = 'badge';
    add(bar, add(el('div', 't'), el('b', '', issue.name), el('span', '', issue.date), badge));
    function doBuy() {
      if (!user) { native('ShowLoginDlg'); return; }
      buy(issue.type, issue.pid, user).then(function (r) {
        toast(r[1]);
        if (r[0]) location.reload();
      });
    }
    if (issue.paid && data.preview) {
      var b = button('购买全本 ¥' + issue.price, 'primary', doBuy);
      b.id = 'buy';
      add(bar, b);
    }
    if (!user) {
      var lg = button('登录', '', function () { native('ShowLoginDlg'); });
      lg.id = 'login';
      add(bar, lg);
    }
    var shelf = button('去书架', '', function () { native('C_GoShelf', [issue.type, issue.sort]); });
    shelf.id = 'go-shelf';
    add(bar, shelf, closeBtn);

    var stage = el('div', 'stage');
    stage.id = 'stage';
    var strip = el('nav', 'strip');
    strip.id = 'strip';
    var pageNo = el('span', 'pageno');
    var urls = data.pageUrls;
    var spreads = Math.ceil(urls.length / 2) + (data.preview ? 1 : 0);
    var at = 0;
    var prev = el('button', 'nav prev', '‹'), next = el('button', 'nav next', '›');
    prev.type = next.type = 'button';
    prev.title = '上一页'; next.title = '下一页';
    prev.addEventListener('click', function () { show(at - 1); });
    next.addEventListener('click', function () { show(at + 1); });
    function show(n) {
      at = Math.max(0, Math.min(spreads - 1, n));
      stage.textContent = '';
      var first = at * 2;
      if (first < urls.length) {
        add(stage, img(urls[first], 'pg', '第' + (first + 1) + '页'));
        if (first + 1 < urls.length) add(stage, img(urls[first + 1], 'pg', '第' + (first + 2) + '页'));
        pageNo.textContent = (first + 1) + (first + 1 < urls.length ? '–' + (first + 2) : '') +
          ' / ' + issue.pages + ' 页';
      } else {
        var end = add(el('div', 'endcard'), img(issue.cover, '', issue.name), el('h2', '', '试读结束'),
          el('p', '', '购买后可阅读全部 ' + issue.pages + ' 页' + (user ? '，从余额支付 ¥' + issue.price : '，请先登录')));
        end.id = 'preview-end';
        add(end, button(user ? '购买全本 ¥' + issue.price : '登录后购买', 'primary', doBuy));
        add(stage, end);
        pageNo.textContent = '试读 ' + urls.length + ' / ' + issue.pages + ' 页';
      }
      prev.disabled = at === 0; next.disabled = at === spreads - 1;
      add(stage, prev, next);
      strip.querySelectorAll('button').forEach(function (b, i) {
        b.classList.toggle('on', Math.floor(i / 2) === at);
      });
    }
    urls.forEach(function (u, i) {
      var t = add(el('button'), img(u, '', String(i + 1)));
      t.type = 'button'; t.title = '第 ' + (i + 1) + ' 页';
      t.addEventListener('click', function () { show(Math.floor(i / 2)); });
      add(strip, t);
    });
    if (data.preview) {
      for (var n = urls.length; n < issue.pages && n < urls.length + 4; n++)
        add(strip, el('span', 'locked', n + 1));
    }
    document.addEventListener('keydown', function (e) {
      if (e.key === 'ArrowRight' || e.key === 'PageDown') show(at + 1);
      else if (e.key === 'ArrowLeft' || e.key === 'PageUp') show(at - 1);
    });
    add(reader, bar, stage, add(el('footer', 'foot'), strip, pageNo));
    show(0);
    if (owned && !issue.paid) badge.textContent = '免费 · 共 ' + issue.pages + ' 页';
  }

  // -- book information (in the bookshelf's layer) ---------------------------------------------
  // Inside the layer's frame the page has no window.external of its own: it asks the page that
  // opened the layer, which decides.
  function hostCall(name, args) {
    if (hasNative(name)) return native(name, args);
    if (window.parent !== window) window.parent.postMessage({ source: 'demo-store', call: name, args: args }, '*');
    return undefined;
  }
  function Info() {
    var issue = data.issue;
    var box = el('div', 'infobox');
    app.appendChild(box);
    if (!issue) {
      box.style.display = 'block';
      add(box, el('h1', '', '找不到这本书刊'), el('p', 'm', '它可能已经下架。'));
      return;
    }
    var right = el('div');
    if (LIST_NAMES[data.act]) add(right, el('span', 'from', '来自「' + LIST_NAMES[data.act] + '」'));
    add(right, el('h1', '', issue.name),
      el('div', 'm', [issue.sortName, issue.date, issue.author, issue.pages + ' 页'].filter(Boolean).join(' · ')),
      el('p', 'd', issue.description), el('p', 'r', issue.rec));
    var price = el('span', 'pricebig' + (issue.paid ? '' : ' free'), issue.paid ? '¥' + issue.price : '免费');
    var read = button('在线阅读', 'primary', function () { hostCall('C_ReadFile', [issue.type, issue.pid, '']); });
    read.id = 'read';
    var dl = button('下载到书架', '', function () { hostCall('C_DownLoadFile', [issue.type, issue.pid, '']); });
    dl.id = 'download';
    add(right, add(el('div', 'acts'), price, read, dl));
    add(box, img(issue.cover, 'cv', issue.name), right);
    if (data.related && data.related.length) {
      var more = el('div', 'related');
      add(more, el('h2', '', '同类推荐'));
      var row = el('div', 'row');
      data.related.forEach(function (r) {
        var a = add(el('a', 'rel'), img(r.cover, '', r.name), el('span', '', r.name));
        a.href = location.pathname + '?id=' + encodeURIComponent(r.id) + '&act=' + encodeURIComponent(data.act || '');
        a.title = r.name + ' ' + r.date;
        add(row, a);
      });
      add(box, add(more, row));
    }
  }

  // -- buying from an issue's preview ----------------------------------------------------------
  function Buy() {
    var issue = data.issue;
    var wrap = add(el('div', 'plain'));
    var panel = el('div', 'panel');
    add(app, add(wrap, panel));
    if (!issue) { add(panel, el('h1', '', '找不到这本书刊')); return; }
    add(panel, add(el('div', 'buyhead'), img(issue.cover, '', issue.name),
      add(el('div'), el('h1', '', issue.name),
        el('p', 'sub', issue.date + ' · 共 ' + issue.pages + ' 页 · 用账号余额购买，即可阅读全本'),
        el('span', 'pricebig' + (issue.paid ? '' : ' free'), issue.paid ? '¥' + issue.price : '免费'))));
    var notice = el('div', 'notice hidden');
    notice.id = 'notice';
    var f = el('form');
    var name = input('name', 'text', '用户名', 40), pwd = input('pwd', 'password', '密码', 40);
    var code = String(Date.now()), codeVal = input('codeVal', 'text', '验证码', 4);
    add(f, field('用户名', name), field('密码', pwd));
    if (data.checkCode) add(f, field('验证码', add(el('div', 'code-row'), codeVal,
      img(data.codeUrl + '?r=' + Math.random() + '&code=' + code, '', '验证码'))));
    var submit = button('登录并购买', 'primary');
    submit.type = 'submit';
    var back = button('返回', '', function () { history.back(); });
    add(f, add(el('div', 'row'), back, submit));
    f.querySelector('.row').style.cssText = 'display:flex;gap:10px;justify-content:flex-end';
    function say(text, ok) {
      notice.textContent = text;
      notice.className = 'notice' + (ok ? ' ok' : '');
    }
    f.addEventListener('submit', function (e) {
      e.preventDefault();
      if (!name.value.trim() || !pwd.value) { say('请输入用户名和密码'); return; }
      login(data.loginUrl, name.value.trim(), pwd.value, code, codeVal.value, 'ebooks')
        .then(function (r) {
          return buy(issue.type, issue.pid, { id: r.id, pass: r.password, user: '' });
        })
        .then(function (r) {
          if (!r[0]) { say(r[1]); return; }
          say(r[1] + '。关闭本页后从书架重新打开，即可阅读全部 ' + issue.pages + ' 页。', true);
          f.textContent = '';
          add(f, add(el('div', 'row'),
            button('去书架', '', function () { native('C_GoShelf', [issue.type, issue.sort]); }),
            button('关闭', 'primary', function () { native('C_Close'); })));
          f.querySelector('.row').style.cssText = 'display:flex;gap:10px;justify-content:flex-end';
        }, function (why) { say(String(why)); });
    });
    add(panel, notice, f);
  }

  // -- plain forms (posted to the page itself) -------------------------------------------------
  function postForm(fields, submitText) {
    var f = el('form');
    f.method = 'post';
    f.action = location.pathname + location.search;
    fields.forEach(function (x) { add(f, x); });
    var s = button(submitText, 'primary');
    s.type = 'submit';
    s.style.width = '100%';
    add(f, s);
    return f;
  }
  function plainPanel(title, sub, wide) {
    var panel = el('div', 'panel' + (wide ? ' wide' : ''));
    add(app, add(el('div', 'plain'), panel));
    add(panel, el('h1', '', title), el('p', 'sub', sub));
    if (data.message) {
      var n = el('div', 'notice' + (data.ok ? ' ok' : ''), data.message);
      n.id = 'notice';
      add(panel, n);
    }
    return panel;
  }
  function Forgot() {
    var panel = plainPanel('找回密码', '输入注册时的用户名和邮箱，我们会把重设密码的链接发到邮箱。');
    add(panel, postForm([field('用户名', input('name', 'text', '', 40)),
                         field('邮箱', input('email', 'email', 'name@example.com', 80))], '发送重设邮件'));
  }
  function EditPwd() {
    var panel = plainPanel('修改密码', '修改后，已登录的客户端需要用新密码重新登录。');
    add(panel, postForm([field('用户名', input('name', 'text', '', 40)),
                         field('原密码', input('old', 'password', '', 40)),
                         field('新密码', input('pwd', 'password', '至少 6 位', 40)),
                         field('确认新密码', input('pwd2', 'password', '', 40))], '修改密码'));
  }
  function Subscribe() {
    var panel = plainPanel('杂志订阅', '订阅后，每期新刊都会出现在客户端“我的关注”里。', true);
    var select = el('select');
    select.name = 'pid';
    data.plans.forEach(function (p) {
      var o = el('option', '', p.name + '（全年 ¥' + p.year + '）');
      o.value = p.pid;
      add(select, o);
    });
    var f = postForm([field('杂志', select), field('用户名', input('name', 'text', '', 40)),
                      field('密码', input('pwd', 'password', '', 40))], '订阅');
    f.className = 'subform';
    f.lastChild.style.width = 'auto';
    f.lastChild.style.height = '38px';
    add(panel, f);
    var plans = el('div', 'plans');
    data.plans.forEach(function (p) {
      add(plans, add(el('div', 'plan'), img(p.cover, '', p.name), el('b', '', p.name),
        el('span', '', p.sortName + ' · 全年 ¥' + p.year)));
    });
    add(panel, plans);
  }

  var pages = { store: Store, online: Online, info: Info, buy: Buy, forgot: Forgot, editpwd: EditPwd,
                subscribe: Subscribe };
  (pages[document.body.dataset.page] || function () {})();
})();
