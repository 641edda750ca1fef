// The bookshelf page: two tabs (magazines, books), the local library's categories, the network
// library's four lists, and the issues of the chosen list laid out as covers in pages.
// The program fills the page through the functions below; everything the user does goes back
// through window.external. Texts from the shelf or the store are only ever set as text.

// -- state -------------------------------------------------------------------------------------

var g_netType = "magazine";   // type of the network lists: "magazine" or "nivora"
var g_listAction = "";        // "", "host" (a local category) or the name of a network list
var g_bookMode = "mag";       // the tab shown: "mag" or "book"
var g_categoryId = "0";       // category item last clicked: "new_read" or "id_" + category id
var g_items = [];             // the issues of the current list: {cover, pid, state, percent, title, id}
var g_pageIndex = 0;
var g_pageSize = 0;
var g_pageCount = 0;
var g_userId = "-1";          // "-1": nobody is logged in
var g_netRequest = 0;         // number of the latest network list request; older replies are dropped

// Shelf geometry: items sit in columns of this width; a line of items is this high at most.
var kColumnWidth = 170;
var kLineHeight = 376;
var kMinShelfHeight = 535;
var kChromeHeight = 130;      // top strip, shelf heading and page numbers
var kPlaceMargin = 60;        // width kept free when the items of a page are placed
var kSizeMargin = 80;         // width kept free when the page size is computed
var kDeleteRelayoutMs = 300;

var kNetLists = {
  getUserBuy: "我的购买",
  getUserFav: "我的收藏",
  getUserRead: "我的阅读",
  getUserFollow: "我的关注"
};

// -- helpers -----------------------------------------------------------------------------------

// "book" or "mag": the type the native methods take.
function NativeType() {
  return g_netType === "nivora" ? "book" : "mag";
}

function IsNetList(action) {
  return Object.prototype.hasOwnProperty.call(kNetLists, action);
}

function FindItem(pid) {
  for (var i = 0; i < g_items.length; i++) {
    if (g_items[i].pid === String(pid)) return g_items[i];
  }
  return null;
}

function ItemNode(pid) {
  return $("#shelf_items > li").filter(function () {
    return $(this).data("pid") === String(pid);
  });
}

function MakeItem(fields) {
  return {
    cover: $.trim(fields[0]),
    pid: $.trim(fields[1]),
    state: $.trim(fields[2]),
    percent: $.trim(fields[3]),
    title: fields.slice(4, fields.length - 1).join(","),
    id: $.trim(fields[fields.length - 1])
  };
}

// Splits the shelf's item text: items separated by ";", six fields separated by ",". A title
// may hold "," or ";": the first four fields are read from the left and the id from the right,
// and a piece that cannot be an item of its own belongs to the title before it.
function ParseItems(text) {
  var out = [];
  if (text === undefined || text === null || String(text) === "") return out;
  var pieces = String(text).split(";");
  var acc = null;
  for (var i = 0; i < pieces.length; i++) {
    acc = acc === null ? pieces[i] : acc + ";" + pieces[i];
    var fields = acc.split(",");
    if (fields.length < 6) continue;
    var complete = $.trim(fields[fields.length - 1]) === $.trim(fields[1]);
    var nextIsTail = i + 1 < pieces.length && pieces[i + 1].split(",").length < 6;
    if (!complete && nextIsTail) continue;
    out.push(MakeItem(fields));
    acc = null;
  }
  if (acc !== null) {
    var rest = acc.split(",");
    if (rest.length >= 6) out.push(MakeItem(rest));
  }
  return out;
}

