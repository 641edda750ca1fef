// The shelf as a library: a search over every category of the tab, the sort orders and how far
// each issue has been read. The program turns it on at every load of the page with
// InitShelfLibrary(order); without it (an older program) the page is the plain shelf.
// The page reads the whole tab as an index (C_LoadShelfIndex, in chunks) and answers searches
// and sorts from it; the lists of the categories still come from C_LoadBookShelf and are put in
// the chosen order here. Titles are set as text only.

// -- state -------------------------------------------------------------------------------------

var g_library = false;        // the program offers the library calls
var g_sortOrder = "added";    // "read", "added", "title" or "date"
var g_query = "";             // the search shown, as typed ("" = none)
var g_beforeSearch = null;    // the list shown before the search, brought back when it ends
var g_index = { mag: NewIndex(), book: NewIndex() };
var g_indexLoad = null;       // the index being read: {mode, index, number}
var g_indexLoads = 0;         // counts the loads; chunks of an older one are dropped

var kSortOrders = ["read", "added", "title", "date"];
var kSearchDelayMs = 0;       // between the chunks of an index, so that the page stays responsive

// An index of one tab: the records in the program's list order, by pid, and the orders made.
function NewIndex() {
  return { records: [], byPid: {}, total: 0, next: 0, complete: false, fresh: false, orders: {}, ranks: {} };
}

// -- text --------------------------------------------------------------------------------------

// A text as the search compares it: full-width letters, digits and blanks become their
// half-width forms (the compatibility normalisation), Latin letters lower case, blanks single.
function FoldText(text) {
  var s = String(text === undefined || text === null ? "" : text);
  if (s.normalize) s = s.normalize("NFKC");
  return s.toLowerCase().replace(/\s+/g, " ");
}

var g_collators = null;

// The platform's collations: titles in pinyin order (numbers by value), dates by their numbers.
function Collators() {
  if (g_collators) return g_collators;
  var make = function (locales, options) {
    try {
      return new Intl.Collator(locales, options).compare;
    } catch (e) {
      return function (a, b) { return a < b ? -1 : a > b ? 1 : 0; };
    }
  };
  g_collators = {
    title: make(["zh-u-co-pinyin", "zh"], { numeric: true }),
    date: make(["zh"], { numeric: true })
  };
  return g_collators;
}

// -- the index ---------------------------------------------------------------------------------

function IsSortOrder(order) {
  return $.inArray(String(order), kSortOrders) >= 0;
}

function MakeRecord(r) {
  if (!$.isArray(r) || r.length < 11) return null;
  var text = function (v) { return v === undefined || v === null ? "" : String(v); };
  var number = function (v) { var n = Number(v); return isFinite(n) ? n : 0; };
  var rec = {
    pid: text(r[0]),
    name: text(r[1]),
    date: text(r[2]),
    sortId: text(r[3]),
    cover: text(r[4]),
    state: text(r[5]),
    percent: text(r[6]),
    added: number(r[7]),
    read: number(r[8]),
    page: number(r[9]),
    pages: number(r[10])
  };
  if (!rec.pid) return null;
  rec.id = rec.pid;
  rec.title = rec.name + " " + rec.date;
  rec.key = FoldText(rec.title);
  return rec;
}

// Reads the tab's index again, chunk after chunk; the index shown stays until the new one is in.
function LoadShelfIndex(mode) {
  if (!g_library) return;
  var load = { mode: mode, index: NewIndex(), number: ++g_indexLoads };
  g_indexLoad = load;
  NextIndexChunk(load);
}

function NextIndexChunk(load) {
  if (g_indexLoad !== load) return;
  var index = load.index;
  var asked = index.next;
  if (!Native("C_LoadShelfIndex", load.mode, String(asked)) || index.next === asked) {
    // Nothing more came: what arrived is the index (an empty one when nothing did).
    FinishIndex(load);
    return;
  }
  if (index.next < index.total) {
    setTimeout(function () { NextIndexChunk(load); }, kSearchDelayMs);
  } else {
    FinishIndex(load);
  }
}

function AddShelfIndex(type, first, total, records) {
  var load = g_indexLoad;
  if (!load || String(type) !== load.mode || Number(first) !== load.index.next) return;
  var list;
  try {
    list = JSON.parse(records);
  } catch (e) {
    return;
  }
  if (!$.isArray(list)) return;
  var index = load.index;
  index.total = Math.max(0, Number(total) || 0);
  index.next += list.length;
  for (var i = 0; i < list.length; i++) {
    var rec = MakeRecord(list[i]);
    if (!rec || index.byPid[rec.pid]) continue;
    index.records.push(rec);
    index.byPid[rec.pid] = rec;
  }
}

