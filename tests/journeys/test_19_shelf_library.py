"""The shelf as a library: an issue the shelf's search cannot find is found in the store's
search and added; three issues on the shelf, one read to page 5 and closed, its cover says so; the
search finds another by part of its title (full-width digits too), Escape brings the category
back; sorted by title they stand in pinyin order, and after a new start the order and the page
read are still there."""

import json
import os
import re
import unittest

from journey import JourneyCase, bounded

STORE = "/ebooks/magazine/"
SHELF = "Bookshelf2.html"
TAB_SHELF = (390, 26)
CATEGORY = "id_2"          # 科技数码
# Free issues of the page reader (24 pages), added in this order.
ISSUES = {
    "55018": "极客周刊 2026年第10期",
    "55036": "星海观测 2026年第10期",
    "55008": "数码前沿 2026年第9期",
}
READ = "55036"
READER = f"/mag/{READ}/"


def shown(d):
    """The titles of the covers the shelf shows, in order."""
    text = d.eval(SHELF, "JSON.stringify($('#shelf_items .item-title').map(function(){"
                         "return $(this).text()}).get())")
    return json.loads(text or "[]")


def chip(d, title):
    """The reading state under the cover of `title` ("" when it has none)."""
    selector = '.cover[aria-label="%s"]' % title
    return d.eval(SHELF, "(function(){var c=document.querySelector(%s);"
                         "c=c&&c.parentNode.querySelector('.read-state');"
                         "return c?c.textContent:''})()" % json.dumps(selector)) or ""


def search(d, text):
    """Text in the search box as an input method leaves it (one input event)."""
    d.eval(SHELF, "(function(){var b=document.getElementById('search_box');b.value=%s;"
                  "b.dispatchEvent(new Event('input',{bubbles:true}));return ''})()" % json.dumps(text))