// The page numbers to show, 1-based, with 0 for a gap "......". A gap is only shown where it
// hides at least one page.
function PageNumbers(count, current) {
  var nums = [];
  var n;
  if (count < 1) return nums;
  if (count <= 11) {
    for (n = 1; n <= count; n++) nums.push(n);
  } else if (current <= 6) {
    for (n = 1; n <= 9; n++) nums.push(n);
    nums.push(count - 1, count);
  } else if (count - current >= 5) {
    nums.push(1);
    for (n = current - 3; n <= current + 3; n++) nums.push(n);
    nums.push(count - 1, count);
  } else {
    nums.push(1);
    for (n = count - 9; n <= count; n++) nums.push(n);
  }
  var out = [];
  var last = 0;
  for (var i = 0; i < nums.length; i++) {
    if (nums[i] <= last) continue;
    if (last && nums[i] > last + 1) out.push(0);
    out.push(nums[i]);
    last = nums[i];
  }
  return out;
}

// Columns and lines for a shelf of this size; never less than one of each, whatever the size.
function ShelfGrid(width, height) {
  var w = isFinite(width) ? width : 0;
  var h = isFinite(height) ? height : 0;
  return {
    placeColumns: Math.max(1, Math.floor((w - kPlaceMargin) / kColumnWidth)),
    sizeColumns: Math.max(1, Math.floor((w - kSizeMargin) / kColumnWidth)),
    lines: Math.max(1, Math.ceil(h / kLineHeight))
  };
}

// -- functions the program calls ----------------------------------------------------------------

function InitUID(uid) {
  var was = g_userId;
  g_userId = String(uid);
  var loggedIn = g_userId !== "-1";
  $("#panel_net").toggleClass("logged-out", !loggedIn);
  if (IsNetList(g_listAction) && was !== g_userId) {
    // The list shown belonged to the previous user: show the new user's, or nothing.
    if (loggedIn) {
      FetchNetList(g_listAction);
    } else {
      ClearBookShelf();
      ShowEmpty("login");
    }
  }
}

function SelMag() {
  SelectTab("magazine");
}

function SelBook() {
  SelectTab("nivora");
}

function SelectTab(netType) {
  g_netType = netType;
  if (IsNetList(g_listAction) && g_userId !== "-1") FetchNetList(g_listAction);
  var mag = netType === "magazine";
  $("#tab_mag").toggleClass("selected", mag).attr("aria-selected", mag ? "true" : "false");
  $("#tab_book").toggleClass("selected", !mag).attr("aria-selected", mag ? "false" : "true");
  g_bookMode = mag ? "mag" : "book";
  g_pageIndex = 0;
  ClearCategoryItem();
  Native("C_InitClassList", g_bookMode);
}

function ClearCategoryItem() {
  $("#category_list").empty();
}

function AddCategoryItem(id, label) {
  var text = String(label);
  var link = $("<a href='#' class='menu-item category-item'></a>");
  link.attr("id", String(id)).data("id", String(id)).text(text).attr("title", text);
  if (String(id) === "new_read") link.addClass("recent");
  if (String(id) === g_categoryId && g_listAction === "host") link.addClass("selected");
  link.on("click", function (e) {
    e.preventDefault();
    g_listAction = "host";
    CategoryItemClick($(this).data("id"));
  });
  $("<li></li>").append(link).appendTo("#category_list");
}

function CategoryItemClick(id) {
  g_pageIndex = 0;
  g_categoryId = String(id);
  // Every category entry is a local list, whoever clicks it (the user or the program).
  g_listAction = "host";
  $(".menu-item").removeClass("selected");
  var entry = $("#category_list .category-item").filter(function () {
    return $(this).data("id") === g_categoryId;
  });
  entry.addClass("selected");
  SetHeading(entry.length ? entry.text() : (g_categoryId === "new_read" ? "最近阅读" : ""));
  ClearBookShelf();
  Native("C_LoadBookShelf", g_bookMode, g_categoryId);
}

function ClearBookShelf() {
  g_items = [];
  g_pageCount = 0;
  $("#shelf_items").empty();
  $("#pager").empty();
  $("#shelf_loading, #shelf_failed").prop("hidden", true);
  ShowEmpty(g_listAction);
  UpdateCount();
}

function InitBooksData(items) {
  g_items = ParseItems(items);
  RefreshBookShelf();
}

