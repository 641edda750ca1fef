// The book-information layer: a store page shown in a frame of 575 × 400 pixels over the shelf.
// This script comes with the program, never from the store: scripts of this page run with its
// native rights. The store page inside the frame runs without them; it may ask this page, by
// postMessage({call, args}), to close the layer ("close") or for three shelf actions (below).
(function () {
  var kWidth = 575;
  var kHeight = 400;
  var kBackground = "#FAFAFA";
  // What the layer's frame may do: no top navigation among it.
  var kSandbox = "allow-scripts allow-same-origin allow-forms allow-popups " +
    "allow-popups-to-escape-sandbox";
  // Methods the store page may ask for, with their number of texts.
  var kRelayed = { C_GoShelf: 2, C_DownLoadFile: 3, C_ReadFile: 3 };

  var layer = null;
  var frame = null;
  var opener = null;

  function OriginOf(url) {
    var m = /^([a-z][a-z0-9+.\-]*:\/\/[^\/?#]+)/i.exec(String(url));
    return m ? m[1].toLowerCase() : "";
  }

  function Close() {
    if (!layer) return;
    layer.parentNode.removeChild(layer);
    layer = null;
    frame = null;
    document.removeEventListener("keydown", OnKey, true);
    if (opener && document.body.contains(opener)) opener.focus();
    opener = null;
  }

  function OnKey(e) {
    if (e.key === "Escape") {
      e.preventDefault();
      Close();
    }
  }

  function Open(url, title) {
    Close();
    opener = document.activeElement;
    layer = document.createElement("div");
    layer.className = "dg-layer";
    layer.setAttribute("role", "dialog");
    layer.setAttribute("aria-modal", "true");
    layer.setAttribute("aria-label", title ? String(title) : "书刊信息");
    layer.style.cssText = "position:fixed;inset:0;z-index:1000;display:flex;align-items:center;" +
      "justify-content:center;background:rgba(18,24,38,.42);";
    var box = document.createElement("div");
    box.className = "dg-box";
    box.style.cssText = "position:relative;width:" + kWidth + "px;height:" + kHeight + "px;" +
      "max-width:calc(100vw - 32px);max-height:calc(100vh - 32px);background:" + kBackground + ";" +
      "border-radius:10px;box-shadow:0 18px 48px rgba(0,0,0,.28);";
    frame = document.createElement("iframe");
    frame.className = "dg-frame";
    frame.title = layer.getAttribute("aria-label");
    frame.style.cssText = "display:block;width:100%;height:100%;border:0;border-radius:10px;" +
      "background:" + kBackground + ";";
    // The store page inside runs its scripts and may open new windows (the default browser
    // takes them after a click), but it may never send the shelf page away.
    frame.setAttribute("sandbox", kSandbox);
    frame.src = url;
    var close = document.createElement("button");
    close.type = "button";
    close.className = "dg-close";
    close.setAttribute("aria-label", "关闭");
    close.title = "关闭";
    close.style.cssText = "position:absolute;top:-14px;right:-14px;width:32px;height:32px;" +
      "padding:0;border:none;border-radius:50%;background:#fff;cursor:pointer;" +
      "box-shadow:0 2px 8px rgba(0,0,0,.25);";
    var icon = document.createElement("img");
    icon.src = "images/close.png";
    icon.alt = "";
    icon.style.cssText = "display:block;width:14px;height:14px;margin:9px;";
    close.appendChild(icon);
    close.addEventListener("click", Close);
    box.appendChild(frame);
    box.appendChild(close);
    layer.appendChild(box);
    layer.addEventListener("click", function (e) {
      if (e.target === layer) Close();
    });
    document.body.appendChild(layer);
    document.addEventListener("keydown", OnKey, true);
    close.focus();
  }

  window.addEventListener("message", function (e) {
    if (!frame || e.source !== frame.contentWindow) return;
    if (!e.origin || e.origin.toLowerCase() !== OriginOf(StoreBase("api"))) return;
    var d = e.data;
    if (!d || typeof d !== "object") return;
    if (d.call === "close") {
      Close();
      return;
    }
    if (typeof d.call !== "string" || !Object.prototype.hasOwnProperty.call(kRelayed, d.call)) return;
    var args = [];
    for (var i = 0; i < kRelayed[d.call]; i++) {
      var v = d.args && d.args[i];
      args.push(typeof v === "string" ? v : "");
    }
    var ext = window.external;
    if (ext && typeof ext[d.call] === "function") {
      try {
        ext[d.call].apply(ext, args);
      } catch (err) {
        // a failed native call changes nothing here
      }
    }
  });

  window.dgView = { open: Open, close: Close, isOpen: function () { return !!layer; } };
  // The program closes the layer after "go to shelf" from it.
  window.js_dgclose = Close;
})();
