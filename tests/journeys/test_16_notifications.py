"""Desktop notifications, caught by a fake notification service on the journey's own session
bus: an issue that finishes downloading while the window is in front gives none (the shelf shows
it); one that finishes while the window is hidden gives "《title》下载完成" with a "阅读" button,
and pressing it brings the window back with the issue in the reader."""

import json
import os
import subprocess
import time
import unittest

from journey import (HERE, JourneyCase, JourneyFailure, PAGE_SHELF, WM_COMMAND, CMD_TRAY_OPEN,
                     bounded)
from demostore import catalogue

STORE = "/ebooks/magazine/"
SHELF = "Bookshelf2.html"
SHOWN_PID = "55018"     # 极客周刊 2026年第10期: free, page reader
HIDDEN_PID = "55036"    # 星海观测: free, page reader
CMD_CLOSE = 11001       # the frame's close button
APP_ID = "com.quorvex.muravel"
# Debian's own Python, which has the D-Bus bindings the fake service uses.
SYSTEM_PYTHON = "/usr/bin/python3"


def issue_name(pid):
    return next(i.name for i in catalogue.ISSUES if i.pid == pid)


class Notifications(JourneyCase):
    def setUp(self):
        super().setUp()
        self.bus = os.environ.get("DBUS_SESSION_BUS_ADDRESS", "")
        if not self.bus:
            self.fail("the notification journey runs on a session bus of its own (dbus-run-session)")
        self.log = os.path.join(self.desk.root, "notifications.jsonl")
        self.service = subprocess.Popen([SYSTEM_PYTHON, os.path.join(HERE, "fake_notifications.py"),
                                         self.log], stderr=subprocess.DEVNULL)
        self.desk.wait(lambda: self.calls("ready"), 20, "the fake notification service")
        # The program speaks to this bus (the journeys' own runs have none).
        self.desk.extra_env = {"DBUS_SESSION_BUS_ADDRESS": self.bus}

    def tearDown(self):
        super().tearDown()
        self.service.terminate()
        self.service.wait(10)

    def calls(self, kind="Notify"):
        try:
            with open(self.log, encoding="utf-8") as f:
                return [c for c in map(json.loads, f) if c["call"] == kind]
        except (OSError, ValueError):
            return []

    def complete_on_disk(self, pid):
        folder = self.desk.download_folder()
        return any(n.endswith(f"[{pid}].exe") for n in os.listdir(folder)) if os.path.isdir(folder) else False

    @bounded(280)
    def test_16_notifications(self):
        d = self.desk
        d.remember_account("demo")
        d.start()
        d.store_ready(STORE)
        d.send(WM_COMMAND, CMD_TRAY_OPEN)  # in front

        # In front: the download ends and nothing is notified.
        d.add_from_store(SHOWN_PID, STORE)
        d.wait(lambda: self.complete_on_disk(SHOWN_PID), 90, "the first issue downloaded")
        time.sleep(2)  # a notification would have been sent by now
        self.assertEqual(self.calls(), [])

        # Hidden (the close button; minimised where no tray shows the icon): the second issue,
        # asked for from the store page behind, is notified when it is done.
        d.send(WM_COMMAND, CMD_CLOSE)
        d.eval(STORE, f"document.querySelector('.card[data-pid=\"{HIDDEN_PID}\"] .dl').click(); 1")
        notes = d.wait(lambda: self.calls(), 90, "the notification of the second download")
        self.assertEqual(len(notes), 1, notes)
        note = notes[0]
        self.assertEqual(note["summary"], f"《{issue_name(HIDDEN_PID)}》下载完成")
        self.assertEqual(note["hints"].get("desktop-entry"), APP_ID)
        labels = note["actions"][1::2]
        self.assertIn("阅读", labels)
        d.shoot("hidden-notified")

        # "阅读": the window comes back with the issue in the reader.
        key = note["actions"][note["actions"].index("阅读") - 1]
        subprocess.run(["gdbus", "call", "--session", "--dest", "org.freedesktop.Notifications",
                        "--object-path", "/org/freedesktop/Notifications", "--method",
                        "test.Notifications.Control.Press", str(note["id"]), key],
                       check=True, timeout=20, stdout=subprocess.DEVNULL)
        reader = f"/mag/{HIDDEN_PID}/"
        d.wait(lambda: d.visible_view(reader) and d.reader_shows(reader, [1]), 60,
               "the reader showing the notified issue")
        d.shoot("read-from-notification")
        self.assertEqual(len(self.calls()), 1)
        self.assertEqual(d.exit_from_tray(), 0)


if __name__ == "__main__":
    unittest.main()
