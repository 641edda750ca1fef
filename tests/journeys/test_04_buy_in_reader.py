"""A paid issue not owned: the reader's preview stops at page 16 and offers the purchase; demo
buys it in the reader and reads on past page 16; the `reader` account, with too little money,
gets the balance message and keeps its money."""

import json
import os
import unittest

from journey import JourneyCase, bounded

STORE = "/ebooks/magazine/"
SHELF = "Bookshelf2.html"
TAB_SHELF = (390, 26)
PID = "55030"              # 奔跑志 2026年第10期: 5.50, page reader, 24 pages, 16 in the preview
PRICE_CENTS = 550
CATEGORY = "id_8"          # 体育健康
READER = f"/mag/{PID}/"


def panel(d):
    """The buying panel's state: (shown, message)."""
    text = d.eval(READER, "JSON.stringify([!document.getElementById('buy').hidden,"
                          "document.getElementById('buyMsg').textContent])")
    return tuple(json.loads(text)) if text else (False, "")


class BuyInReader(JourneyCase):
    def open_from_shelf(self, first_time=True):
        """The issue's cover on the shelf opens the reader in the preview: at page 1 the first
        time, later where the reader was left (the reading position is the issue's, whoever
        reads it)."""
        d = self.desk
        d.click(*TAB_SHELF)
        d.wait(lambda: d.visible_view(SHELF) and d.element_screen_point(SHELF, f"#category_list a#{CATEGORY}"),
               30, "the shelf with the issue's category")
        d.click_page(SHELF, selector=f"#category_list a#{CATEGORY}")
        d.wait(lambda: d.eval(SHELF, f"String(g_items.some(function(i){{return i.pid==='{PID}'"
                                     "&& i.state==='2'}))") == "true", 90, "the issue complete on the shelf")
        d.click_page(SHELF, selector="#shelf_items .cover")
        if first_time:
            d.wait(lambda: d.visible_view(READER) and d.reader_shows(READER, [1]), 60,
                   "the reader showing page 1")
        else:
            d.wait(lambda: d.visible_view(READER) and d.reader_state(READER).get("settled"), 60,
                   "the reader showing the page where it was left")
        state = d.reader_state(READER)
        self.assertTrue(state["preview"])
        self.assertEqual((state["allowed"], state["total"]), (16, 24))

    def read_to_the_end_of_the_preview(self):
        d = self.desk
        d.key("End")
        d.wait(lambda: d.reader_shows(READER, [16, 17]) and panel(d)[0], 20,
               "the preview's last spread with the buying panel")
        # Nothing beyond page 16 is ever fetched, and the next key does not go past it.
        self.assertEqual(max(d.reader_state(READER)["decodedPages"]), 16)
        d.key("Escape")
        d.wait(lambda: not panel(d)[0], 10, "Escape closing the panel")
        d.key("Right")
        d.wait(lambda: panel(d)[0], 10, "the panel again on turning past page 16")
        self.assertEqual(d.reader_state(READER)["pages"], [16, 17])

    @bounded(240)
    def test_04_buy_in_reader(self):
        d = self.desk
        d.remember_account("demo")
        d.start()
        d.add_from_store(PID, STORE)
        self.open_from_shelf()
        d.shoot("preview-page1")
        self.read_to_the_end_of_the_preview()
        d.shoot("preview-end")

        # demo buys it in the reader: the money goes, the reading goes on past page 16.
        balance = d.account("demo")["balance"]
        d.click_page(READER, selector="#buyBtn")
        d.wait(lambda: not d.reader_state(READER).get("preview") and not panel(d)[0], 30,
               "the whole issue after buying")
        self.assertIn(["mag", PID], d.account("demo")["bought"])
        self.assertEqual(d.account("demo")["balance"], balance - PRICE_CENTS)
        d.key("Right")
        d.wait(lambda: d.reader_shows(READER, [18, 19]), 20, "pages 18-19 after buying")
        d.shoot("bought-page18")
        d.click_page(READER, selector="#closeBtn")
        d.wait(lambda: d.visible_view(SHELF) and not d.visible_view(READER), 20, "the shelf again")
        self.assertEqual(d.exit_from_tray(), 0)

        # The reader account (3.00) opens the same file: the preview, and the balance message.
        d.remember_account("reader")
        d.start()
        d.wait(lambda: d.visible_view(STORE), 60, "the magazine store")
        self.open_from_shelf(first_time=False)
        self.read_to_the_end_of_the_preview()
        # (Answers of the page reach the test in the system code page, which has no "¥".)
        self.assertTrue(d.eval(READER, "document.getElementById('buyBalance').textContent")
                        .endswith("3.00"))
        d.click_page(READER, selector="#buyBtn")
        d.wait(lambda: panel(d)[1] == "余额不足", 30, "the balance message")
        self.assertTrue(panel(d)[0])
        self.assertTrue(d.reader_state(READER)["preview"])
        self.assertEqual(d.account("reader")["balance"], 300)
        self.assertNotIn(["mag", PID], d.account("reader")["bought"])
        d.shoot("balance-message")
        self.assertEqual(d.exit_from_tray(), 0)


if __name__ == "__main__":
    unittest.main()
