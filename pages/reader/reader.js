(function () {
  'use strict';

  // Tunables (production values; a test may override them through window.MuravelReaderTunables
  // set before the page loads).
  var T = Object.assign({
    keepDecoded: 12,        // decoded pages kept at most (the current spread and its neighbours fit)
    parallel: 3,            // picture requests at once
    aheadSpreads: 2,        // spreads fetched ahead in the reading direction
    behindSpreads: 1,       // spreads kept behind
    idleMs: 2600,           // controls fade after this long without the mouse
    clickDelayMs: 230,      // a click waits this long for a second one (double click zooms)
    wheelStep: 70,          // wheel distance for one page turn
    wheelPauseMs: 260,      // no second wheel turn before this
    maxZoom: 5,
    spreadAspect: 1.08,     // two pages when the page area is at least this much wider than tall
    spreadMinWidth: 760,
    margin: 18,             // free space around the pages in fit mode
    buyWaitMs: 60000,       // a purchase without an answer frees the button again after this
    messageChars: 300,      // the store's words are shown with at most this many characters
    holdMaxMs: 800,         // longest wait of fetching ahead for the shown page to be painted
    slowMs: 350,            // spinners appear only after this long
    zoomTipMs: 1400,        // the zoom level shows this long after a change
    edgeRoom: 76            // the side arrows show only with this much room beside the pages
  }, window.MuravelReaderTunables || {});

  var $ = function (id) { return document.getElementById(id); };
  var app = $('app'), stage = $('stage'), spreadEl = $('spread'), slider = $('slider');

  // ---------------------------------------------------------------- invoke messages
  var ENTITIES = { lt: '<', gt: '>', amp: '&', quot: '"', apos: "'" };
  function unescapeXml(s) {
    return s.replace(/&(#x[0-9a-fA-F]+|#[0-9]+|lt|gt|amp|quot|apos);/g, function (m, e) {
      if (e.charAt(0) === '#') {
        var code = e.charAt(1) === 'x' || e.charAt(1) === 'X' ? parseInt(e.slice(2), 16) : parseInt(e.slice(1), 10);
        return code > 0 && code <= 0x10ffff ? String.fromCodePoint(code) : m;
      }
      return ENTITIES[e];
    });
  }
  function escapeXml(s) {
    return String(s).replace(/[&<>"']/g, function (c) {
      return { '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&apos;' }[c];
    });
  }
  // Our calls carry string arguments only, escaped.
  function invokeText(name, args) {
    var out = '<invoke name="' + escapeXml(name) + '" returntype="xml"><arguments>';
    for (var i = 0; i < args.length; i++) out += '<string>' + escapeXml(args[i]) + '</string>';
    return out + '</arguments></invoke>';
  }
  // Values of the string elements, then of the number elements ("null" reads as empty). The
  // host may insert its values unescaped, so the elements are cut out by their tags rather than
  // parsed as XML: a message holding "<script>" stays text.
  function argumentValues(body) {
    var values = [], m;
    var strings = /<string\s*\/>|<string(?:\s[^>]*)?>([\s\S]*?)<\/string>/g;
    while ((m = strings.exec(body))) values.push(m[1] === undefined ? '' : unescapeXml(m[1]));
    var numbers = /<number\s*\/>|<number(?:\s[^>]*)?>([\s\S]*?)<\/number>/g;
    while ((m = numbers.exec(body))) values.push(m[1] === undefined ? '' : unescapeXml(m[1]).trim());
    return values.map(function (v) { return v === 'null' ? '' : v; });
  }
  function parseInvoke(text) {
    text = String(text == null ? '' : text);
    var head = /<invoke\b([^>]*)>/.exec(text);
    if (!head) return null;
    var name = /\bname\s*=\s*(?:"([^"]*)"|'([^']*)')/.exec(head[1]);
    var rest = text.slice(head.index + head[0].length);
    var open = /<arguments\s*(\/)?>/.exec(rest);
    if (!name || !open) return null;
    if (open[1]) return { name: unescapeXml(name[1] !== undefined ? name[1] : name[2]), args: [] };
    var body = rest.slice(open.index + open[0].length);
    var end = body.lastIndexOf('</arguments>');
    if (end >= 0) body = body.slice(0, end);
    return { name: unescapeXml(name[1] !== undefined ? name[1] : name[2]), args: argumentValues(body) };
  }
  // One call of the host; answers its return value text, or null.
  function hostCall(name, args) {
    var ext = window.external;
    if (!ext) return null;
    try {
      if (typeof ext.FlashCall !== 'function') return null;
      var r = ext.FlashCall(invokeText(name, args || []));
      return r === undefined || r === null ? null : String(r);
    } catch (e) {
      return null;
    }
  }

  // ---------------------------------------------------------------- state
  var S = {
    vars: [],               // the 13 values of F_SetFlashVars
    indexUrl: '',           // the page index's URL (F_OpenMag)
    baseDir: '',            // its folder: nothing is fetched outside it
    opening: 0,             // counts openings, so a late answer of an older one is dropped
    config: {},             // attributes of XML/configs/config
    pages: [],              // {src, w, h}
    total: 0,
    preview: false,
    allowed: 0,             // pages that may be shown
    views: [],              // lists of page indices; the preview's end is the view END
    view: 0,                // the current view
    anchor: 0,              // the page the reader is at (kept across layout changes)
    direction: 1,
    spread: false,
    zoom: 1, panX: 0, panY: 0,
    fit: null,              // geometry of the current view at zoom 1
    buying: false, bought: false, buyTimer: 0,
    storeKey: '',
    openAt: 0               // the page the host asked to open at (F_OpenAtPage), 0 = none
  };
  var END = 'end';
  var located = new Map();  // file name -> location answered by the host
  var cache = new Map();    // page index -> entry {state, img, high}
  var loadingCount = 0;

  function pageLabel(i) { return '第 ' + (i + 1) + ' 页'; }

  // ---------------------------------------------------------------- host calls into the page
  window.CallFunction = function (request) {
    var call = parseInvoke(request);
    if (!call) return '';
    var a = call.args;
    switch (call.name) {
      case 'F_SetFlashVars':
        S.vars = a.slice(0, 13);
        while (S.vars.length < 13) S.vars.push('');
        break;
      case 'F_OpenMag':
        // The host may call while the page waits in one of its own calls; start right after it.
        var url = a[0] || '';
        Promise.resolve().then(function () { openIssue(url, 'open'); });
        break;
      case 'F_ReUserBuyInfo':
        buyAnswered(a[0] || '', a[1] || '');
        break;
      case 'F_OpenAtPage':
        S.openAt = parseInt(a[0], 10) || 0;
        break;
      case 'F_ReloadOwned':
        var again = a[0] || S.indexUrl;
        Promise.resolve().then(function () { openIssue(again, 'owned'); });
        break;
      default:
        return '';
    }
    return '<true/>';
  };

  // ---------------------------------------------------------------- opening an issue
  function folderOf(url) {
    var cut = Math.max(url.lastIndexOf('/'), url.lastIndexOf('\\'));
    return cut >= 0 ? url.slice(0, cut + 1) : '';
  }
  function decodeBase64(text) {
    try {
      var bin = atob(text), bytes = new Uint8Array(bin.length);
      for (var i = 0; i < bin.length; i++) bytes[i] = bin.charCodeAt(i);
      return new TextDecoder('utf-8').decode(bytes);
    } catch (e) { return ''; }
  }
  function decodeIndex(buffer) {
    var text = new TextDecoder('utf-8').decode(buffer);
    if (text.indexOf('\ufffd') >= 0) {
      try { text = new TextDecoder('gb18030').decode(buffer); } catch (e) { /* keep UTF-8 */ }
    }
    return text;
  }
  function attr(el, name) { var v = el.getAttribute(name); return v === null ? '' : v; }
  function parseIndex(text) {
    var doc = new DOMParser().parseFromString(text.replace(/^\uFEFF/, ''), 'text/xml');
    if (doc.getElementsByTagName('parsererror').length) return null;
    var root = doc.documentElement;
    if (!root || root.nodeName !== 'XML') return null;
    var child = function (el, name) {
      for (var c = el && el.firstElementChild; c; c = c.nextElementSibling) if (c.nodeName === name) return c;
      return null;
    };
    var config = child(child(root, 'configs'), 'config');
    var cfg = {};
    if (config) for (var i = 0; i < config.attributes.length; i++) cfg[config.attributes[i].name] = config.attributes[i].value;
    var pages = [];
    var list = child(root, 'pages');
    for (var p = list && list.firstElementChild; p; p = p.nextElementSibling) {
      if (p.nodeName !== 'page') continue;
      var w = parseFloat(attr(p, 'width')), h = parseFloat(attr(p, 'height'));
      pages.push({ src: attr(p, 'src').trim(), w: w > 0 ? w : 0, h: h > 0 ? h : 0 });
    }
    return { config: cfg, pages: pages };
  }

  function openIssue(url, why) {
    var ticket = ++S.opening;
    var keepAt = why === 'owned' ? S.allowed : -1;   // continue where the preview ended
    if (why !== 'owned') showNotice('busy', '正在打开…', '');
    var fail = function () {
      if (ticket !== S.opening) return;
      S.indexUrl = url;
      if (why === 'owned') { setBuyMessage('ok', S.lastBuyMessage || '购买成功'); return; }
      showNotice('error', '无法打开本期内容', '请检查网络或稍后重试');
    };
    if (!/^https?:\/\//i.test(url)) { fail(); return; }
    fetch(url, { cache: 'no-store' }).then(function (res) {
      if (!res.ok) throw new Error('status ' + res.status);
      return res.arrayBuffer();
    }).then(function (buffer) {
      if (ticket !== S.opening) return;
      var index = parseIndex(decodeIndex(buffer));
      if (!index) { fail(); return; }
      start(index, keepAt, url);
    }).catch(fail);
  }

  function start(index, keepAt, url) {
    dropAll();
    located.clear();
    S.indexUrl = url;
    S.baseDir = folderOf(url);
    var cfg = index.config;
    S.config = cfg;
    S.pages = index.pages;
    S.total = index.pages.length;
    S.preview = cfg.RW === '1';
    var see = parseInt(cfg.AllowSeeNumbers, 10);
    S.allowed = S.preview ? Math.max(0, Math.min(S.total, isNaN(see) ? 0 : see)) : S.total;
    var pid = decodeBase64(S.vars[0] || '') || cfg.pid || S.baseDir;
    var type = S.vars[6] || cfg.type || 'mag';
    S.storeKey = 'muravel.reader.' + type + '_' + pid;
    S.zoom = 1; S.panX = S.panY = 0;
    S.bought = false; S.buying = false;
    clearTimeout(S.buyTimer);
    var at = keepAt >= 0 ? Math.min(keepAt, Math.max(0, S.allowed - 1)) : startPage();
    S.anchor = at;
    S.direction = 1;
    // The pages to show first are asked for before anything on screen changes.
    if (S.total > 0 && S.allowed > 0) {
      chooseLayout();
      buildViews();
      S.view = viewOfPage(at);
      reportPage();
      shownPages(S.view).forEach(function (i) { if (!cache.has(i)) load(i, true); });
    }
    fillBuyPanel();
    hideNotice();
    if (S.total === 0 || (S.allowed === 0 && !S.preview)) { showNotice('error', '本期没有页面', ''); return; }

    // Nothing else is drawn until the first pictures are in (a frame of placeholders and
    // controls would only hold them up), or until a slow picture makes the wait visible.
    pend.view = pend.chrome = true;
    clearTimeout(pend.timer);
    pend.timer = setTimeout(function () { showFirstView(); revealChrome(); }, T.slowMs);
    if (S.allowed === 0 || viewSettled()) showFirstView();
  }

  // Whether every page of the current view has its picture or its placeholder for good.
  function viewSettled() {
    return shownPages(S.view).every(function (i) {
      var e = cache.get(i);
      return i >= S.allowed || (e && e.state !== 'loading');
    });
  }

  // Opening draws in two steps: the first view, then (once it has been painted) the title and
  // the controls around it.
  var pend = { view: false, chrome: false, timer: 0 };
  function showFirstView() {
    if (!pend.view) return;
    pend.view = false;
    layout(true);
    if (S.allowed === 0) goView(S.views.length - 1);
  }
  function revealChrome() {
    if (!pend.chrome || pend.view) return;
    pend.chrome = false;
    clearTimeout(pend.timer);
    setTitle();
    app.classList.remove('empty');
    updateControls();
  }
  function setTitle() {
    var cfg = S.config, title = $('title');
    title.textContent = cfg.name || '阅读';
    if (cfg.date) {
      var sub = document.createElement('span');
      sub.className = 'sub';
      sub.textContent = cfg.date;
      title.appendChild(sub);
    }
    document.title = cfg.name || '阅读';
    $('previewBadge').hidden = !(S.preview && S.allowed < S.total);
  }

  // ---------------------------------------------------------------- remembered page
  function remembered() {
    try {
      var n = parseInt(localStorage.getItem(S.storeKey), 10);
      if (n >= 1) return Math.min(n - 1, Math.max(0, S.allowed - 1));
    } catch (e) { /* no storage */ }
    return 0;
  }
  function remember() {
    try { localStorage.setItem(S.storeKey, String(S.anchor + 1)); } catch (e) { /* no storage */ }
  }
  // The host's page (the program keeps how far each issue was read) before this view's own.
  function startPage() {
    var asked = S.openAt;
    S.openAt = 0;
    return asked >= 1 ? Math.min(asked - 1, Math.max(0, S.allowed - 1)) : remembered();
  }
  // Tells the host how far the issue has been read: the last page shown, of how many (only a
  // host that says it keeps the page, through its page value readProgress, is told).
  function reportPage() {
    var view = S.views[S.view];
    var values = window.nativeValues;
    if (!values || values.readProgress !== '1') return;
    if (!view || view === END || !S.total) return;
    // A locked page of the preview's last spread has not been read.
    var last = Math.min(view[view.length - 1] + 1, S.allowed);
    hostCall('C_ReportPage', [String(last), String(S.total)]);
  }

  // ---------------------------------------------------------------- views and layout
  function buildViews() {
    var views = [], n = S.total, shown = S.allowed;
    if (S.spread) {
      views.push([0]);
      for (var i = 1; i < n; i += 2) views.push(i + 1 < n ? [i, i + 1] : [i]);
    } else {
      for (var k = 0; k < n; k++) views.push([k]);
    }
    // Views that start beyond the pages one may see give way to the end of the preview.
    views = views.filter(function (v) { return v[0] < shown; });
    if (shown < n) views.push(END);
    S.views = views;
  }
  function viewOfPage(page) {
    for (var i = 0; i < S.views.length; i++) {
      var v = S.views[i];
      if (v !== END && v.indexOf(page) >= 0) return i;
    }
    return Math.max(0, S.views.length - 1);
  }
  function pageAspect(i) {
    var p = S.pages[i];
    if (p && p.w > 0 && p.h > 0) return p.w / p.h;
    var e = cache.get(i);
    if (e && e.img && e.img.height > 0) return e.img.width / e.img.height;
    return 1600 / 2200;
  }
  function stageSize() { return { w: stage.clientWidth, h: stage.clientHeight }; }

  // Two pages side by side when the page area is wide enough.
  function chooseLayout() {
    var size = stageSize();
    S.spread = size.w >= T.spreadMinWidth && size.w / Math.max(1, size.h) >= T.spreadAspect;
  }
  function layout(reset) {
    if (!S.total || pend.view) return;
    var wasSpread = S.spread;
    chooseLayout();
    if (reset || wasSpread !== S.spread || !S.views.length) {
      var atEnd = S.views[S.view] === END;
      buildViews();
      S.view = atEnd ? S.views.length - 1 : viewOfPage(S.anchor);
    }
    render();
  }

  function shownPages(v) {
    var view = S.views[v];
    if (view === END) view = S.views[v - 1] || [];
    return view || [];
  }

  function geometry(pages) {
    var size = stageSize(), m = T.margin;
    var aspects = pages.map(pageAspect), sum = aspects.reduce(function (a, b) { return a + b; }, 0) || 1;
    var h = Math.max(40, Math.min(size.h - 2 * m, (size.w - 2 * m) / sum));
    return { h: h, widths: aspects.map(function (a) { return a * h; }), stage: size };
  }

  // Places the spread for the current zoom and pan, keeping the pan inside the picture.
  function place() {
    var g = S.fit;
    if (!g) return;
    var z = S.zoom, w = 0;
    var slots = spreadEl.children;
    for (var i = 0; i < slots.length; i++) {
      var sw = Math.round(g.widths[i] * z), sh = Math.round(g.h * z);
      slots[i].style.width = sw + 'px';
      slots[i].style.height = sh + 'px';
      w += sw;
    }
    var h = Math.round(g.h * z), W = g.stage.w, H = g.stage.h;
    var maxX = Math.max(0, (w - W) / 2 + T.margin), maxY = Math.max(0, (h - H) / 2 + T.margin);
    S.panX = Math.max(-maxX, Math.min(maxX, S.panX));
    S.panY = Math.max(-maxY, Math.min(maxY, S.panY));
    if (z === 1) S.panX = S.panY = 0;
    spreadEl.style.left = Math.round((W - w) / 2 + S.panX) + 'px';
    spreadEl.style.top = Math.round((H - h) / 2 + S.panY) + 'px';
    S.spreadW = w; S.spreadH = h;
    var besideFit = (W - g.widths.reduce(function (a, b) { return a + b; }, 0)) / 2;
    app.classList.toggle('tight', besideFit < T.edgeRoom);
    if (Math.abs(z - shownZoom) > 0.001) showZoomTip(z);
    app.classList.toggle('zoomed', z > 1.001);
    $('zoomVal').textContent = z > 1.001 ? Math.round(z * 100) + '%' : '适合';
    $('zoomOutBtn').disabled = z <= 1.001;
    $('fitBtn').disabled = z <= 1.001;
    $('zoomInBtn').disabled = z >= T.maxZoom - 0.001 || S.views[S.view] === END;
    sharpenSoon();
  }

  // The zoom level for a moment after it changes.
  var shownZoom = 1, zoomTipTimer = 0;
  function showZoomTip(z) {
    shownZoom = z;
    var tip = $('zoomTip');
    $('zoomTipLevel').textContent = z > 1.001 ? Math.round(z * 100) + '%' : '适合窗口';
    var hint = $('zoomTipHint');
    hint.textContent = '';
    if (z > 1.001) {
      var key = document.createElement('kbd');
      key.textContent = 'Esc';
      hint.appendChild(key);
      hint.appendChild(document.createTextNode(' 还原 · 拖动查看'));
    }
    tip.classList.add('on');
    clearTimeout(zoomTipTimer);
    zoomTipTimer = setTimeout(function () { tip.classList.remove('on'); }, T.zoomTipMs);
  }

  function slotContent(slot, i) {
    slot.textContent = '';
    slot.setAttribute('aria-label', pageLabel(i));
    slot.setAttribute('role', 'img');
    if (i >= S.allowed) {
      slot.appendChild(placeholder('locked', i, '购买后阅读'));
      return true;
    }
    var e = cache.get(i);
    if (e && e.state === 'ready') { slot.appendChild(e.img); return true; }
    if (e && e.state === 'failed') { slot.appendChild(placeholder('failed', i, '本页无法显示')); return true; }
    slot.appendChild(placeholder('loading', i, ''));
    if (!slowTimer) slowTimer = setTimeout(markSlow, T.slowMs);
    return false;
  }
  var slowTimer = 0;
  function markSlow() {
    slowTimer = 0;
    Array.prototype.forEach.call(spreadEl.querySelectorAll('.ph.loading'), function (ph) { ph.classList.add('slow'); });
  }
  var LOCK_SVG = '<svg viewBox="0 0 24 24" fill="none" stroke="currentColor" stroke-width="1.6" stroke-linecap="round" aria-hidden="true"><rect x="5" y="11" width="14" height="9" rx="2"/><path d="M8 11V8a4 4 0 0 1 8 0v3"/></svg>';
  function placeholder(kind, i, why) {
    var ph = document.createElement('div');
    ph.className = 'ph ' + kind;
    if (kind === 'locked') ph.innerHTML = LOCK_SVG;   // our own constant, no outside text
    var num = document.createElement('div');
    num.className = 'num';
    num.textContent = String(i + 1);
    ph.appendChild(num);
    if (why) {
      var w = document.createElement('div');
      w.className = 'why';
      w.textContent = why;
      ph.appendChild(w);
    }
    return ph;
  }

  function render() {
    var pages = shownPages(S.view);
    var atEnd = S.views[S.view] === END;
    S.fit = geometry(pages);
    spreadEl.className = 'spread' + (pages.length === 2 ? ' two' : '') + (atEnd ? ' dim' : '');
    spreadEl.setAttribute('aria-hidden', atEnd ? 'true' : 'false');
    // The page frames stay from turn to turn (their shadows need not be drawn again); only
    // their pictures change.
    while (spreadEl.children.length > pages.length) spreadEl.lastChild.remove();
    while (spreadEl.children.length < pages.length) spreadEl.appendChild(document.createElement('div'));
    var complete = true;
    pages.forEach(function (i, k) {
      var slot = spreadEl.children[k];
      slot.className = 'slot' + (pages.length === 2 ? (k === 0 ? ' left' : ' right') : '');
      slot.dataset.page = String(i + 1);
      if (!slotContent(slot, i)) complete = false;
    });
    place();
    updateControls();
    showBuyPanel(atEnd);
    if (complete) {
      // The pages are on screen at the next frame; fetching ahead starts after it.
      painted();
      scheduleAfterFrame();
    } else {
      schedule();
    }
  }

  var scheduleWaits = false;
  function scheduleAfterFrame() {
    if (scheduleWaits) return;
    scheduleWaits = true;
    requestAnimationFrame(function () {
      setTimeout(function () { scheduleWaits = false; schedule(); }, 0);
    });
  }

  // Tells listeners (tests, benchmarks, the host's automation) when the view's pages are on screen.
  var paintTicket = 0;
  function painted() {
    var ticket = ++paintTicket, view = S.view;
    // The message after the frame's callbacks runs once that frame has been drawn.
    requestAnimationFrame(function () {
      var channel = new MessageChannel();
      channel.port1.onmessage = function () {
        if (!hold) revealChrome();
        if (ticket !== paintTicket) return;
        document.dispatchEvent(new CustomEvent('readerpaint', { detail: { view: view, pages: shownPages(view).map(function (i) { return i + 1; }), at: performance.now() } }));
      };
      channel.port2.postMessage(0);
    });
  }

  function updateControls() {
    var v = S.views[S.view], pages = shownPages(S.view);
    var atEnd = v === END;
    var first = pages.length ? pages[0] : 0, last = pages.length ? pages[pages.length - 1] : 0;
    var lastShown = Math.min(last, S.allowed - 1);
    var label = first === lastShown ? String(first + 1) : (first + 1) + '–' + (lastShown + 1);
    var pagesEl = $('pages');
    pagesEl.textContent = atEnd ? '试读结束' : label;
    if (!atEnd) {
      var of = document.createElement('span');
      of.className = 'of';
      of.textContent = ' / ' + S.total;
      pagesEl.appendChild(of);
    }
    slider.max = String(Math.max(1, S.allowed));
    slider.value = String(Math.min(S.allowed, first + 1));
    slider.setAttribute('aria-valuetext', atEnd ? '试读结束' : '第 ' + label + ' 页，共 ' + S.total + ' 页');
    var fill = S.allowed > 1 ? ((Math.min(S.allowed, first + 1) - 1) / (S.allowed - 1)) * 100 : 100;
    slider.style.setProperty('--fill', fill + '%');
    var canBack = S.view > 0, canOn = S.view < S.views.length - 1;
    $('prevBtn').disabled = !canBack; $('firstBtn').disabled = !canBack; $('edgePrev').disabled = !canBack;
    $('nextBtn').disabled = !canOn; $('lastBtn').disabled = !canOn; $('edgeNext').disabled = !canOn;
    // (Read out once the opening view has been painted.)
    if (!pend.chrome) $('live').textContent = atEnd ? '试读结束' : '第 ' + label + ' 页，共 ' + S.total + ' 页';
  }

  // ---------------------------------------------------------------- turning
  function goView(v, how) {
    if (!S.views.length) return;
    showFirstView();
    v = Math.max(0, Math.min(S.views.length - 1, v));
    if (v === S.view && how !== 'force') return;
    S.direction = v >= S.view ? 1 : -1;
    S.view = v;
    var view = S.views[v];
    if (view !== END) { S.anchor = view[0]; remember(); reportPage(); }
    S.zoom = 1; S.panX = S.panY = 0;
    render();
  }
  function next() { goView(S.view + 1); }
  function prev() { goView(S.view - 1); }
  function first() { goView(0); }
  function last() { goView(S.views.length - 1); }
  function goPage(page) { goView(viewOfPage(Math.max(0, Math.min(S.allowed - 1, page)))); }

  // ---------------------------------------------------------------- pictures: locate, fetch, decode
  // The file's location as the host answers it; nothing outside the issue's folder is used.
  function locate(src) {
    if (located.has(src)) return located.get(src);
    var reply = hostCall('C_ShiftPath', [src]);
    var loc = '';
    if (reply !== null) {
      var values = argumentValues(reply);
      loc = values.length ? values[0] : /</.test(reply) ? '' : reply.trim();
    }
    if (loc && (!S.baseDir || loc.indexOf(S.baseDir) !== 0)) loc = '';
    located.set(src, loc);
    return loc;
  }

  // Pages wanted now, most urgent first: the view, then ahead in the reading direction, then behind.
  function wanted() {
    var out = [], seen = new Set();
    var add = function (v) {
      var view = S.views[v];
      if (!view || view === END) return;
      view.forEach(function (i) { if (i < S.allowed && !seen.has(i)) { seen.add(i); out.push(i); } });
    };
    add(S.view);
    for (var a = 1; a <= T.aheadSpreads; a++) add(S.view + a * S.direction);
    for (var b = 1; b <= T.behindSpreads; b++) add(S.view - b * S.direction);
    return out;
  }

  function schedule() {
    var list = wanted(), want = new Set(list), current = new Set(shownPages(S.view));
    // Stale requests go; so do failures out of sight (a later visit tries again).
    cache.forEach(function (e, i) {
      if (want.has(i)) return;
      if (e.state === 'loading') cancel(i, e);
      else if (e.state === 'failed') cache.delete(i);
    });
    // Decoded pages beyond the bound go, farthest first.
    var ready = [];
    cache.forEach(function (e, i) { if (e.state === 'ready' && !want.has(i)) ready.push(i); });
    var excess = 0;
    cache.forEach(function (e) { if (e.state === 'ready') excess++; });
    excess -= T.keepDecoded;
    if (excess > 0) {
      ready.sort(function (x, y) { return Math.abs(y - S.anchor) - Math.abs(x - S.anchor); });
      ready.slice(0, excess).forEach(function (i) { drop(i); });
    }
    // The visible pages first and alone: prefetches would share the network and the decoders.
    var waiting = false;
    current.forEach(function (i) {
      if (i >= S.allowed) return;
      if (!cache.has(i)) load(i, true);
      if (cache.get(i).state === 'loading') waiting = true;
    });
    if (waiting || hold) return;
    for (var k = 0; k < list.length && loadingCount < T.parallel; k++) {
      if (!cache.has(list[k])) load(list[k], false);
    }
  }

  // The pixel height page i gets on screen: its view's fit height, times the zoom for the pages
  // shown, never more than the picture has.
  function targetHeight(i, zoom) {
    var v = S.views[viewOfPage(i)];
    var h = geometry(v && v !== END ? v : [i]).h * (zoom || 1) * (window.devicePixelRatio || 1);
    var natural = S.pages[i] && S.pages[i].h > 0 ? S.pages[i].h : 0;
    return Math.max(16, Math.round(natural ? Math.min(natural, h) : h));
  }

  // A decoded picture of `blob` for page i, `height` pixels high: a canvas holding a bitmap
  // decoded and scaled off the main thread (turning then only moves it on screen), or, where
  // bitmaps cannot be made, a decoded picture element.
  function surface(blob, i, height) {
    var byPicture = function () {
      var url = URL.createObjectURL(blob), img = new Image();
      img.alt = '';
      img.draggable = false;
      img.dataset.url = url;
      img.dataset.h = String(height);
      img.src = url;
      return img.decode().then(function () { return img; }, function (err) { URL.revokeObjectURL(url); throw err; });
    };
    if (typeof createImageBitmap !== 'function') return byPicture();
    var known = S.pages[i] && S.pages[i].w > 0 && S.pages[i].h > 0;
    var sized = function (source) {
      var aspect = known ? S.pages[i].w / S.pages[i].h : source.width / source.height;
      return createImageBitmap(source, { resizeWidth: Math.max(1, Math.round(height * aspect)),
        resizeHeight: height, resizeQuality: 'medium' });
    };
    var made = known ? sized(blob) : createImageBitmap(blob).then(function (full) {
      return sized(full).then(function (b) { full.close(); return b; });
    });
    return made.then(function (bitmap) {
      var c = document.createElement('canvas');
      c.width = bitmap.width;
      c.height = bitmap.height;
      c.dataset.h = String(height);
      var ctx = c.getContext('bitmaprenderer');
      if (ctx) ctx.transferFromImageBitmap(bitmap);
      else { c.getContext('2d').drawImage(bitmap, 0, 0); bitmap.close(); }
      return c;
    }, byPicture);
  }
  function release(el) {
    if (!el) return;
    el.remove();
    if (el.tagName === 'CANVAS') { el.width = 0; el.height = 0; }
    else { if (el.dataset.url) URL.revokeObjectURL(el.dataset.url); el.removeAttribute('src'); }
  }

  function load(i, urgent) {
    if (i < 0 || i >= S.allowed) return;        // never a request beyond the pages one may see
    var page = S.pages[i];
    var e = { state: 'loading', img: null, blob: null, ticket: S.opening, ctrl: null };
    cache.set(i, e);
    var loc = page && page.src ? locate(page.src) : '';
    if (!loc) { e.state = 'failed'; showIfVisible(i); return; }
    loadingCount++;
    if (urgent) { loadShown(i, e, loc); return; }
    e.ctrl = typeof AbortController === 'function' ? new AbortController() : null;
    var live = function () { return e.state === 'loading' && e.ticket === S.opening; };
    var finish = function (el) {
      if (!live()) { release(el); return; }     // cancelled meanwhile
      loadingCount--;
      if (el) { e.state = 'ready'; e.img = el; }
      else { e.state = 'failed'; e.blob = null; }
      showIfVisible(i);
      schedule();
    };
    fetch(loc, { signal: e.ctrl ? e.ctrl.signal : undefined, priority: urgent ? 'high' : 'low' })
      .then(function (res) {
        if (!res.ok) throw new Error('status ' + res.status);
        return res.blob();
      })
      .then(function (blob) {
        if (!live()) return null;
        e.blob = blob;
        return surface(blob, i, targetHeight(i, 1));
      })
      .then(finish, function () { finish(null); });
  }

  // A page wanted on screen now that was not fetched ahead takes the shortest way: the full
  // picture, shown once it has arrived whole and is known to be a picture (a failed one becomes
  // the placeholder, never a broken picture); the engine decodes it at the size it is drawn,
  // which for a page fitted to the window costs a fraction of a full decode. It stays sharp at
  // every zoom. Pages fetched ahead are decoded before they are shown (bitmaps, below).
  function loadShown(i, e, loc) {
    var img = new Image();
    img.alt = '';
    img.draggable = false;
    img.setAttribute('elementtiming', 'page');   // benchmarks see when it is painted
    try { img.fetchPriority = 'high'; } catch (err) { /* older engines */ }
    e.pending = img;
    var done = function (ok) {
      img.onload = img.onerror = null;
      e.pending = null;
      if (!(e.state === 'loading' && e.ticket === S.opening)) return;
      loadingCount--;
      if (ok && img.naturalWidth > 0) { e.state = 'ready'; e.img = img; e.full = true; }
      else { e.state = 'failed'; img.removeAttribute('src'); }
      showIfVisible(i);
      if (e.full) holdUntilPainted(img);
      schedule();
    };
    img.onload = function () { done(true); };
    img.onerror = function () { done(false); };
    img.src = loc;
  }

  // Fetching ahead waits until a page shown this way is painted: its decoding would otherwise
  // share the processor with theirs.
  var hold = null, holdTimer = 0;
  var paintSeen = !!(window.PerformanceObserver && (PerformanceObserver.supportedEntryTypes || []).indexOf('element') >= 0);
  if (paintSeen) {
    new PerformanceObserver(function (list) {
      list.getEntries().forEach(function (entry) { if (hold && entry.element === hold) releaseHold(); });
    }).observe({ type: 'element' });
  }
  function holdUntilPainted(img) {
    hold = img;
    clearTimeout(holdTimer);
    holdTimer = setTimeout(releaseHold, T.holdMaxMs);
    if (!paintSeen) img.decode().then(releaseHold, releaseHold);
  }
  function releaseHold() {
    if (!hold) return;
    hold = null;
    clearTimeout(holdTimer);
    revealChrome();
    schedule();
  }

  // Pages shown at another size than they were decoded for (a new window size, a zoom) are
  // decoded again for it; the old rendering stays on screen meanwhile.
  var sharpTimer = 0;
  function sharpenSoon() {
    clearTimeout(sharpTimer);
    sharpTimer = setTimeout(sharpen, 120);
  }
  function sharpen() {
    if (S.views[S.view] === END) return;
    shownPages(S.view).forEach(function (i) {
      var e = cache.get(i);
      if (!e || e.state !== 'ready' || !e.blob || e.full || e.refreshing) return;
      var want = targetHeight(i, S.zoom), have = parseFloat(e.img.dataset.h) || 0;
      if (Math.abs(have - want) / want < 0.08) return;
      e.refreshing = true;
      var view = S.view;
      surface(e.blob, i, want).then(function (el) {
        e.refreshing = false;
        if (cache.get(i) !== e || e.state !== 'ready') { release(el); return; }
        release(e.img);
        e.img = el;
        if (view === S.view) showIfVisible(i);
        sharpenSoon();
      }, function () { e.refreshing = false; });
    });
  }

  function cancel(i, e) {
    if (e.state === 'loading') loadingCount--;
    e.state = 'cancelled';
    if (e.ctrl) e.ctrl.abort();
    if (e.pending) { e.pending.onload = e.pending.onerror = null; e.pending.removeAttribute('src'); e.pending = null; }
    release(e.img);
    e.img = null; e.blob = null;
    cache.delete(i);
  }
  function drop(i) {
    var e = cache.get(i);
    if (!e) return;
    release(e.img);
    e.img = null; e.blob = null;
    cache.delete(i);
  }
  function dropAll() {
    cache.forEach(function (e, i) { if (e.state === 'loading') cancel(i, e); else drop(i); });
    cache.clear();
    loadingCount = 0;
    hold = null;
    clearTimeout(holdTimer);
    S.views = []; S.view = 0;
    spreadEl.textContent = '';
    pend.view = pend.chrome = false;
    clearTimeout(pend.timer);
  }

  function showIfVisible(i) {
    var pages = shownPages(S.view);
    var k = pages.indexOf(i);
    if (k < 0) return;
    if (pend.view) {
      if (viewSettled()) showFirstView();
      return;
    }
    var slot = spreadEl.children[k];
    if (!slot) return;
    slotContent(slot, i);
    var aspect = pageAspect(i);
    if (!(S.pages[i].w > 0 && S.pages[i].h > 0) && Math.abs(aspect - S.fit.widths[k] / S.fit.h) > 0.01) {
      S.fit = geometry(pages); place();
    }
    var allDone = pages.every(function (p) {
      var e = cache.get(p);
      return p >= S.allowed || (e && (e.state === 'ready' || e.state === 'failed'));
    });
    if (allDone) painted();
  }

  // ---------------------------------------------------------------- zoom and pan
  function zoomTo(z, cx, cy) {
    if (!S.fit || pend.view || S.views[S.view] === END) return;
    z = Math.max(1, Math.min(T.maxZoom, z));
    var size = stageSize();
    if (cx === undefined) { cx = size.w / 2; cy = size.h / 2; }
    var left = parseFloat(spreadEl.style.left) || 0, top = parseFloat(spreadEl.style.top) || 0;
    var fx = (cx - left) / (S.spreadW || 1), fy = (cy - top) / (S.spreadH || 1);
    var w = S.spreadW / S.zoom * z, h = S.spreadH / S.zoom * z;
    S.zoom = z;
    S.panX = cx - fx * w - (size.w - w) / 2;
    S.panY = cy - fy * h - (size.h - h) / 2;
    place();
  }
  var ZOOM_STEPS = [1, 1.5, 2, 3, 4, 5];
  function zoomIn(cx, cy) {
    var z = ZOOM_STEPS.find(function (s) { return s > S.zoom + 0.01; }) || T.maxZoom;
    zoomTo(z, cx, cy);
  }
  function zoomOut(cx, cy) {
    var lower = ZOOM_STEPS.filter(function (s) { return s < S.zoom - 0.01; });
    zoomTo(lower.length ? lower[lower.length - 1] : 1, cx, cy);
  }
  function fit() { S.zoom = 1; S.panX = S.panY = 0; place(); }
  function pan(dx, dy) { S.panX += dx; S.panY += dy; place(); }
  function zoomed() { return S.zoom > 1.001; }

  // ---------------------------------------------------------------- keyboard
  function inControl(target) {
    return target && target.closest && target.closest('button, input, .buy');
  }
  // The keyboard's help ("?"): a panel that keeps the focus and gives it back when it closes.
  var keysBefore = null;
  function keysOpen() { return !$('keysPanel').hidden; }
  function toggleKeys(open) {
    if (open === keysOpen()) return;
    $('keysPanel').hidden = !open;
    if (open) {
      keysBefore = document.activeElement;
      $('keysCloseBtn').focus();
    } else {
      if (keysBefore && document.contains(keysBefore) && keysBefore.focus) keysBefore.focus();
      keysBefore = null;
    }
  }
  $('keysCloseBtn').addEventListener('click', function () { toggleKeys(false); });
  document.addEventListener('keydown', function (ev) {
    if (ev.ctrlKey || ev.altKey || ev.metaKey) return;
    if (ev.key === '?' && ev.target !== slider) toggleKeys(!keysOpen());
    else if (keysOpen() && ev.key === 'Escape') toggleKeys(false);
    else if (keysOpen() && ev.key === 'Tab') $('keysCloseBtn').focus();
    else if (!keysOpen()) return;
    // While the panel is open no key reaches the pages (Enter or Space press its button).
    if (ev.key !== 'Enter' && ev.key !== ' ') ev.preventDefault();
    ev.stopImmediatePropagation();
  }, true);
  document.addEventListener('keydown', function (ev) {
    if (!S.views.length) return;
    var k = ev.key, step = Math.round(stage.clientHeight * 0.15);
    var buyOpen = !$('buy').hidden;
    if (ev.altKey || ev.metaKey) return;
    // Zoom keys, with or without Ctrl (the browser's own zoom is not ours to use here).
    if (k === '+' || k === '=' || k === 'Add') { zoomIn(); ev.preventDefault(); return; }
    if (k === '-' || k === '_' || k === 'Subtract') { zoomOut(); ev.preventDefault(); return; }
    if (k === '0' && !inControl(ev.target)) { fit(); ev.preventDefault(); return; }
    if (ev.ctrlKey) return;
    if (k === 'Escape') {
      if (zoomed()) fit();
      else if (buyOpen) prev();
      ev.preventDefault();
      return;
    }
    var typing = ev.target === slider;
    if (buyOpen && (k === 'Enter' || k === ' ' || k === 'Tab')) {
      if (k === 'Tab') trapFocus(ev);
      return;                                  // the panel's buttons take them
    }
    if (k === 'Enter' && inControl(ev.target)) return;
    if (k === ' ' && inControl(ev.target) && ev.target !== slider) return;
    var acted = true;
    switch (k) {
      case 'ArrowRight': if (typing) { acted = false; break; } if (zoomed()) pan(-step, 0); else next(); break;
      case 'ArrowDown': if (typing) { acted = false; break; } if (zoomed()) pan(0, -step); else next(); break;
      case 'ArrowLeft': if (typing) { acted = false; break; } if (zoomed()) pan(step, 0); else prev(); break;
      case 'ArrowUp': if (typing) { acted = false; break; } if (zoomed()) pan(0, step); else prev(); break;
      case 'PageDown': case 'Enter': next(); break;
      case 'PageUp': prev(); break;
      case ' ': if (ev.shiftKey) prev(); else next(); break;
      case 'Home': if (typing) { acted = false; break; } first(); break;
      case 'End': if (typing) { acted = false; break; } last(); break;
      default: acted = false;
    }
    if (acted) {
      ev.preventDefault();
      if (!inControl(document.activeElement)) goIdle();
    }
  });

  // ---------------------------------------------------------------- mouse
  var clickTimer = 0, drag = null;
  stage.addEventListener('click', function (ev) {
    if (drag && drag.moved) return;
    if (!S.views.length) return;
    if (ev.detail >= 2) {
      clearTimeout(clickTimer);
      clickTimer = 0;
      if (zoomed()) fit(); else zoomTo(2.5, ev.clientX, ev.clientY);
      return;
    }
    if (zoomed()) return;
    var x = ev.clientX;
    clearTimeout(clickTimer);
    clickTimer = setTimeout(function () {
      clickTimer = 0;
      if (x < stage.clientWidth / 2) prev(); else next();
    }, T.clickDelayMs);
  });
  stage.addEventListener('pointerdown', function (ev) {
    if (ev.button !== 0) return;
    drag = { x: ev.clientX, y: ev.clientY, moved: false, id: ev.pointerId };
  });
  stage.addEventListener('pointermove', function (ev) {
    if (!drag || drag.id !== ev.pointerId || !zoomed()) return;
    var dx = ev.clientX - drag.x, dy = ev.clientY - drag.y;
    if (!drag.moved && Math.abs(dx) + Math.abs(dy) < 4) return;
    if (!drag.moved) { drag.moved = true; app.classList.add('dragging'); try { stage.setPointerCapture(ev.pointerId); } catch (e) { /* gone */ } }
    drag.x = ev.clientX; drag.y = ev.clientY;
    pan(dx, dy);
  });
  var endDrag = function () {
    app.classList.remove('dragging');
    if (drag && drag.moved) setTimeout(function () { drag = null; }, 0); else drag = null;
  };
  stage.addEventListener('pointerup', endDrag);
  stage.addEventListener('pointercancel', endDrag);

  var wheelSum = 0, wheelQuietUntil = 0;
  stage.addEventListener('wheel', function (ev) {
    if (!S.views.length) return;
    ev.preventDefault();
    var scale = ev.deltaMode === 1 ? 40 : ev.deltaMode === 2 ? stage.clientHeight : 1;
    var dy = ev.deltaY * scale, dx = ev.deltaX * scale;
    if (ev.ctrlKey) {
      if (S.views[S.view] === END) return;
      zoomTo(S.zoom * Math.exp(-dy * 0.0025), ev.clientX, ev.clientY);
      return;
    }
    if (zoomed()) { pan(-dx, -dy); return; }
    var now = performance.now();
    if (now < wheelQuietUntil) return;
    wheelSum += Math.abs(dy) >= Math.abs(dx) ? dy : dx;
    if (Math.abs(wheelSum) >= T.wheelStep) {
      if (wheelSum > 0) next(); else prev();
      wheelSum = 0;
      wheelQuietUntil = now + T.wheelPauseMs;
    }
  }, { passive: false });

  // ---------------------------------------------------------------- controls
  $('prevBtn').addEventListener('click', prev);
  $('nextBtn').addEventListener('click', next);
  $('firstBtn').addEventListener('click', first);
  $('lastBtn').addEventListener('click', last);
  $('edgePrev').addEventListener('click', prev);
  $('edgeNext').addEventListener('click', next);
  $('zoomInBtn').addEventListener('click', function () { zoomIn(); });
  $('zoomOutBtn').addEventListener('click', function () { zoomOut(); });
  $('fitBtn').addEventListener('click', fit);
  $('closeBtn').addEventListener('click', function () { hostCall('JS_closeWin', []); });
  $('noticeCloseBtn').addEventListener('click', function () { hostCall('JS_closeWin', []); });
  $('retryBtn').addEventListener('click', function () { if (S.indexUrl) openIssue(S.indexUrl, 'open'); });

  var track = $('track'), tip = $('tip');
  function showTip() {
    var max = Math.max(1, S.allowed), v = parseInt(slider.value, 10);
    var r = slider.getBoundingClientRect(), tr = track.getBoundingClientRect();
    var x = r.left - tr.left + 13 + (max > 1 ? (v - 1) / (max - 1) : 0) * (r.width - 26);
    tip.style.left = x + 'px';
    tip.textContent = pageLabel(v - 1);
  }
  slider.addEventListener('input', function () {
    track.classList.add('scrub');
    showTip();
    goPage(parseInt(slider.value, 10) - 1);
  });
  slider.addEventListener('change', function () { track.classList.remove('scrub'); });
  slider.addEventListener('pointerup', function () { track.classList.remove('scrub'); });
  slider.addEventListener('blur', function () { track.classList.remove('scrub'); });

  // Controls fade while reading and come back with the mouse or the keyboard focus.
  var idleTimer = 0;
  function wake() {
    app.classList.remove('idle');
    clearTimeout(idleTimer);
    idleTimer = setTimeout(goIdle, T.idleMs);
  }
  function goIdle() {
    clearTimeout(idleTimer);
    if (!$('buy').hidden || !$('notice').hidden) return;
    app.classList.add('idle');
  }
  // Only a real move wakes them (a page turn under a still pointer may send a move too).
  var lastX = -1, lastY = -1;
  document.addEventListener('pointermove', function (ev) {
    if (ev.clientX === lastX && ev.clientY === lastY) return;
    lastX = ev.clientX; lastY = ev.clientY;
    wake();
  });
  document.addEventListener('focusin', function (ev) { if (inControl(ev.target)) wake(); });

  new ResizeObserver(function () { if (S.total) layout(false); }).observe(stage);

  // ---------------------------------------------------------------- notices
  var noticeTimer = 0;
  function showNotice(kind, text, sub) {
    var n = $('notice');
    clearTimeout(noticeTimer);
    // "Opening" shows only when it takes a while, and only then do the faded controls come back
    // (their fade would otherwise run while the first page is on its way).
    var appear = function () { n.hidden = false; app.classList.remove('idle'); };
    if (kind === 'busy') noticeTimer = setTimeout(appear, T.slowMs);
    else appear();
    $('noticeSpin').hidden = kind !== 'busy';
    $('noticeText').textContent = text;
    $('noticeSub').textContent = sub;
    $('noticeActions').hidden = kind !== 'error';
    if (kind === 'error') { dropAll(); S.total = 0; S.pages = []; $('title').textContent = '阅读'; $('previewBadge').hidden = true; app.classList.add('empty'); }
  }
  function hideNotice() { clearTimeout(noticeTimer); $('notice').hidden = true; }

  // ---------------------------------------------------------------- the end of the preview
  function money(text) {
    text = (text || '').trim();
    if (!text) return '—';
    return /^[0-9]+(\.[0-9]+)?$/.test(text) ? '¥' + text : text;
  }
  function fillBuyPanel() {
    $('buyLead').textContent = '可试读 ' + S.allowed + ' 页，购买后阅读全部 ' + S.total + ' 页';
    $('buyPrice').textContent = money(S.config.price);
    $('buyBalance').textContent = money(S.config.userprice);
    setBuyMessage('', '');
    $('buyBtn').disabled = false;
    $('buyBtn').hidden = false;
    $('buyBtn').textContent = '立即购买';
  }
  var panelWasOpen = false;
  function showBuyPanel(open) {
    var panel = $('buy');
    panel.hidden = !open;
    if (open) {
      app.classList.remove('idle');
      if (!panelWasOpen) {
        var target = $('buyBtn').hidden || $('buyBtn').disabled ? $('backBtn') : $('buyBtn');
        target.focus({ preventScroll: true });
      }
    } else if (panelWasOpen && panel.contains(document.activeElement)) {
      stage.focus({ preventScroll: true });
    }
    panelWasOpen = open;
  }
  function trapFocus(ev) {
    var items = Array.prototype.filter.call($('buy').querySelectorAll('button'), function (b) { return !b.hidden && !b.disabled; });
    if (!items.length) return;
    var at = items.indexOf(document.activeElement);
    var to = ev.shiftKey ? (at <= 0 ? items.length - 1 : at - 1) : (at < 0 || at === items.length - 1 ? 0 : at + 1);
    items[to].focus();
    ev.preventDefault();
  }
  function setBuyMessage(kind, text) {
    var m = $('buyMsg');
    var chars = Array.from(String(text));
    if (chars.length > T.messageChars) text = chars.slice(0, T.messageChars).join('') + '…';
    m.className = 'msg' + (kind ? ' ' + kind : '');
    m.textContent = text;        // the store's words are shown as text, never as markup
  }
  $('buyBtn').addEventListener('click', function () {
    if (S.buying || S.bought) return;
    S.buying = true;
    var btn = $('buyBtn');
    btn.disabled = true;
    btn.textContent = '正在购买…';
    setBuyMessage('busy', '正在向书店提交购买，请稍候');
    clearTimeout(S.buyTimer);
    S.buyTimer = setTimeout(function () {
      if (!S.buying) return;
      S.buying = false;
      btn.disabled = false;
      btn.textContent = '立即购买';
      setBuyMessage('err', '没有收到书店的答复，请稍后再试');
    }, T.buyWaitMs);
    // The answer (F_ReUserBuyInfo) may arrive before this call returns.
    hostCall('C_UserPriceBuy', []);
  });
  function buyAnswered(status, message) {
    clearTimeout(S.buyTimer);
    S.buying = false;
    var btn = $('buyBtn');
    S.lastBuyMessage = message;
    if (status === '1') {
      S.bought = true;
      btn.hidden = true;
      setBuyMessage('ok', message || '购买成功');
      $('backBtn').focus({ preventScroll: true });
    } else {
      btn.disabled = false;
      btn.textContent = '立即购买';
      setBuyMessage('err', message || '购买失败');
    }
  }
  $('loginBtn').addEventListener('click', function () { hostCall('ShowLoginDlg', []); });
  $('subscribeBtn').addEventListener('click', function () { hostCall('JS_subscribe', []); });
  $('backBtn').addEventListener('click', function () { prev(); });

  // What tests, benchmarks and the host's automation may read.
  window.MuravelReader = {
    state: function () {
      var pages = shownPages(S.view);
      var counts = { ready: 0, loading: 0, failed: 0 };
      cache.forEach(function (e) { if (counts[e.state] !== undefined) counts[e.state]++; });
      return {
        pages: pages.map(function (i) { return i + 1; }), atEnd: S.views[S.view] === END,
        spread: S.spread, zoom: S.zoom, total: S.total, allowed: S.allowed, preview: S.preview,
        decoded: counts.ready,
        decodedPages: Array.from(cache.keys()).filter(function (i) { return cache.get(i).state === 'ready'; })
          .map(function (i) { return i + 1; }).sort(function (x, y) { return x - y; }),
        loading: counts.loading, failed: counts.failed,
        ready: !pend.view && !pend.chrome && viewSettled(),
        settled: counts.loading === 0 && !hold && !scheduleWaits && !pend.view && !pend.chrome
      };
    }
  };

  // The first use of the local storage loads it, which is slow; do it before an issue waits.
  try { void window.localStorage.length; } catch (e) { /* no storage */ }
  stage.focus({ preventScroll: true });
  wake();
  var ext = window.external;
  if (!ext || typeof ext.FlashCall !== 'function') showNotice('error', '无法打开本期内容', '阅读器没有与程序连接');
  else hostCall('C_GetOpenMag', []);
})();