function FinishIndex(load) {
  if (g_indexLoad !== load) return;
  g_indexLoad = null;
  load.index.complete = true;
  load.index.fresh = true;
  g_index[load.mode] = load.index;
  if (load.mode === g_bookMode) ShowAgain();
}

// The current tab's index is read when it was never read or has grown stale.
function EnsureShelfIndex() {
  if (!g_library) return;
  var index = g_index[g_bookMode];
  if (!index.fresh && !(g_indexLoad && g_indexLoad.mode === g_bookMode)) LoadShelfIndex(g_bookMode);
}

function IndexRecord(pid) {
  var index = g_index[g_bookMode];
  return index && Object.prototype.hasOwnProperty.call(index.byPid, String(pid)) ? index.byPid[String(pid)] : null;
}

// The index changed under the orders made from it.
function IndexChanged() {
  g_index[g_bookMode].orders = {};
  g_index[g_bookMode].ranks = {};
}

function ForgetRecord(pid) {
  var index = g_index[g_bookMode];
  var rec = IndexRecord(pid);
  if (!rec) return;
  delete index.byPid[rec.pid];
  var at = $.inArray(rec, index.records);
  if (at >= 0) index.records.splice(at, 1);
  IndexChanged();
}

function SetRecordState(pid, state, percent) {
  var rec = IndexRecord(pid);
  if (!rec) return;
  if (state !== undefined && rec.state !== "2") rec.state = state;
  if (percent !== undefined) rec.percent = percent;
}

// -- orders ------------------------------------------------------------------------------------

// Ranks of the distinct values of a field in the collation given (few distinct values: the
// issues of one magazine share its name).
function ValueRanks(records, field, compare) {
  var seen = {};
  var values = [];
  for (var i = 0; i < records.length; i++) {
    var v = field === "date" ? FoldText(records[i].date) : records[i].name;
    if (!Object.prototype.hasOwnProperty.call(seen, v)) {
      seen[v] = 0;
      values.push(v);
    }
  }
  values.sort(compare);
  for (var k = 0; k < values.length; k++) seen[values[k]] = k;
  return seen;
}

// The records of an index in an order (made once per index and order).
function SortedRecords(index, order) {
  if (index.orders[order]) return index.orders[order];
  var records = index.records.slice();
  var by;
  if (order === "title" || order === "date") {
    var names = ValueRanks(records, "name", Collators().title);
    var dates = ValueRanks(records, "date", Collators().date);
    for (var i = 0; i < records.length; i++) {
      records[i].nameRank = names[records[i].name];
      records[i].dateRank = dates[FoldText(records[i].date)];
    }
  }
  if (order === "read") {
    // Read issues by their reading, newest first; the unread ones after them as added.
    by = function (a, b) {
      var ra = a.read < 0 ? Infinity : a.read;
      var rb = b.read < 0 ? Infinity : b.read;
      return ra === rb ? a.added - b.added : ra < rb ? -1 : 1;
    };
  } else if (order === "title") {
    // Title in pinyin order; the issues of one title newest first.
    by = function (a, b) {
      return (a.nameRank - b.nameRank) || (b.dateRank - a.dateRank) || (a.added - b.added);
    };
  } else if (order === "date") {
    // Date of issue, newest first; one date's issues by title.
    by = function (a, b) {
      return (b.dateRank - a.dateRank) || (a.nameRank - b.nameRank) || (a.added - b.added);
    };
  } else {
    by = function (a, b) { return a.added - b.added; };
  }
  records.sort(by);
  index.orders[order] = records;
  return records;
}

// pid -> place in an order.
function OrderRanks(index, order) {
  if (index.ranks[order]) return index.ranks[order];
  var sorted = SortedRecords(index, order);
  var ranks = {};
  for (var i = 0; i < sorted.length; i++) ranks[sorted[i].pid] = i;
  index.ranks[order] = ranks;
  return ranks;
}

// Whether the list shown follows the chosen order: local categories and searches do; the
// recently read list keeps its reading order and the network lists the store's.
function SortApplies() {
  if (!g_library || IsNetList(g_listAction)) return false;
  return g_listAction === "search" || g_categoryId !== "new_read";
}

