// The book-information layer of the stand-in store: shows a store page in a framed layer of
// 575 x 400 over the page that loads this script. Calls from the framed page reach the page's
// native methods only when they come from that frame and name one of three methods.
(function () {
  'use strict';
  var layer = null, frame = null;
  var allowed = { C_ReadFile: 3, C_DownLoadFile: 3, C_GoShelf: 2 };
  function close() {
    if (layer) layer.remove();
    layer = frame = null;
  }
  function open(url, width, height) {
    close();
    layer = document.createElement('div');
    layer.style.cssText = 'position:fixed;inset:0;z-index:1000;display:grid;place-items:center;' +
      'background:rgba(20,20,28,.42)';
    var box = document.createElement('div');
    box.style.cssText = 'position:relative;width:' + (width || 575) + 'px;height:' + (height || 400) +
      'px;background:#FAFAFA;border-radius:12px;overflow:hidden;box-shadow:0 20px 60px rgba(0,0,0,.3)';
    var x = document.createElement('button');
    x.type = 'button';
    x.textContent = '×';
    x.title = '关闭';
    x.style.cssText = 'position:absolute;right:8px;top:6px;z-index:1;border:0;background:none;' +
      'font-size:22px;line-height:1;color:#888;cursor:pointer';
    x.addEventListener('click', close);
    frame = document.createElement('iframe');
    frame.src = url;
    frame.referrerPolicy = 'same-origin';
    frame.style.cssText = 'border:0;width:100%;height:100%;background:#FAFAFA';
    box.appendChild(frame);
    box.appendChild(x);
    layer.appendChild(box);
    layer.addEventListener('click', function (e) { if (e.target === layer) close(); });
    document.body.appendChild(layer);
  }
  window.addEventListener('message', function (e) {
    var m = e.data;
    if (!frame || e.source !== frame.contentWindow || !m || m.source !== 'demo-store') return;
    if (!allowed[m.call] || !Array.isArray(m.args)) return;
    var args = m.args.slice(0, allowed[m.call]).map(String);
    try {
      if (window.external && typeof window.external[m.call] === 'function') window.external[m.call].apply(window.external, args);
    } catch (err) { /* silent, as native calls are */ }
  });
  window.dgView = { open: open, close: close };
})();
