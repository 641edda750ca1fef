"""A second start raises the first window: a minimised main window comes back and the second
start ends; a downloaded issue file, started while the program runs, opens its issue in the
running program."""

import glob
import os
import unittest

from journey import JourneyCase, bounded

PID = "55006"            # a free magazine on the store's first page, read in the HTML view
PID_TITLE = "美食天地"
CLOSE_BUTTON = (1101, 27)  # the main window's "×" (to the tray, or minimised without one)
MINIMISE_BUTTON = (1033, 27)
SHELF_TAB = (390, 26)


class SecondStart(JourneyCase):
    def window(self):
        return self.desk.ask({"cmd": "window"})

    def shown(self):
        w = self.window()
        return w.get("visible") and not w.get("minimised")

    def final_file(self):
        folder = glob.escape(self.desk.download_folder())
        found = glob.glob(os.path.join(folder, f"*[[]{PID}].exe"))
        return found[0] if found else None

    def raise_by_second_start(self, how):
        """The window put away by `how`; a second start brings it back and ends by itself."""
        d = self.desk
        d.click(*how)
        d.wait(lambda: not self.shown(), 10, "the main window put away")
        self.assertEqual(d.start_other(), 0)
        d.wait(self.shown, 20, "the main window back after the second start")
        self.assertTrue(d.running())

    @bounded(240)
    def test_06_second_start(self):
        d = self.desk
        d.remember_account("demo", "0")
        d.start()
        d.wait(lambda: d.visible_view("/ebooks/magazine/") and d.loaded("/ebooks/magazine/"), 90,
               "the magazine store")
        self.assertTrue(self.shown())

        # The minimise button, then the close button (which puts the window away as well).
        self.raise_by_second_start(MINIMISE_BUTTON)
        self.raise_by_second_start(CLOSE_BUTTON)
        d.shoot("raised")

        # A downloaded issue file, started as a user double-clicks it, opens in this program.
        d.wait(lambda: d.eval("/ebooks/magazine/",
                              f"!!document.querySelector('[data-pid=\"{PID}\"] .dl')"), 30,
               "the issue's download button")
        d.eval("/ebooks/magazine/", f"document.querySelector('[data-pid=\"{PID}\"] .dl').click(); 1")
        final = d.wait(self.final_file, 120, "the downloaded issue file")
        d.click(*SHELF_TAB)
        d.wait(lambda: d.visible_view("Bookshelf2.html"), 30, "the shelf")
        d.click(*MINIMISE_BUTTON)
        d.wait(lambda: not self.shown(), 10, "the main window minimised")
        self.assertEqual(d.start_other(final), 0)
        # The issue's own pages, in this program's window, which comes back to show them.
        d.wait(lambda: d.visible_view(f"/mag/{PID}/") and d.loaded(f"/mag/{PID}/"), 60,
               "the issue opened in the running program")
        d.wait(self.shown, 10, "the main window back with the issue")
        self.assertIn(PID_TITLE, d.eval(f"/mag/{PID}/", "document.body.innerText") or "")
        d.shoot("issue-opened")
        self.assertTrue(d.running())
        self.assertEqual(d.exit_from_tray(), 0)


if __name__ == "__main__":
    unittest.main()