function RefreshBookShelf() {
  var table = $("#shelf_table");
  table.height(Math.max(kMinShelfHeight, $(window).height() - kChromeHeight));
  var grid = ShelfGrid(table.width(), table.height());
  g_pageSize = grid.sizeColumns * grid.lines;
  g_pageCount = Math.ceil(g_items.length / g_pageSize);
  if (g_pageIndex >= g_pageCount) g_pageIndex = Math.max(0, g_pageCount - 1);
  if (g_pageIndex < 0) g_pageIndex = 0;
  ShowPage(grid);
}

function ShowProgress(pid, type, percentage) {
  var item = FindItem(pid);
  var node = ItemNode(pid);
  if (String(percentage) === "100") {
    if (item) {
      item.state = "2";
      item.percent = "100";
    }
    if (node.length) {
      node.removeClass("state-0 state-1 state-3").addClass("state-2");
      node.find(".dl-overlay").remove();
      node.find(".done-badge").remove();
      $("<span class='done-badge'>下载完成</span>").appendTo(node.find(".cover"))
        .delay(2400).fadeOut(400, function () { $(this).remove(); });
    }
    return;
  }
  if (String(type) !== g_bookMode) return;
  var value = Math.ceil(parseFloat(percentage));
  if (!isFinite(value)) return;
  value = Math.min(100, Math.max(0, value));
  if (item) item.percent = String(value);
  node.find(".pct").text(value + "%");
  node.find(".bar > span").css("width", value + "%");
  node.find(".bar").attr("aria-valuenow", value);
}

function js_StartDownload(type, pid) {
  SetDownloadState(pid, "1");
}

// A download ended without its file; `reason`, when given, says why it failed (the item shows
// "下载失败" and the reason until it starts again).
function js_StopDownload(type, pid, reason) {
  var item = FindItem(pid);
  if (item) item.failure = reason ? String(reason) : "";
  SetDownloadState(pid, "0");
}

// -- the shelf ---------------------------------------------------------------------------------

function SetHeading(text) {
  $("#shelf_name").text(text);
  UpdateCount();
}

function UpdateCount() {
  var n = g_items.length;
  $("#shelf_count").text(n ? "共 " + n + (g_bookMode === "book" ? " 本" : " 期") : "");
}

// The empty shelf says what to do next, depending on the list shown.
function ShowEmpty(why) {
  if (IsNetList(why) && g_userId === "-1") why = "login";
  var title = "这里还没有书刊";
  var text = "在杂志商店或图书商店点击“下载”，下载的书刊会出现在这里。";
  if (why === "login") {
    title = "登录后查看网络书库";
    text = "登录后可查看你在商店的购买、收藏、阅读和关注。";
  } else if (IsNetList(why)) {
    title = "这个列表还是空的";
    text = "在商店里购买、收藏或阅读书刊后，它们会出现在“" + kNetLists[why] + "”里。";
  } else if (g_categoryId === "new_read") {
    title = "最近没有阅读记录";
    text = "打开书架上的书刊阅读后，最近读过的会出现在这里。";
  }
  $("#empty_title").text(title);
  $("#empty_text").text(text);
  $("#empty_login").prop("hidden", why !== "login");
  $("#shelf_empty").prop("hidden", false);
}

function ShowPage(grid) {
  var list = $("#shelf_items");
  list.empty();
  $("#shelf_loading, #shelf_failed").prop("hidden", true);
  UpdateCount();
  if (!g_items.length) {
    $("#pager").empty();
    ShowEmpty(g_listAction);
    return;
  }
  $("#shelf_empty").prop("hidden", true);
  var rowHeight = Math.floor($("#shelf_table").height() / grid.lines);
  list.css({
    "grid-template-columns": "repeat(" + grid.placeColumns + ", " + kColumnWidth + "px)",
    "grid-auto-rows": rowHeight + "px"
  });
  var start = g_pageIndex * g_pageSize;
  var end = Math.min(g_items.length, start + g_pageSize);
  for (var i = start; i < end; i++) list.append(ItemElement(g_items[i]));
  ShowPageNumbers();
}

