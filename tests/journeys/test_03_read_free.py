"""A free issue read in the reader: downloaded from the store, opened from the shelf, its pages
turned by key and by click, closed; the shelf is back as it was left."""

import os
import unittest

from journey import JourneyCase, bounded

STORE = "/ebooks/magazine/"
SHELF = "Bookshelf2.html"
TAB_SHELF = (390, 26)
PID = "55018"              # 极客周刊 2026年第10期: free, page reader, 24 pages
CATEGORY = "id_2"          # 科技数码
READER = f"/mag/{PID}/"


class ReadFree(JourneyCase):
    @bounded(200)
    def test_03_read_free(self):
        d = self.desk
        d.remember_account("demo")
        d.start()
        # Downloaded from its card, then found on the shelf in its category.
        d.add_from_store(PID, STORE)
        d.click(*TAB_SHELF)
        d.wait(lambda: d.visible_view(SHELF) and d.element_screen_point(SHELF, f"#category_list a#{CATEGORY}"),
               30, "the shelf with the issue's category")
        d.click_page(SHELF, selector=f"#category_list a#{CATEGORY}")
        d.wait(lambda: d.eval(SHELF, f"String(g_items.some(function(i){{return i.pid==='{PID}'"
                                     "&& i.state==='2'}))") == "true", 90, "the issue complete on the shelf")
        folder = d.download_folder()
        d.wait(lambda: any(n.endswith(f"[{PID}].exe") for n in os.listdir(folder)), 30,
               "the issue file in the download folder")
        d.pointer(700, 600)  # off the category list, whose tooltip would cover the shelf
        d.shoot("shelf")

        # The cover opens the reader at page 1.
        d.click_page(SHELF, selector="#shelf_items .cover")
        d.wait(lambda: d.visible_view(READER) and d.reader_shows(READER, [1]), 60, "the reader showing page 1")
        self.assertEqual(d.reader_state(READER)["total"], 24)
        self.assertFalse(d.reader_state(READER)["preview"])
        d.shoot("reader-page1")

        # Keys: the first press already turns (the reader has the keyboard when it opens).
        d.key("Right")
        d.wait(lambda: d.reader_shows(READER, [2, 3]), 20, "Right turning to pages 2-3")
        d.key("Next")
        d.wait(lambda: d.reader_shows(READER, [4, 5]), 20, "Page Down turning to pages 4-5")
        d.key("Left")
        d.wait(lambda: d.reader_shows(READER, [2, 3]), 20, "Left turning back to pages 2-3")
        # Clicks: the right half turns on, the left half back (two places, never a double click).
        d.click_page(READER, 900, 320)
        d.wait(lambda: d.reader_shows(READER, [4, 5]), 20, "a click on the right half turning to pages 4-5")
        d.click_page(READER, 980, 420)
        d.wait(lambda: d.reader_shows(READER, [6, 7]), 20, "a second click turning to pages 6-7")
        d.click_page(READER, 200, 320)
        d.wait(lambda: d.reader_shows(READER, [4, 5]), 20, "a click on the left half turning back to pages 4-5")
        d.shoot("reader-page4")

        # Closed: the shelf again, in the category it was opened from.
        d.click_page(READER, selector="#closeBtn")
        d.wait(lambda: d.visible_view(SHELF) and not d.visible_view(READER), 20,
               "the shelf back after closing the reader")
        self.assertEqual(d.eval(SHELF, "g_categoryId"), CATEGORY)
        self.assertEqual(d.eval(SHELF, "$('#shelf_items > li').length"), "1")
        d.shoot("back-on-shelf")
        self.assertEqual(d.exit_from_tray(), 0)


if __name__ == "__main__":
    unittest.main()