class ShelfLibrary(JourneyCase):
    @bounded(280)
    def test_19_shelf_library(self):
        d = self.desk
        d.remember_account("demo")
        d.start()
        d.add_from_store("55018", STORE)
        d.add_from_store("55036", STORE)
        self.open_category()
        # The third is not on the shelf: the empty result hands the search to the store, which
        # shows it there.
        search(d, "数码前沿")
        d.wait(lambda: d.eval(SHELF, "String(!$('#shelf_noresult').prop('hidden'))") == "true", 10,
               "the empty result")
        d.shoot("no-result")
        d.click_page(SHELF, selector="#noresult_store")
        d.wait(lambda: d.visible_view(STORE) and d.eval(STORE, "document.getElementById('search').value")
               == "数码前沿", 30, "the store searching for 数码前沿")
        d.add_from_store("55008", STORE)
        d.click(*TAB_SHELF)
        # Shown again, the shelf reads its index again: the search finds the new issue now.
        d.wait(lambda: d.visible_view(SHELF) and shown(d) == [ISSUES["55008"]], 30,
               "the shelf's search finding the issue just added")
        self.click_category()
        d.wait(lambda: d.eval(SHELF, "String(g_items.length===3&&g_items.every(function(i){"
                                     "return i.state==='2'}))") == "true", 120, "the three issues complete")
        # Recently added first: the order they were added in, backwards.
        self.assertEqual(shown(d), [ISSUES["55008"], ISSUES["55036"], ISSUES["55018"]])

        # Read to page 5 (two pages side by side: 1, 2-3, 4-5), then closed.
        d.click_page(SHELF, selector='.cover[aria-label="%s"]' % ISSUES[READ])
        d.wait(lambda: d.visible_view(READER) and d.reader_shows(READER, [1]), 60, "the reader on page 1")
        d.key("Right")
        d.wait(lambda: d.reader_shows(READER, [2, 3]), 20, "pages 2-3")
        d.key("Right")
        d.wait(lambda: d.reader_shows(READER, [4, 5]), 20, "pages 4-5")
        d.click_page(READER, selector="#closeBtn")
        d.wait(lambda: d.visible_view(SHELF) and not d.visible_view(READER), 20, "the shelf again")
        d.wait(lambda: chip(d, ISSUES[READ]) == "读到 5/24", 20, "the cover saying 读到 5/24")
        self.assertEqual(chip(d, ISSUES["55018"]), "")
        log = os.path.join(d.data_folder, "ExeFiles", "ReadLog.ini")
        d.wait(lambda: os.path.exists(log) and "page=5/24" in open(log, encoding="latin-1").read(), 10,
               "the page kept in ReadLog.ini")
        d.pointer(700, 650)
        d.shoot("progress")

        # Ctrl+F, part of another title; then full-width digits; Escape ends the search.
        d.click_page(SHELF, selector="#shelf_name")
        d.key("Control_L+f")
        d.wait(lambda: d.eval(SHELF, "document.activeElement.id") == "search_box", 10, "the search box focused")
        search(d, "极客")
        d.wait(lambda: shown(d) == [ISSUES["55018"]], 10, "极客周刊 found")
        self.assertEqual(d.eval(SHELF, "$('#shelf_count').text()"), "找到 1 期")
        d.shoot("search")
        search(d, "第１０期")
        d.wait(lambda: sorted(shown(d)) == sorted([ISSUES["55018"], ISSUES["55036"]]), 10,
               "both issues numbered 10 found by full-width digits")
        d.key("Escape")
        d.wait(lambda: d.eval(SHELF, "$('#shelf_name').text()") == "科技数码" and len(shown(d)) == 3, 10,
               "the category back after Escape")
        self.assertEqual(d.eval(SHELF, "$('#search_box').val()"), "")

        # Sorted by title: pinyin order (ji, shu, xing) through the web engine's own collation,
        # remembered in config.xml.
        self.assertEqual(d.eval(SHELF, "new Intl.Collator('zh-u-co-pinyin').resolvedOptions().collation"),
                         "pinyin")
        d.click_page(SHELF, selector='.sort-btn[data-order="title"]')
        title_order = [ISSUES["55018"], ISSUES["55008"], ISSUES["55036"]]
        d.wait(lambda: shown(d) == title_order, 10, "the titles in pinyin order")
        config = os.path.join(d.data_folder, "Data", "config.xml")
        d.wait(lambda: re.search(r'shelf_sort="title"', open(config, encoding="utf-8").read()), 10,
               "the order in config.xml")
        d.pointer(700, 650)
        d.shoot("sorted")
        # The issue read last comes first when sorted by reading.
        d.click_page(SHELF, selector='.sort-btn[data-order="read"]')
        d.wait(lambda: shown(d)[:1] == [ISSUES[READ]], 10, "the issue read first by reading")
        d.click_page(SHELF, selector='.sort-btn[data-order="title"]')
        d.wait(lambda: shown(d) == title_order, 10, "the titles in pinyin order again")

        # A new start keeps the order and the page read.
        self.assertEqual(d.exit_from_tray(), 0)
        d.start()
        self.open_category()
        d.wait(lambda: shown(d) == title_order, 30, "the titles in pinyin order after a new start")
        d.wait(lambda: chip(d, ISSUES[READ]) == "读到 5/24", 20, "读到 5/24 after a new start")
        self.assertEqual(d.eval(SHELF, "$('.sort-btn.selected').data('order')"), "title")
        self.assertEqual(d.exit_from_tray(), 0)

    def open_category(self):
        d = self.desk
        d.wait(lambda: d.visible_view(STORE), 60, "the magazine store")
        d.click(*TAB_SHELF)
        d.wait(lambda: d.visible_view(SHELF) and d.element_screen_point(SHELF, f"#category_list a#{CATEGORY}"),
               30, "the shelf with the issues' category")
        d.wait(lambda: d.eval(SHELF, "String(g_library)") == "true", 20, "the library turned on")
        self.click_category()

    def click_category(self):
        d = self.desk
        d.click_page(SHELF, selector=f"#category_list a#{CATEGORY}")
        d.wait(lambda: d.eval(SHELF, "$('#shelf_name').text()") == "科技数码", 20, "the category shown")
        d.pointer(700, 650)  # off the category list, whose tooltip would cover the shelf


if __name__ == "__main__":
    unittest.main()