function ShowPageNumbers() {
  var pager = $("#pager");
  pager.empty();
  if (g_pageCount < 1) return;
  var current = g_pageIndex + 1;
  var prev = $("<button type='button' class='page-arrow prev' aria-label='上一页'>‹</button>");
  prev.prop("disabled", current <= 1).data("page", current - 1);
  pager.append(prev);
  var nums = PageNumbers(g_pageCount, current);
  for (var i = 0; i < nums.length; i++) {
    if (nums[i] === 0) {
      pager.append("<span class='page-gap' aria-hidden='true'>......</span>");
      continue;
    }
    var b = $("<button type='button' class='page-num'></button>").text(nums[i]).data("page", nums[i]);
    if (nums[i] === current) b.addClass("current").attr("aria-current", "page");
    pager.append(b);
  }
  var next = $("<button type='button' class='page-arrow next' aria-label='下一页'>›</button>");
  next.prop("disabled", current >= g_pageCount).data("page", current + 1);
  pager.append(next);
}

function GoPage(number) {
  if (number < 1 || number > g_pageCount) return;
  g_pageIndex = number - 1;
  if (g_listAction === "host") {
    // The local list may have changed meanwhile: ask for it again and show the page asked for.
    var keep = g_pageIndex;
    ClearBookShelf();
    g_pageIndex = keep;
    Native("C_LoadBookShelf", g_bookMode, g_categoryId);
  } else {
    RefreshBookShelf();
  }
}

function ItemElement(item) {
  var local = !IsNetList(g_listAction);
  var li = $("<li class='item'></li>").data("pid", item.pid);
  var cover = $("<div class='cover' tabindex='0' role='button'></div>").attr("aria-label", item.title);
  var img = $("<img class='cover-img' alt=''>");
  img.on("error", function () {
    cover.addClass("no-cover");
    $(this).remove();
  });
  img.attr("src", item.cover);
  if (!item.cover) cover.addClass("no-cover");
  cover.append(img);
  cover.append($("<span class='cover-name'></span>").text(item.title));
  li.append(cover);
  li.append($("<p class='item-title'></p>").text(item.title).attr("title", item.title));

  if (local) {
    li.addClass("state-" + (item.state || "2"));
    if (item.state === "0" || item.state === "1" || item.state === "3") {
      cover.append(DownloadOverlay(item));
    }
    var strip = $("<button type='button' class='folder-strip'>打开所在文件夹</button>");
    strip.on("click", function (e) {
      e.stopPropagation();
      Native("C_OpenFolder", NativeType(), item.pid);
    });
    cover.append(strip);
  } else {
    var info = $("<button type='button' class='folder-strip info-strip'>查看书刊信息</button>");
    info.on("click", function (e) {
      e.stopPropagation();
      OpenBookInfo(item);
    });
    cover.append(info);
  }
  if (local || g_listAction !== "getUserBuy") {
    var del = $("<button type='button' class='del-btn' title='删除' aria-label='删除'>" +
                "<img src='images/delete.png' alt=''></button>");
    del.on("click", function (e) {
      e.stopPropagation();
      DeleteItem(item, li);
    });
    cover.append(del);
  }
  var open = function () {
    if (local) {
      Native("C_ReadFile", NativeType(), item.pid, "");
    } else {
      OpenBookInfo(item);
    }
  };
  cover.on("click", open);
  cover.on("keydown", function (e) {
    if (e.target === this && (e.key === "Enter" || e.key === " ")) {
      e.preventDefault();
      open();
    }
  });
  return li;
}

