"""Settings: a download folder that cannot be written gives its message and changes nothing (the
next download still goes to the old folder); a good folder is kept and used by the next
download."""

import glob
import json
import os
import re
import unittest

from journey import JourneyCase, bounded

SETTINGS_FROM_RIGHT = 127     # the frame's gear in the main window: its middle, from the right
NOT_WRITABLE = "亲爱的用户，你所选择的文件夹不可写或者文件不存在，不能用来存放杂志文件"
FIRST, SECOND = "55012", "55006"   # free magazines on the store's first page


class Settings(JourneyCase):
    # -- what the journey looks at ------------------------------------------------------------

    def saved_folder(self):
        """The download folder config.xml holds ("" before any is chosen)."""
        path = os.path.join(self.desk.data_folder, "Data", "config.xml")
        with open(path, encoding="utf-8", errors="replace") as f:
            m = re.search(r'down_save="([^"]*)"', f.read())
        return m.group(1) if m else ""

    def messages(self):
        answer = self.desk.ask({"cmd": "toplevels"})
        return [t["message"] for t in answer.get("toplevels", []) if t["message"]]

    def settings_up(self):
        d = self.desk
        return d.visible_view("Setting.html") and d.loaded("Setting.html")

    def issue_files(self, folder, pid):
        return glob.glob(os.path.join(glob.escape(folder), f"*[[]{pid}].exe"))

    # -- what the user does -------------------------------------------------------------------

    def open_settings(self):
        d = self.desk
        # Real pointer and button: the dialog runs modally, the automation socket stays free.
        # (998, 27) in the window's start size; wherever a desktop's tiling sized it.
        d.pointer(d.window()["client"][2] - SETTINGS_FROM_RIGHT, 27)
        d.ask({"cmd": "button", "press": True})
        d.ask({"cmd": "button", "press": False})
        d.wait(self.settings_up, 30, "the settings dialog")
        d.wait(lambda: d.eval("Setting.html", "$('#folder').val()"), 10,
               "the settings page filled with the download folder")

    def confirm(self, folder):
        """Types `folder` into the folder field and presses 确定 (the call runs after the eval)."""
        self.desk.eval("Setting.html", f"$('#folder').val({json.dumps(folder)});"
                       "setTimeout(function () { $('#ok_button').click(); }, 300); 1")

    def download(self, pid, folder):
        d = self.desk
        store = "/ebooks/magazine/"
        d.wait(lambda: d.eval(store, f"!!document.querySelector('[data-pid=\"{pid}\"] .dl')"), 30,
               f"the download button of {pid}")
        d.eval(store, f"document.querySelector('[data-pid=\"{pid}\"] .dl').click(); 1")
        return d.wait(lambda: self.issue_files(folder, pid), 120, f"{pid} downloaded into {folder}")

    # -- the journey --------------------------------------------------------------------------

    @bounded(240)
    def test_08_settings(self):
        d = self.desk
        d.remember_account("demo", "0")
        d.start()
        d.wait(lambda: d.visible_view("/ebooks/magazine/") and d.loaded("/ebooks/magazine/"), 90,
               "the magazine store")
        old = self.saved_folder()
        self.assertTrue(old.endswith("/"), old)

        self.open_settings()
        self.assertEqual(d.eval("Setting.html", "$('#folder').val()"), old)
        d.shoot("settings")

        # Folders that cannot hold issues: below a file, and a text that is no absolute path.
        blocker = os.path.join(d.root, "a-file")
        with open(blocker, "w") as f:
            f.write("not a folder")
        for n, bad in enumerate([os.path.join(blocker, "issues") + "/", "my issues"]):
            with self.subTest(folder=bad):
                self.confirm(bad)
                d.wait(lambda: NOT_WRITABLE in self.messages(), 20, "the folder's message")
                if n == 0:
                    d.shoot("settings-not-writable")
                d.key("Return")
                d.wait(lambda: not self.messages(), 10, "the message closed")
                self.assertTrue(self.settings_up(), "the dialog stays open after the message")
                self.assertEqual(self.saved_folder(), old)
        self.assertFalse(os.path.exists(os.path.join(blocker, "issues")))
        d.eval("Setting.html", "setTimeout(function () { $('#cancel_button').click(); }, 300); 1")
        d.wait(lambda: not d.visible_view("Setting.html"), 20, "the settings dialog closed")

        # The old folder is still the one in use.
        self.download(FIRST, old)

        # A good folder, not there yet: made, kept, and used by the next download.
        new = os.path.join(d.home, "杂志下载") + "/"
        self.open_settings()
        self.confirm(new)
        d.wait(lambda: not d.visible_view("Setting.html"), 20, "the settings dialog closed")
        self.assertEqual(self.messages(), [])
        self.assertEqual(self.saved_folder(), new)
        self.assertTrue(os.path.isdir(new))
        self.download(SECOND, new)
        self.assertEqual(self.issue_files(old, SECOND), [])

        # Opened again, the dialog shows the folder in use.
        self.open_settings()
        self.assertEqual(d.eval("Setting.html", "$('#folder').val()"), new)
        d.shoot("settings-new-folder")
        d.eval("Setting.html", "setTimeout(function () { $('#close_button').click(); }, 300); 1")
        d.wait(lambda: not d.visible_view("Setting.html"), 20, "the settings dialog closed")
        self.assertEqual(d.exit_from_tray(), 0)


if __name__ == "__main__":
    unittest.main()
