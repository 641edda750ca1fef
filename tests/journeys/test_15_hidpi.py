"""The program on a screen of scale 1 and of scale 2 (GDK_SCALE=2): the main window with the
store, the bookshelf with a downloaded issue's cover, and the reader, each written as a
screenshot; at scale 2 the pages are drawn at twice the pixels and the cover with its own."""

import os
import unittest

from journey import JourneyCase, bounded

STORE = "/ebooks/magazine/"
SHELF = "Bookshelf2.html"
PID = "55018"              # 极客周刊 2026年第10期: free, page reader, 24 pages
CATEGORY = "id_2"          # 科技数码
READER = f"/mag/{PID}/"
TAB_SHELF = (390, 26)      # the toolbar's 我的书架 (client units, the same at both scales)


class HiDpi(JourneyCase):
    @bounded(280)
    def test_15_hidpi(self):
        d = self.desk
        d.remember_account("demo")
        issue = None
        for scale in (1, 2):
            d.extra_env = {"GDK_SCALE": str(scale)}
            d.start()
            d.store_ready(STORE)
            self.assertEqual(d.eval(STORE, "String(window.devicePixelRatio)"), str(scale))
            d.shoot(f"scale{scale}-main-window", screen=False)
            if issue is None:
                # Downloaded once; the second start finds it on the shelf.
                d.add_from_store(PID, STORE)
            d.click(*TAB_SHELF)
            d.wait(lambda: d.visible_view(SHELF) and d.loaded(SHELF), 60, "the bookshelf")
            d.wait(lambda: d.eval(SHELF, f"$('#category_list a#{CATEGORY}').length") == "1", 30,
                   "the issue's category on the shelf")
            d.eval(SHELF, f"$('#category_list a#{CATEGORY}').click(); 1")
            d.wait(lambda: d.eval(SHELF, f"String(g_items.some(function(i){{return i.pid==='{PID}'"
                                         "&& i.state==='2'}))") == "true", 90,
                   "the issue complete on the shelf")
            d.wait(lambda: d.eval(SHELF, "String($('#shelf_items .cover-img')[0].complete && "
                                         "$('#shelf_items .cover-img')[0].naturalWidth > 0)") == "true",
                   30, "the cover loaded")
            # The cover's own pixels: more of them than CSS pixels of its box, all of them used
            # on a screen of scale 2.
            natural = int(d.eval(SHELF, "String($('#shelf_items .cover-img')[0].naturalWidth)"))
            shown = int(d.eval(SHELF, "String($('#shelf_items .cover-img')[0].clientWidth)"))
            self.assertGreater(natural, shown)
            self.assertEqual(d.eval(SHELF, "String(window.devicePixelRatio)"), str(scale))
            d.shoot(f"scale{scale}-shelf", screen=False)
            folder = d.download_folder()
            issue = issue or next(os.path.join(folder, n) for n in os.listdir(folder)
                                  if n.endswith(f"[{PID}].exe"))
            # A second start with the issue file hands it to the running program's reader.
            self.assertEqual(d.start_other("-p", issue), 0)
            d.wait(lambda: d.visible_view(READER) and d.reader_shows(READER, [1]), 60,
                   "the reader showing page 1")
            d.shoot(f"scale{scale}-reader", screen=False)
            self.assertEqual(d.exit_from_tray(), 0)


if __name__ == "__main__":
    unittest.main()