function DownloadOverlay(item) {
  var overlay = $("<div class='dl-overlay'></div>");
  overlay.append("<span class='dl-status'></span>");
  overlay.append("<p class='dl-reason'></p>");
  if (item.state === "0" || item.state === "1") {
    var button = $("<button type='button' class='dl-btn'><img alt=''><span></span></button>");
    button.on("click", function (e) {
      e.stopPropagation();
      // The button does what it shows, then shows the other action.
      if (item.state === "1") {
        Native("C_StopDownLoad", NativeType(), item.pid);
        SetDownloadState(item.pid, "0");
      } else {
        Native("C_StartDownLoad", NativeType(), item.pid);
        SetDownloadState(item.pid, "1");
      }
    });
    overlay.append(button);
  }
  var value = parseFloat(item.percent);
  if (!isFinite(value)) value = 0;
  value = Math.min(100, Math.max(0, Math.ceil(value)));
  var bar = $("<div class='bar' role='progressbar' aria-valuemin='0' aria-valuemax='100'><span></span></div>");
  bar.attr("aria-valuenow", value).children("span").css("width", value + "%");
  overlay.append($("<div class='bar-line'></div>").append(bar)
    .append($("<span class='pct'></span>").text(item.percent + "%")));
  PaintOverlay(overlay, item.state, item.failure);
  return overlay;
}

// The look of an overlay for a state: the label and the start/stop button's picture and text.
function PaintOverlay(overlay, state, failure) {
  var labels = { "0": "已暂停", "1": "下载中", "3": "等待下载" };
  var failed = state === "0" && !!failure;
  overlay.find(".dl-status").text(failed ? "下载失败" : labels[state] || "")
    .toggleClass("failed", failed);
  overlay.find(".dl-reason").text(failed ? failure : "").attr("title", failed ? failure : null)
    .toggle(failed);
  var button = overlay.find(".dl-btn");
  var stop = state === "1";
  button.toggleClass("stop", stop).toggleClass("start", !stop);
  button.find("img").attr("src", "images/" + $("body").data(stop ? "stop-picture" : "start-picture"));
  button.find("span").text(stop ? "停止下载" : "开始下载");
}

function SetDownloadState(pid, state) {
  var item = FindItem(pid);
  if (item && item.state !== "2") item.state = state;
  if (item && state === "1") item.failure = "";  // started again: the old failure is past
  var node = ItemNode(pid);
  if (!node.length || node.hasClass("state-2")) return;
  node.removeClass("state-0 state-1 state-3").addClass("state-" + state);
  var overlay = node.find(".dl-overlay");
  if (!overlay.find(".dl-btn").length && item) {
    // A waiting issue has no button yet; it gets one once it starts or stops.
    var fresh = DownloadOverlay(item);
    overlay.replaceWith(fresh);
    overlay = fresh;
  }
  PaintOverlay(overlay, state, item && item.failure);
}

function DeleteItem(item, li) {
  if (IsNetList(g_listAction)) {
    var list = g_listAction;
    var url = NetListAddress(list) + "?act=del&class=" + NetClass() + "&pid=" +
              encodeURIComponent(item.id) + "&uid=" + encodeURIComponent(g_userId);
    $.ajax({ url: url, dataType: "text", timeout: 15000 }).done(function (reply) {
      if ($.trim(reply) !== "1" || g_listAction !== list) return;
      RemoveItem(item, li);
    });
    return;
  }
  RemoveItem(item, li);
  Native("C_DeleteFile", NativeType(), g_categoryId, item.pid);
}

function RemoveItem(item, li) {
  li.addClass("removing").fadeOut(250);
  var at = $.inArray(item, g_items);
  if (at >= 0) g_items.splice(at, 1);
  UpdateCount();
  setTimeout(RefreshBookShelf, kDeleteRelayoutMs);
}

// -- network library ---------------------------------------------------------------------------

function NetClass() {
  return g_netType === "nivora" ? "book" : "mag";
}

// The list's address up to and including its last "/".
function NetListAddress(list) {
  var path = list === "getUserBuy" || list === "getUserFollow"
    ? "/ebook/system/index.php/index/" + list + "/"
    : "/ebook/" + g_netType + "/index.php/index/" + list + "/";
  return StoreBase("api") + path;
}

