"""Online reading from the store pages: a magazine from the magazine store and a book from the
book store open in the read page on the store's online reading page, with the user's account in
its address; pages turn by key and by the page's own buttons; closing returns to the store one
came from. A paid book the account has not bought shows its preview."""

import base64
import unittest
from urllib.parse import parse_qs, urlsplit

from journey import JourneyCase, bounded

TAB_BOOKS = (305, 26)
ONLINE = "online_client.php"
# Where the toolbar shows its reader tab while an issue is read (client area of the window).
READER_TAB = (455, 0, 560, 50)


class OnlineReading(JourneyCase):
    def open_from_store(self, store, pid, name):
        """Finds an issue in a store page by its name, as a user would, and presses 在线阅读."""
        d = self.desk
        d.eval(store, "var s = document.getElementById('search'); s.value = " + repr(name) +
               "; s.dispatchEvent(new Event('input')); 1")
        d.press_element(store, f'article.card[data-pid="{pid}"] button.read')
        d.wait(lambda: d.visible_view(ONLINE) and f"enpid={pid}" in d.view(ONLINE)["url"]
               and d.loaded(ONLINE), 60, f"the online reading page of {pid}")
        # The first spread's pictures have arrived.
        d.wait(lambda: d.eval(ONLINE, "var p = document.querySelectorAll('#stage img.pg');"
                                      "p.length > 0 && Array.prototype.every.call(p, function (i)"
                                      "{ return i.complete && i.naturalWidth > 0; }) ? 1 : 0") == "1",
               60, f"the first pages of {pid}")
        self.assertIsNone(d.visible_view(store))
        return d.view(ONLINE)["url"]

    def reader_tab(self):
        return self.desk.window_pixels(READER_TAB[3]).region(*READER_TAB)

    def page_number(self):
        return self.desk.eval(ONLINE, "document.querySelector('.pageno').textContent")

    def close_to(self, store):
        d = self.desk
        d.press_element(ONLINE, "#close")
        d.wait(lambda: d.visible_view(store), 30, f"{store} shown again after closing")
        self.assertIsNone(d.visible_view(ONLINE))

    @bounded(240)
    def test_10_online_reading(self):
        d = self.desk
        d.remember_account("demo", "0")
        d.start()
        mags = "/ebooks/magazine/"
        d.store_ready(mags)
        self.assertEqual(d.eval(mags, "document.getElementById('who') ? 1 : 0"), "1")
        no_reader_tab = self.reader_tab()

        # A free magazine: the whole issue, with the account in the address.
        url = self.open_from_store(mags, "55001", "城市风尚")
        self.assertIn("/magazine/" + ONLINE + "?vs=1", url)
        query = parse_qs(urlsplit(url).query, keep_blank_values=True)
        self.assertEqual(query["method"], ["clientread"])
        self.assertEqual(query["enpid"], ["55001"])
        self.assertEqual(query["pid"], [base64.b64encode(b"55001").decode()])
        self.assertEqual(query["enter"], ["0"])
        self.assertEqual(query["pass"], ["demo123"])
        self.assertIn("24", d.eval(ONLINE, "document.getElementById('badge').textContent"))
        self.assertTrue(self.page_number().startswith("1–2"), self.page_number())
        # The toolbar shows its reader tab, selected, while the issue is read.
        self.assertNotEqual(self.reader_tab(), no_reader_tab, "the toolbar's reader tab")
        d.shoot("magazine-online")
        # Pages turn by key (the page has the keyboard once it is clicked) and by its button.
        d.press_element(ONLINE, "#stage img.pg")
        d.key("Right")
        d.wait(lambda: self.page_number().startswith("3–4"), 10, "pages 3-4 after Right")
        d.press_element(ONLINE, "#stage button.next")
        d.wait(lambda: self.page_number().startswith("5–6"), 10, "pages 5-6 after the next button")
        d.wait(lambda: d.eval(ONLINE, "Array.prototype.every.call(document.querySelectorAll("
                                      "'#stage img.pg'), function (i) { return i.complete && "
                                      "i.naturalWidth > 0; }) ? 1 : 0") == "1", 30, "pages 5-6")
        d.pointer(700, 30)  # no tooltip of the page's buttons in the picture
        d.shoot("magazine-online-page5")
        self.close_to(mags)
        self.assertEqual(self.reader_tab(), no_reader_tab, "the reader tab hidden again")
        d.shoot("magazine-store-after")

        # A book the account bought: the whole book, from the book store.
        books = "/ebooks/nivora/"
        d.click(*TAB_BOOKS)
        d.store_ready(books)
        url = self.open_from_store(books, "56001", "江南旧事")
        self.assertIn("/book/" + ONLINE + "?vs=1", url)
        badge = d.eval(ONLINE, "document.getElementById('badge').textContent")
        self.assertIn("共 20 页", badge)
        self.assertEqual(d.eval(ONLINE, "document.getElementById('buy') ? 1 : 0"), "0")
        d.shoot("book-online")
        self.close_to(books)

        # A paid book not bought: its preview, with the purchase offered.
        self.open_from_store(books, "56003", "长河落日")
        d.wait(lambda: "试读" in (d.eval(ONLINE, "document.getElementById('badge').textContent")
                                or ""), 10, "the preview's badge")
        self.assertEqual(d.eval(ONLINE, "document.getElementById('buy') ? 1 : 0"), "1")
        d.shoot("book-online-preview")
        self.close_to(books)
        d.shoot("book-store-after")
        self.assertEqual(d.exit_from_tray(), 0)


if __name__ == "__main__":
    unittest.main()
