// The keyboard's help on the program's own pages: a "键盘快捷键" panel that "?" opens and
// Escape (or "?" again, or its close button) closes, the focus going back where it was. The
// page lists its keys once with Shortcuts.Install. The panel's texts are the page's own.
// Also: when the desktop asks for reduced motion, the page's jQuery animations end at once.
var Shortcuts = (function () {
  var panel = null;
  var before = null;  // the element that had the focus when the panel opened

  function Build(keys) {
    panel = document.createElement("div");
    panel.id = "shortcut_panel";
    panel.className = "shortcut-panel";
    panel.setAttribute("role", "dialog");
    panel.setAttribute("aria-modal", "true");
    panel.setAttribute("aria-labelledby", "shortcut_title");
    panel.hidden = true;
    var title = document.createElement("h2");
    title.id = "shortcut_title";
    title.textContent = "键盘快捷键";
    panel.appendChild(title);
    var list = document.createElement("dl");
    for (var i = 0; i < keys.length; i++) {
      var key = document.createElement("dt");
      var kbd = document.createElement("kbd");
      kbd.textContent = keys[i][0];
      key.appendChild(kbd);
      var what = document.createElement("dd");
      what.textContent = keys[i][1];
      list.appendChild(key);
      list.appendChild(what);
    }
    panel.appendChild(list);
    var close = document.createElement("button");
    close.type = "button";
    close.className = "btn shortcut-close";
    close.textContent = "关闭";
    close.addEventListener("click", Close);
    panel.appendChild(close);
    document.body.appendChild(panel);
  }

  function IsOpen() { return !!panel && !panel.hidden; }

  function Open() {
    if (!panel || IsOpen()) return;
    before = document.activeElement;
    panel.hidden = false;
    panel.querySelector(".shortcut-close").focus();
  }

  function Close() {
    if (!IsOpen()) return;
    panel.hidden = true;
    if (before && document.contains(before) && before.focus) before.focus();
    before = null;
  }

  // Whether a key press was typed into a field (where "?" is a character).
  function Typing(target) {
    if (!target || !target.tagName) return false;
    var tag = target.tagName.toLowerCase();
    return tag === "input" || tag === "textarea" || tag === "select" || target.isContentEditable;
  }

  function Install(keys) {
    Build(keys);
    document.addEventListener("keydown", function (e) {
      if (e.ctrlKey || e.altKey || e.metaKey) return;
      if (e.key === "?" && !Typing(e.target)) {
        e.preventDefault();
        if (IsOpen()) Close(); else Open();
      } else if (e.key === "Escape" && IsOpen()) {
        e.preventDefault();
        e.stopPropagation();
        Close();
      } else if (e.key === "Tab" && IsOpen()) {
        // The focus stays in the panel while it is open: its one button.
        e.preventDefault();
        panel.querySelector(".shortcut-close").focus();
      }
    }, true);
  }

  return { Install: Install, Open: Open, Close: Close, IsOpen: IsOpen };
})();

(function () {
  var query = window.matchMedia ? window.matchMedia("(prefers-reduced-motion: reduce)") : null;
  function Apply() {
    if (window.jQuery) window.jQuery.fx.off = !!(query && query.matches);
  }
  Apply();
  if (query && query.addEventListener) query.addEventListener("change", Apply);
})();
