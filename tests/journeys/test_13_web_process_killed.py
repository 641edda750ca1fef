"""A page's web process is killed (SIGKILL, as the system's memory killer or a crash would): the
pages come back by themselves, loaded again with their bridge to the program, and the user goes
on where they were."""

import os
import signal
import unittest

from journey import JourneyCase, bounded

TAB_STORE, TAB_SHELF = (220, 26), (390, 26)
MAGS, SHELF, ONLINE = "/ebooks/magazine/", "Bookshelf2.html", "online_client.php"


def descendants(pid):
    """The processes below `pid` (children, their children...)."""
    children = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat", encoding="utf-8", errors="replace") as f:
                stat = f.read()
        except OSError:
            continue
        # pid (comm) state ppid ...: the name may hold blanks and brackets.
        ppid = int(stat[stat.rindex(")") + 2:].split()[1])
        children.setdefault(ppid, []).append(int(entry))
    out, todo = [], [pid]
    while todo:
        for child in children.get(todo.pop(), []):
            out.append(child)
            todo.append(child)
    return out


def web_processes(pid):
    """The WebKit web processes the program started."""
    found = []
    for child in descendants(pid):
        try:
            with open(f"/proc/{child}/comm", encoding="utf-8", errors="replace") as f:
                if f.read().strip().startswith("WebKitWebProces"):
                    found.append(child)
        except OSError:
            pass
    return found


class WebProcessKilled(JourneyCase):
    @bounded(180)
    def test_13_web_process_killed(self):
        d = self.desk
        d.remember_account("demo", "0")
        d.start()
        d.store_ready(MAGS)
        d.click(*TAB_SHELF)
        d.wait(lambda: d.visible_view(SHELF) and d.loaded(SHELF), 60, "the shelf")
        d.click(*TAB_STORE)
        d.store_ready(MAGS)
        # Marks of the pages as they are now: a page that comes back is a new document.
        for part in (MAGS, SHELF):
            self.assertEqual(d.eval(part, "window.journeyMark = 1; 1"), "1")
        killed = d.wait(lambda: web_processes(d.program.pid), 30, "the program's web processes")

        for pid in killed:
            os.kill(pid, signal.SIGKILL)
        # The shown store page is loaded again and talks to the program again.
        d.wait(lambda: d.eval(MAGS, "window.journeyMark ? 'old' : document.readyState")
               == "complete", 60, "the magazine store back after its web process died")
        d.store_ready(MAGS)
        self.assertEqual(d.eval(MAGS, "typeof window.external.C_ReadFile"), "function")
        self.assertTrue(d.visible_view(MAGS))
        self.assertFalse(set(killed) & set(web_processes(d.program.pid)))
        d.pointer(700, 30)
        d.shoot("store-back")
        # The hidden shelf came back too.
        d.click(*TAB_SHELF)
        d.wait(lambda: d.visible_view(SHELF) and d.eval(SHELF, "window.journeyMark ? 'old' : "
                                                              "document.readyState") == "complete",
               60, "the shelf back")
        d.wait(lambda: d.eval(SHELF, "$('#category_list li').length > 0 ? 1 : 0") == "1", 20,
               "the shelf's categories asked for again")
        d.shoot("shelf-back")

        # The user goes on: an issue read online from the store that came back.
        d.click(*TAB_STORE)
        d.store_ready(MAGS)
        d.press_element(MAGS, "article.card button.read")
        d.wait(lambda: d.visible_view(ONLINE) and d.loaded(ONLINE), 60, "online reading")
        d.wait(lambda: d.eval(ONLINE, "var p = document.querySelectorAll('#stage img.pg');"
                                      "p.length > 0 && Array.prototype.every.call(p, function (i)"
                                      "{ return i.complete && i.naturalWidth > 0; }) ? 1 : 0") == "1",
               60, "the first pages")
        d.pointer(700, 30)
        d.shoot("reading-after")

        # Killed again while the issue is read: the same reading page comes back, with the
        # same address (the account and the issue in it) and its pages.
        address = d.view(ONLINE)["url"]
        self.assertEqual(d.eval(ONLINE, "window.journeyMark = 1; 1"), "1")
        for pid in web_processes(d.program.pid):
            os.kill(pid, signal.SIGKILL)
        d.wait(lambda: d.eval(ONLINE, "window.journeyMark ? 'old' : document.readyState")
               == "complete", 60, "the reading page back after its web process died")
        self.assertEqual(d.visible_view(ONLINE)["url"], address)
        d.wait(lambda: d.eval(ONLINE, "var p = document.querySelectorAll('#stage img.pg');"
                                      "p.length > 0 && Array.prototype.every.call(p, function (i)"
                                      "{ return i.complete && i.naturalWidth > 0; }) ? 1 : 0") == "1",
               60, "the first pages again")
        d.press_element(ONLINE, "#close")
        d.wait(lambda: d.visible_view(MAGS), 30, "the store after closing the reading page")
        d.shoot("reading-closed")
        self.assertEqual(d.exit_from_tray(), 0)


if __name__ == "__main__":
    unittest.main()
