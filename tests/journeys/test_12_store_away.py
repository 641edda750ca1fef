"""The store goes away: two issues downloaded while it was up still open and read from the shelf
(one in the page reader, one in its own HTML pages); the store pages that load meanwhile show the
program's error page, whose way to the shelf works; once the store is back, the error page's
retry brings the store page."""

import glob
import json
import os
import unittest

from journey import JourneyCase, bounded

TAB_BOOKS, TAB_SHELF = (305, 26), (390, 26)
MAGS, BOOKS, SHELF, ERROR = "/ebooks/magazine/", "/ebooks/nivora/", "Bookshelf2.html", "Error.html"
# Two free magazines of one category: the first read by the page reader, the second by its pages.
PAGE_READER_ISSUE, HTML_ISSUE = ("55001", "城市风尚"), ("55004", "美食天地")


class StoreAway(JourneyCase):
    def shown(self, part):
        """The visible view whose address holds `part` (several views may show the error page)."""
        for v in self.desk.views():
            if part in v["url"] and v["visible"]:
                return v
        return None

    def loaded_at(self, view):
        return self.desk.eval(view["index"], "document.readyState") == "complete"

    def downloaded(self, pid):
        return [p for p in glob.glob(os.path.join(self.desk.download_folder(), f"*[[]{pid}].exe"))]

    def download(self, pid, name):
        d = self.desk
        d.eval(MAGS, "var s = document.getElementById('search'); s.value = " + json.dumps(name) +
               "; s.dispatchEvent(new Event('input')); 1")
        d.press_element(MAGS, f'article.card[data-pid="{pid}"] button.dl')
        # The press has reached the page (the page answers it before the next search redraws).
        d.wait(lambda: d.eval(MAGS, f"(document.querySelector('article.card[data-pid=\"{pid}\"] "
                                    "button.dl') || {dataset: {}}).dataset.state || ''"), 20,
               f"the download of {pid} asked for")

    def open_on_shelf(self, pid, shoot=None):
        d = self.desk
        d.press_element(SHELF, "#category_list #id_1")
        d.wait(lambda: d.eval(SHELF, "$('#shelf_items > li.state-2').filter(function () {"
                                     f"return String($(this).data('pid')) === '{pid}'; }}).length")
               == "1", 20, f"{pid} complete on the shelf")
        if shoot:
            # Both covers were kept on the disk: they show without the store.
            d.wait(lambda: d.eval(SHELF, "$('#shelf_items img.cover-img').filter(function () {"
                                         "return this.complete && this.naturalWidth > 0; }).length")
                   == "2", 20, "both covers on the shelf")
            d.pointer(700, 30)
            d.shoot(shoot)
        d.press_element(SHELF, "#shelf_items > li.state-2:nth-child("
                        + d.eval(SHELF, "String($('#shelf_items > li').filter(function () {"
                                        f"return String($(this).data('pid')) === '{pid}'; }})"
                                        ".index() + 1)") + ") .cover")

    @bounded(300)
    def test_12_store_away(self):
        d = self.desk
        d.remember_account("demo", "0")
        d.use_download_folder(os.path.join(d.root, "downloads"))
        d.start()
        d.store_ready(MAGS)
        # Two issues downloaded while the store is up.
        for pid, name in (PAGE_READER_ISSUE, HTML_ISSUE):
            self.download(pid, name)
        for pid, _ in (PAGE_READER_ISSUE, HTML_ISSUE):
            d.wait(lambda: self.downloaded(pid), 120, f"the issue file of {pid}")

        # The store goes away.
        d.stop_store()
        # A store page loading now shows the program's error page.
        d.click(*TAB_BOOKS)
        error = d.wait(lambda: self.shown(ERROR), 60, "the error page in the book store's place")
        d.wait(lambda: self.loaded_at(error), 20, "the error page loaded")
        self.assertIn("网络连接失败", d.eval(error["index"], "document.body.innerText"))
        d.pointer(700, 30)
        d.shoot("book-store-error")
        # So does the online reading page, opened from the magazine store still shown.
        d.eval(MAGS, "document.getElementById('search').value = ''; 1")
        d.click(220, 26)
        d.wait(lambda: d.visible_view(MAGS), 20, "the magazine store")
        d.eval(MAGS, "var s = document.getElementById('search'); s.value = '美食天地';"
                     "s.dispatchEvent(new Event('input')); 1")
        d.press_element(MAGS, 'article.card[data-pid="55006"] button.read')
        read_error = d.wait(lambda: self.shown(ERROR), 60, "the error page in the read page")
        d.wait(lambda: self.loaded_at(read_error), 20, "the read page's error page loaded")
        d.pointer(700, 30)
        d.shoot("online-reading-error")

        # The error page leads to the shelf, where the downloaded issues read without the store.
        d.press_element(read_error["index"], "#shelf_button")
        d.wait(lambda: d.visible_view(SHELF) and d.loaded(SHELF), 60, "the shelf from the error page")
        self.open_on_shelf(HTML_ISSUE[0], shoot="offline-shelf")
        page = f"/mag/{HTML_ISSUE[0]}/view2.html"
        d.wait(lambda: d.visible_view(page) and d.loaded(page), 60, "the HTML issue's own pages")
        d.pointer(700, 30)
        d.shoot("offline-html-issue")
        d.click(*TAB_SHELF)
        d.wait(lambda: d.visible_view(SHELF), 20, "the shelf again")

        self.open_on_shelf(PAGE_READER_ISSUE[0])
        movie = f"/mag/{PAGE_READER_ISSUE[0]}/"
        d.wait(lambda: d.visible_view(movie), 60, "the page reader")
        state = lambda: json.loads(d.eval(movie, "window.MuravelReader ? JSON.stringify("
                                                 "window.MuravelReader.state()) : '{}'") or "{}")
        d.wait(lambda: state().get("settled") and state().get("pages") == [1]
               and not state().get("failed"), 60, "page 1 in the page reader")
        d.pointer(560, 400)
        d.key("Right")
        d.wait(lambda: state().get("pages") == [2, 3] and state().get("settled"), 20,
               "pages 2-3 after Right")
        d.pointer(700, 30)
        d.shoot("offline-page-reader")
        d.click(*TAB_SHELF)
        d.wait(lambda: d.visible_view(SHELF), 20, "the shelf again")

        # The store comes back: the error page's retry brings the book store.
        d.start_store(port=d.port)
        d.click(*TAB_BOOKS)
        error = d.wait(lambda: self.shown(ERROR), 20, "the book store's error page still shown")
        d.press_element(error["index"], "#retry_button")
        d.wait(lambda: d.visible_view(BOOKS) and d.loaded(BOOKS), 60, "the book store after retry")
        d.wait(lambda: d.eval(BOOKS, "document.getElementById('who') ? 1 : 0") == "1", 30,
               "the book store naming the user")
        d.pointer(700, 30)
        d.shoot("book-store-back")
        self.assertEqual(d.exit_from_tray(), 0)


if __name__ == "__main__":
    unittest.main()