function NetListClick(link) {
  var list = link.data("list");
  g_pageIndex = 0;
  $(".menu-item").removeClass("selected");
  link.addClass("selected");
  if (g_userId === "-1") {
    Native("C_ShowLogin", "");
    // The login dialog is modal: when the user logged in there, the program has told the page
    // (InitUID) before the call returned, and the list the user asked for can be shown.
    if (g_userId === "-1") {
      g_listAction = list;
      SetHeading(kNetLists[list]);
      ClearBookShelf();
      ShowEmpty("login");
      return;
    }
  }
  g_listAction = list;
  SetHeading(kNetLists[list]);
  FetchNetList(list);
}

function FetchNetList(list) {
  var request = ++g_netRequest;
  var url = NetListAddress(list) + "?class=" + NetClass() + "&uid=" + encodeURIComponent(g_userId);
  g_items = [];
  $("#shelf_items").empty();
  $("#pager").empty();
  $("#shelf_empty, #shelf_failed").prop("hidden", true);
  $("#shelf_loading").prop("hidden", false);
  $.ajax({ url: url, dataType: "text", timeout: 15000 }).done(function (reply) {
    if (request !== g_netRequest) return;
    $("#shelf_loading").prop("hidden", true);
    var items = NetItems(reply);
    if (!items.length) {
      ClearBookShelf();
      return;
    }
    g_items = items;
    RefreshBookShelf();
  }).fail(function () {
    if (request !== g_netRequest) return;
    ClearBookShelf();
    $("#shelf_empty").prop("hidden", true);
    $("#shelf_failed").prop("hidden", false);
  });
}

// The items of a list reply: a JSON array of objects; those with a picture become items.
// Anything else gives no items. The reply is read as data, never run.
function NetItems(reply) {
  var data;
  try {
    data = JSON.parse(reply);
  } catch (e) {
    return [];
  }
  if (!$.isArray(data)) return [];
  var out = [];
  for (var i = 0; i < data.length; i++) {
    var o = data[i];
    if (!o || typeof o !== "object" || !o.pic) continue;
    out.push({
      cover: String(o.pic),
      pid: o.pid === undefined || o.pid === null ? "" : String(o.pid),
      state: "0",
      percent: "0",
      title: o.title === undefined || o.title === null ? "" : String(o.title),
      id: o.id === undefined || o.id === null ? "" : String(o.id)
    });
  }
  return out;
}

function OpenBookInfo(item) {
  var page = g_netType === "nivora" ? "bookInfo" : "magOneInfo";
  var url = StoreBase("api") + $("body").data("info-path") + g_netType + "/index.php/index/" +
            page + "/?id=" + encodeURIComponent(item.id) + "&act=" + encodeURIComponent(g_listAction);
  dgView.open(url, item.title);
}

// -- page start --------------------------------------------------------------------------------

$(function () {
  $("#tab_mag").on("click", function () {
    SelMag();
    if (!IsNetList(g_listAction)) CategoryItemClick("new_read");
  });
  $("#tab_book").on("click", function () {
    SelBook();
    if (!IsNetList(g_listAction)) CategoryItemClick("new_read");
  });
  $(".panel-head").on("click", function () {
    var panel = $(this).closest(".panel");
    var open = !panel.hasClass("folded");
    panel.toggleClass("folded", open);
    $(this).attr("aria-expanded", open ? "false" : "true");
  });
  $(".net-item").on("click", function (e) {
    e.preventDefault();
    NetListClick($(this));
  });
  $("#empty_login").on("click", function () {
    Native("C_ShowLogin", "");
  });
  $("#pager").on("click", "button", function () {
    GoPage($(this).data("page"));
  });
  $("#panel_net").toggleClass("logged-out", g_userId === "-1");

  if (Native("C_Load", "")) {
    SelMag();
    CategoryItemClick("new_read");
  } else {
    Native("C_Go_Shelf", "");
  }
  RefreshBookShelf();
  $(window).on("resize", RefreshBookShelf);
});
