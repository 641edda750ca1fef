"""The enterprise mode: from the store page's mode switch the frame's skin, the toolbar and the
shelf page change to the enterprise ones and the store page moves to the enterprise store; the
switch back brings the personal ones again, and the next start remembers the last mode."""

import os
import re
import unittest

from journey import PAGE_SHELF, JourneyCase, bounded

# Toolbar tabs (client points of the main window): the magazine store, the book store, the shelf.
TAB_STORE, TAB_BOOKS, TAB_SHELF = (220, 26), (305, 26), (390, 26)


def client_mode(d):
    """The client mode user.xml remembers ("0" personal, "1" enterprise), or None."""
    try:
        with open(os.path.join(d.data_folder, "Data", "user.xml"), encoding="utf-8") as f:
            m = re.search(r"<client_mode>([^<]*)</client_mode>", f.read())
            return m.group(1) if m else None
    except OSError:
        return None


class EnterpriseMode(JourneyCase):
    def store_shown(self, mode):
        d = self.desk
        d.wait(lambda: d.visible_view(f"/{mode}/magazine/") and d.loaded(f"/{mode}/magazine/"),
               60, f"the magazine store of /{mode}/")
        d.wait(lambda: d.eval(f"/{mode}/magazine/", "document.querySelector('#account .who') ? 1 : 0")
               == "1", 30, "the store page naming the user")

    def shelf_shown(self, page):
        d = self.desk
        d.click(*TAB_SHELF)
        d.wait(lambda: d.visible_view(page) and d.loaded(page), 60, f"the shelf page {page}")
        # The page has asked for its categories: it is filled.
        d.wait(lambda: d.eval(page, "document.querySelectorAll('#category_list li, "
                                    "#category_list a, #category_list div').length > 0 ? 1 : 0")
               == "1", 30, f"the categories of {page}")

    def switch(self, from_mode, button, to_mode, shelf_page, flag):
        d = self.desk
        d.click(*TAB_STORE)
        self.store_shown(from_mode)
        d.press_element(f"/{from_mode}/magazine/", f"#{button}")
        self.store_shown(to_mode)
        d.wait(lambda: d.view(shelf_page), 30, f"the shelf view moving to {shelf_page}")
        d.wait(lambda: client_mode(d) == flag, 10, f"user.xml remembering the mode {flag}")

    @bounded(240)
    def test_07_enterprise_mode(self):
        d = self.desk
        d.remember_account("demo", "0")
        d.start()
        self.store_shown("ebooks")
        personal_store = d.shoot("personal-store")
        personal_frame = d.window_pixels(60)
        self.shelf_shown("Bookshelf2.html")
        d.shoot("personal-shelf")

        # The store page's mode switch, pressed as a user would.
        self.switch("ebooks", "mode-enter", "enter", "Bookshelf.html", "1")
        d.shoot("enterprise-store")
        enterprise_frame = d.window_pixels(60)
        # The caption band (skin) and the toolbar are drawn from the enterprise skin files now.
        self.assertNotEqual(personal_frame.region(0, 0, 180, 50),
                            enterprise_frame.region(0, 0, 180, 50), "the caption band's skin")
        self.assertNotEqual(personal_frame.region(190, 0, 560, 50),
                            enterprise_frame.region(190, 0, 560, 50), "the toolbar")
        self.shelf_shown("Bookshelf.html")
        self.assertIsNone(d.view("Bookshelf2.html"))
        d.shoot("enterprise-shelf")
        # The book store opened in this mode is the enterprise one.
        d.click(*TAB_BOOKS)
        d.wait(lambda: d.visible_view("/enter/nivora/") and d.loaded("/enter/nivora/"), 60,
               "the enterprise book store")
        d.shoot("enterprise-books")

        # The next start remembers the mode: the enterprise store, frame and toolbar at once.
        self.assertEqual(d.exit_from_tray(), 0)
        d.start()
        self.store_shown("enter")
        self.assertEqual(enterprise_frame.region(0, 0, 560, 50), d.window_pixels(60).region(0, 0, 560, 50),
                         "the enterprise frame and toolbar after a new start")
        d.click(*TAB_BOOKS)
        d.wait(lambda: d.visible_view("/enter/nivora/") and d.loaded("/enter/nivora/"), 60,
               "the enterprise book store after a new start")
        self.shelf_shown("Bookshelf.html")

        # And back to the personal mode.
        self.switch("enter", "mode-personal", "ebooks", "Bookshelf2.html", "0")
        back_frame = d.window_pixels(60)
        self.assertEqual(personal_frame.region(0, 0, 180, 50), back_frame.region(0, 0, 180, 50),
                         "the personal caption band again")
        self.assertEqual(personal_frame.region(190, 0, 560, 50), back_frame.region(190, 0, 560, 50),
                         "the personal toolbar again")
        d.shoot("personal-again")
        self.shelf_shown("Bookshelf2.html")
        d.click(*TAB_BOOKS)
        d.wait(lambda: d.visible_view("/ebooks/nivora/") and d.loaded("/ebooks/nivora/"), 60,
               "the personal book store again")
        self.assertIsNone(d.view("/enter/"))
        self.assertEqual(d.exit_from_tray(), 0)
        self.assertTrue(personal_store)


if __name__ == "__main__":
    unittest.main()