// Puts the items of a local category in the chosen order. Items the index does not know yet
// (added since it was read) come first, as they came.
function SortShownItems() {
  if (!SortApplies() || g_listAction === "search") return;
  var index = g_index[g_bookMode];
  if (!index.records.length) return;
  var ranks = OrderRanks(index, g_sortOrder);
  var known = [];
  var unknown = [];
  for (var i = 0; i < g_items.length; i++) {
    var r = ranks[g_items[i].pid];
    if (r === undefined) unknown.push(g_items[i]);
    else known.push({ item: g_items[i], rank: r });
  }
  known.sort(function (a, b) { return a.rank - b.rank; });
  g_items = unknown.concat($.map(known, function (k) { return k.item; }));
}

function SetSortOrder(order) {
  if (!IsSortOrder(order) || order === g_sortOrder) return;
  g_sortOrder = order;
  Native("C_SetShelfSort", order);
  PaintSortBar();
  if (!SortApplies()) return;
  g_pageIndex = 0;
  if (g_listAction === "search") {
    RunSearch(g_query, true);
  } else {
    SortShownItems();
    RefreshBookShelf();
  }
}

function PaintSortBar() {
  var bar = $("#sort_bar");
  bar.prop("hidden", !g_library);
  if (!g_library) return;
  var applies = SortApplies();
  bar.toggleClass("disabled", !applies);
  bar.attr("title", applies ? "" : (IsNetList(g_listAction) ? "网络书库按商店的顺序排列"
                                                                 : "最近阅读按阅读的先后排列"));
  bar.find(".sort-btn[data-order='title']").text(g_bookMode === "book" ? "书名" : "刊名");
  bar.find(".sort-btn").each(function () {
    var on = $(this).data("order") === g_sortOrder;
    $(this).toggleClass("selected", on).attr("aria-checked", on ? "true" : "false")
      .prop("disabled", !applies);
  });
}

// -- search ------------------------------------------------------------------------------------

function IsSearching() {
  return g_listAction === "search";
}

// Shows the records of the tab whose title and date hold every word of `text`, in the chosen
// order, paged like a category.
function RunSearch(text, keepPage) {
  var query = $.trim(FoldText(text));
  if (!query) {
    EndSearch();
    return;
  }
  var wasSearching = IsSearching();
  if (!wasSearching) {
    g_beforeSearch = { listAction: g_listAction, categoryId: g_categoryId, pageIndex: g_pageIndex };
  }
  g_listAction = "search";
  g_query = $.trim(String(text));
  var words = query.split(" ");
  var records = SortedRecords(g_index[g_bookMode], g_sortOrder);
  var found = [];
  for (var i = 0; i < records.length; i++) {
    var key = records[i].key;
    var all = true;
    for (var w = 0; w < words.length && all; w++) all = key.indexOf(words[w]) >= 0;
    if (all) found.push(records[i]);
  }
  var page = keepPage ? g_pageIndex : 0;
  // Typing on often finds the same issues: then only the heading changes (unless a deleted
  // cover is still fading out: the covers shown are then not those of g_items).
  var same = wasSearching && page === g_pageIndex && found.length === g_items.length &&
             !$("#shelf_items .removing").length;
  for (var k = 0; same && k < found.length; k++) same = found[k] === g_items[k];
  g_pageIndex = page;
  g_items = found;
  SetHeading("搜索“" + g_query + "”");
  if (same) return;
  $(".menu-item").removeClass("selected");
  RefreshBookShelf();
}

// Ends the search and shows the list shown before it again (at the page it was at).
function EndSearch() {
  var was = IsSearching();
  ForgetSearch();
  if (!was) return;
  var before = g_beforeSearch || { listAction: "host", categoryId: "new_read", pageIndex: 0 };
  g_beforeSearch = null;
  if (IsNetList(before.listAction)) {
    NetListClick($(".net-item").filter(function () { return $(this).data("list") === before.listAction; }));
    return;
  }
  CategoryItemClick(before.categoryId);
  if (before.pageIndex > 0) GoPage(before.pageIndex + 1);
}

// Empties the search box without showing anything else (another list is about to be shown).
function ForgetSearch() {
  g_query = "";
  $("#search_box").val("");
  $("#search_clear").prop("hidden", true);
  $("#shelf_noresult").prop("hidden", true);
  if (IsSearching()) g_listAction = "host";
}

function OnSearchInput() {
  var text = $("#search_box").val();
  $("#search_clear").prop("hidden", text === "");
  if ($.trim(FoldText(text)) === "") {
    EndSearch();
    return;
  }
  if (IsSearching() && $.trim(String(text)) === g_query) return;
  EnsureShelfIndex();
  RunSearch(text, false);
}

