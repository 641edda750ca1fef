"""An issue read in the HTML view: a paid issue not owned opens its preview page "view1.html";
bought on the store's page from there, it opens as the whole issue, "view2.html"."""

import unittest

from journey import JourneyCase, bounded

STORE = "/ebooks/magazine/"
SHELF = "Bookshelf2.html"
TAB_SHELF = (390, 26)
PID = "55015"              # 居家设计 2026年第10期: 5.00, HTML view, 24 pages, 16 in the preview
PRICE_CENTS = 500
CATEGORY = "id_1"          # 时尚生活
VIEW1 = f"/mag/{PID}/view1.html"
VIEW2 = f"/mag/{PID}/view2.html"
BUY = "buy_client.php"


class HtmlView(JourneyCase):
    # The way to buy leads to the store's https page, which the read view holds only as
    # the store's own.
    secure = True

    def open_from_shelf(self):
        d = self.desk
        d.wait(lambda: d.visible_view(SHELF) and d.element_screen_point(SHELF, f"#category_list a#{CATEGORY}"),
               30, "the shelf with the issue's category")
        d.click_page(SHELF, selector=f"#category_list a#{CATEGORY}")
        d.wait(lambda: d.eval(SHELF, f"String(g_items.some(function(i){{return i.pid==='{PID}'"
                                     "&& i.state==='2'}))") == "true", 90, "the issue complete on the shelf")
        d.click_page(SHELF, selector="#shelf_items .cover")

    def pictures_loaded(self, part):
        """How many page pictures of the view have arrived (lazy ones once scrolled to)."""
        return int(self.desk.eval(part, "Array.prototype.filter.call(document.images,"
                                        "function(i){return i.complete && i.naturalWidth > 0}).length")
                   or 0)

    @bounded(200)
    def test_09_html_view(self):
        d = self.desk
        d.remember_account("demo")
        d.start()
        d.add_from_store(PID, STORE)
        d.click(*TAB_SHELF)

        # Not owned: the preview page, 16 of 24 pages, with the way to buy.
        self.open_from_shelf()
        d.wait(lambda: d.visible_view(VIEW1) and d.loaded(VIEW1), 60, "the preview page view1.html")
        self.assertIsNone(d.view(VIEW2))
        self.assertEqual(d.eval(VIEW1, "document.querySelectorAll('.page').length"), "16")
        self.assertEqual(d.eval(VIEW1, "document.querySelector('.badge').textContent"), "试读 16/24 页")
        d.wait(lambda: self.pictures_loaded(VIEW1) >= 1, 30, "the first page's picture")
        d.shoot("view1")
        # At the end of the preview: the note and a second way to buy.
        self.assertIsNotNone(d.element_screen_point(VIEW1, "#preview-end"))
        d.shoot("view1-end")

        # Bought on the store's page, inside the same view.
        d.click_page(VIEW1, selector="#buy")
        d.wait(lambda: d.visible_view(BUY) and d.element_screen_point(BUY, "input[name=name]"), 30,
               "the store's buying page")
        d.click_page(BUY, selector="input[name=name]")
        d.eval(BUY, "document.querySelector('input[name=name]').value = 'demo';"
                    "document.querySelector('input[name=pwd]').value = 'demo123'; 1")
        balance = d.account("demo")["balance"]
        d.click_page(BUY, selector="form button.primary")
        d.wait(lambda: "ok" in (d.eval(BUY, "document.getElementById('notice').className") or ""),
               30, "the store's 购买成功")
        self.assertIn(["mag", PID], d.account("demo")["bought"])
        self.assertEqual(d.account("demo")["balance"], balance - PRICE_CENTS)
        d.shoot("bought")

        # Owned: from the shelf again, the whole issue, without the way to buy.
        d.click_page(BUY, selector="form button:not(.primary)")  # 去书架
        self.open_from_shelf()
        d.wait(lambda: d.visible_view(VIEW2) and d.loaded(VIEW2), 60, "the whole issue view2.html")
        self.assertEqual(d.eval(VIEW2, "document.querySelectorAll('.page').length"), "24")
        self.assertEqual(d.eval(VIEW2, "String(!!document.getElementById('buy'))"), "false")
        d.wait(lambda: self.pictures_loaded(VIEW2) >= 1, 30, "the first page's picture")
        d.shoot("view2")
        # Past the preview: page 24 is there and its picture arrives.
        last = "main .page:last-of-type"
        self.assertEqual(d.eval(VIEW2, f"document.querySelector('{last} .no').textContent"), "24")
        self.assertIsNotNone(d.element_screen_point(VIEW2, last))
        d.wait(lambda: d.eval(VIEW2, f"(function(){{var i=document.querySelector('{last} img');"
                                     "return String(i.complete && i.naturalWidth > 0)})()") == "true",
               30, "page 24's picture")
        d.shoot("view2-page24")

        d.click_page(VIEW2, selector="#close")
        d.wait(lambda: d.visible_view(SHELF), 20, "the shelf after closing")
        self.assertEqual(d.exit_from_tray(), 0)


if __name__ == "__main__":
    unittest.main()
