"""Resume: a download stopped half-way on the shelf, the program left from the tray and started
again, goes on from the size of its ".temp" file; a download interrupted by SIGKILL goes on at
the next start as well, and every file of the shelf reads afterwards."""

import glob
import os
import re
import subprocess
import threading
import unittest
import xml.etree.ElementTree as ET

from journey import PACK, JourneyCase, bounded, store_server

PID = "55006"          # a free magazine on the store's first page (美食天地 2026年第10期)
CATEGORY = "时尚生活"    # its category in the shelf's local library
SHELF_TAB = (390, 26)  # the toolbar's "我的书架" in the main window
SLOW = 400_000         # bytes a second while a download is to be caught half-way

# The Range headers of the store's file requests, as (route, Range) pairs.
_ranges = []
_ranges_lock = threading.Lock()
_reply_file = store_server.Handler.reply_file


def _recording_reply_file(self, path, ctype=None):
    with _ranges_lock:
        _ranges.append((self.route, self.headers.get("Range")))
    return _reply_file(self, path, ctype)


def ranges_for(pid):
    with _ranges_lock:
        return [r for route, r in _ranges if route.endswith(f"/{pid}.exe")]


def read_record_file(path):
    """A record file as the program reads it: 8-bit text of the system code page (GBK) whatever
    its header names, so the text is decoded here and parsed without the header."""
    with open(path, "rb") as f:
        raw = f.read()
    try:
        text = raw.decode("utf-8")
    except UnicodeDecodeError:
        text = raw.decode("gbk")
    return ET.fromstring(re.sub(r"^\s*<\?xml[^>]*\?>", "", text))