// The empty result says so and offers the store's own search.
function ShowNoResult() {
  var loading = !!(g_indexLoad && g_indexLoad.mode === g_bookMode) && !g_index[g_bookMode].complete;
  $("#shelf_loading").prop("hidden", !loading);
  $("#shelf_noresult").prop("hidden", loading);
  if (loading) return;
  var store = g_bookMode === "book" ? "图书商店" : "杂志商店";
  $("#noresult_title").text("书架上没有找到“" + g_query + "”");
  $("#noresult_text").text("换个词试试，或者到" + store + "里搜索。");
  $("#noresult_store").text("到" + store + "搜索").attr("title", "在" + store + "里搜索“" + g_query + "”");
}

// The count above the shelf.
function CountText(n) {
  var unit = g_bookMode === "book" ? " 本" : " 期";
  if (IsSearching()) return "找到 " + n + unit;
  return n ? "共 " + n + unit : "";
}

// The list shown is drawn again with the new index: its order and the reading positions.
function ShowAgain() {
  if (IsSearching()) {
    RunSearch(g_query, true);
  } else if (!IsNetList(g_listAction)) {
    SortShownItems();
    RefreshBookShelf();
  }
}

// -- reading progress --------------------------------------------------------------------------

// The reading position of a downloaded issue: a thin bar along the cover's lower edge and, under
// the title, "读到 12/24" or "已读完"; nothing for an issue never read. A started issue also gets
// "继续阅读" on the cover.
function ReadingProgress(item, li, cover) {
  var rec = IndexRecord(item.pid);
  if (!rec || rec.page < 1 || rec.pages < 1 || item.state !== "2") return;
  var page = Math.min(rec.page, rec.pages);
  var done = page >= rec.pages;
  var bar = $("<span class='read-bar' role='progressbar' aria-valuemin='1'><span></span></span>")
    .attr({ "aria-valuemax": rec.pages, "aria-valuenow": page, "aria-label": "阅读进度" });
  bar.children().css("width", (page * 100 / rec.pages) + "%");
  cover.append(bar);
  li.addClass(done ? "read-done" : "reading");
  li.append($("<p class='read-state'></p>").text(done ? "已读完" : "读到 " + page + "/" + rec.pages));
  if (done) return;
  var go = $("<button type='button' class='continue-btn'>继续阅读</button>")
    .attr("aria-label", "继续阅读，第 " + page + " 页");
  go.on("click", function (e) {
    e.stopPropagation();
    Native("C_ReadFile", NativeType(), item.pid, "");
  });
  cover.append(go);
}

// -- functions the program calls ----------------------------------------------------------------

function InitShelfLibrary(order) {
  g_library = true;
  g_sortOrder = IsSortOrder(order) ? String(order) : "added";
  $("#search").prop("hidden", false);
  $("body").addClass("library");
  PaintSearchBox();
  PaintSortBar();
  LoadShelfIndex(g_bookMode);
}

// The shelf is shown again: the positions and orders may have changed meanwhile.
function RefreshShelfLibrary() {
  if (!g_library) return;
  g_index.mag.fresh = g_index.book.fresh = false;
  LoadShelfIndex(g_bookMode);
}

function PaintSearchBox() {
  $("#search_box").attr("placeholder", g_bookMode === "book" ? "搜索书架上的书名" : "搜索书架上的刊名、期号");
}

// -- page start --------------------------------------------------------------------------------

$(function () {
  var box = $("#search_box");
  box.on("input", function (e) {
    // Text still being composed (pinyin before its characters are chosen) is not searched.
    if (e.originalEvent && e.originalEvent.isComposing) return;
    OnSearchInput();
  });
  box.on("compositionend", OnSearchInput);
  box.on("keydown", function (e) {
    if (e.key === "Enter") {
      e.preventDefault();
      OnSearchInput();
    }
  });
  $("#search_clear").on("click", function () {
    EndSearch();
    box.focus();
  });
  $("#noresult_store").on("click", function () {
    if (g_query) Native("C_SearchStore", NativeType(), g_query);
  });
  $("#sort_bar").on("click", ".sort-btn", function () {
    SetSortOrder($(this).data("order"));
  });
  $(document).on("keydown", function (e) {
    if (!g_library) return;
    if ((e.ctrlKey || e.metaKey) && !e.altKey && !e.shiftKey && (e.key === "f" || e.key === "F")) {
      e.preventDefault();
      box.focus().select();
    } else if (e.key === "Escape" && (IsSearching() || box.val() !== "") && !$(".dg-layer").length) {
      e.preventDefault();
      EndSearch();
      if (document.activeElement === box[0]) box.blur();
    }
  });
});