class Resume(JourneyCase):
    def setUp(self):
        store_server.Handler.reply_file = _recording_reply_file
        self.addCleanup(setattr, store_server.Handler, "reply_file", _reply_file)
        super().setUp()

    # -- what the journey looks at ------------------------------------------------------------

    def temp_file(self):
        found = glob.glob(os.path.join(glob.escape(self.desk.download_folder()), f"*[[]{PID}].exe.temp"))
        return found[0] if found else None

    def temp_size(self):
        path = self.temp_file()
        try:
            return os.path.getsize(path) if path else 0
        except OSError:
            return 0

    def final_file(self):
        found = glob.glob(os.path.join(glob.escape(self.desk.download_folder()), f"*[[]{PID}].exe"))
        return found[0] if found else None

    def record(self):
        """The issue's shelf record as a dict of its elements (None when absent)."""
        try:
            root = read_record_file(os.path.join(self.desk.data_folder, "Data", "MagShelf.xml"))
        except (OSError, ET.ParseError):
            return None
        for node in root.iter():
            pid = node.find("pid")
            if pid is not None and (pid.text or "").strip() == PID:
                return {child.tag: (child.text or "").strip() for child in node}
        return None

    def assert_shelf_files_read(self):
        """Every record file of the program's data folder is a whole, well-formed document."""
        data = os.path.join(self.desk.data_folder, "Data")
        names = sorted(n for n in os.listdir(data) if n.endswith(".xml"))
        self.assertIn("MagShelf.xml", names)
        for name in names:
            with self.subTest(file=name):
                try:
                    read_record_file(os.path.join(data, name))
                except ET.ParseError as e:
                    self.fail(f"{name} does not read: {e}")

    def wait_store_page(self):
        d = self.desk
        d.wait(lambda: d.visible_view("/ebooks/magazine/") and d.loaded("/ebooks/magazine/"), 90,
               "the magazine store")

    def show_shelf(self):
        """The toolbar's shelf tab, then the issue's category in the local library."""
        d = self.desk
        d.click(*SHELF_TAB)
        d.wait(lambda: d.visible_view("Bookshelf2.html") and d.loaded("Bookshelf2.html"), 30,
               "the shelf page")
        pick = (f"$('#category_list .category-item').filter(function () {{"
                f" return $(this).text() === '{CATEGORY}'; }})")
        d.wait(lambda: d.eval("Bookshelf2.html", f"{pick}.length") == "1", 30,
               f"the category {CATEGORY} on the shelf")
        d.eval("Bookshelf2.html", f"{pick}.click(); 1")
        d.wait(lambda: d.eval("Bookshelf2.html", f"ItemNode('{PID}').length") == "1", 30,
               "the issue on the shelf")

    def shelf_state(self):
        """The shelf page's state class of the issue ("state-1" downloading, "state-0" ...)."""
        return self.desk.eval("Bookshelf2.html",
                              f"(ItemNode('{PID}').attr('class') || '').replace('item', '').trim()")

    def shelf_percent(self):
        return self.desk.eval("Bookshelf2.html", f"ItemNode('{PID}').find('.pct').text()")

    # -- the journey --------------------------------------------------------------------------

    @bounded(280)
    def test_05_resume(self):
        d = self.desk
        d.remember_account("demo", "0")
        d.set_store(slow=SLOW)
        d.start()
        self.wait_store_page()
        d.wait(lambda: d.eval("/ebooks/magazine/",
                              f"!!document.querySelector('[data-pid=\"{PID}\"] .dl')"), 30,
               "the issue's download button on the store page")
        d.eval("/ebooks/magazine/", f"document.querySelector('[data-pid=\"{PID}\"] .dl').click(); 1")

        # Caught half-way, the download is stopped on the shelf.
        d.wait(lambda: self.temp_size() > 1_000_000, 90, "the issue's .temp file past 1 MB")
        self.show_shelf()
        d.wait(lambda: self.shelf_state() == "state-1", 30, "the issue downloading on the shelf")
        d.wait(lambda: self.shelf_percent() not in (None, "", "0%"), 30, "the shelf's progress")
        d.shoot("shelf-downloading")
        d.eval("Bookshelf2.html", f"ItemNode('{PID}').find('.dl-btn').click(); 1")
        d.wait(lambda: (self.record() or {}).get("down") == "0", 30,
               "the shelf record stopped (down 0)")
        d.wait(lambda: self.shelf_state() == "state-0", 10, "the issue paused on the shelf")
        paused_pct = self.shelf_percent()
        d.shoot("shelf-paused")
        stopped_at = self.temp_size()
        self.assertGreater(stopped_at, 1_000_000)
        self.assertIsNone(self.final_file())
        self.assertEqual(d.exit_from_tray(), 0)
        self.assertEqual(self.temp_size(), stopped_at, "the .temp file changed after the exit")
        self.assert_shelf_files_read()

        # The next start goes on from the bytes on disk.
        before = len(ranges_for(PID))
        d.start()
        d.wait(lambda: len(ranges_for(PID)) > before, 60, "the resumed request of the issue")
        self.assertEqual(ranges_for(PID)[before], f"bytes={stopped_at}-")
        d.wait(lambda: self.temp_size() > stopped_at + 200_000, 60, "the .temp file growing again")
        self.wait_store_page()
        self.show_shelf()
        d.wait(lambda: self.shelf_state() == "state-1", 30, "the resumed issue downloading")
        d.wait(lambda: self.shelf_percent() not in (None, paused_pct), 30,
               f"the shelf's progress moving on from {paused_pct}")
        d.shoot("shelf-resumed")

        # A kill in the middle of the download: the next start goes on again.
        d.kill()
        killed_at = self.temp_size()
        self.assertGreater(killed_at, stopped_at)
        self.assert_shelf_files_read()
        d.set_store(slow=0)
        before = len(ranges_for(PID))
        d.start()
        d.wait(lambda: len(ranges_for(PID)) > before, 60, "the request of the issue after the kill")
        self.assertEqual(ranges_for(PID)[before], f"bytes={killed_at}-")
        d.wait(lambda: (self.record() or {}).get("down") == "2", 90, "the issue complete")
        self.assertIsNone(self.temp_file())
        final = self.final_file()
        self.assertIsNotNone(final)
        # The finished file is the store's issue file, byte for byte.
        issue = store_server.catalogue.find_issue("mag", PID)
        with open(d.store.factory.issue_path(issue), "rb") as a, open(final, "rb") as b:
            self.assertTrue(a.read() == b.read(), "the finished issue differs from the store's")
        self.assertEqual(int((self.record() or {}).get("filelen", "0")), os.path.getsize(final))
        # ... and the program's own reader of issue files finds the issue's pages in it.
        listing = subprocess.run([PACK, "list", final], capture_output=True, timeout=60)
        self.assertEqual(listing.returncode, 0, listing.stderr.decode(errors="replace"))
        self.assertIn(b"view2.html", listing.stdout, "the issue's pages are not in its file")
        self.assert_shelf_files_read()
        # Saves cut short by the kill left nothing behind in the record folder.
        data = os.path.join(d.data_folder, "Data")
        self.assertEqual([n for n in os.listdir(data) if re.search(r"\.tmp\d+-\d+$", n)], [])
        self.wait_store_page()
        self.show_shelf()
        d.wait(lambda: self.shelf_state() == "state-2", 30, "the issue complete on the shelf")
        d.shoot("shelf-complete")
        self.assertEqual(d.exit_from_tray(), 0)


if __name__ == "__main__":
    unittest.main()
