"""The main window on the desktop of each world: maximised, restored, resized by its corner and
at its smallest size (500 x 400) the page fills the client area less the frame's margins in the
same change; at 500 x 400 the four caption buttons are there and take clicks, and Ctrl+Tab reaches
the tabs the toolbar cannot show; a relative "-p"
from another folder opens in the running program; the system close ends the program with its
".temp" file kept; the close button puts the window away, or ends the program where the desktop
has neither a tray nor a minimised state (sway). Screenshots: <journey>-maximised, -restored and
-500x400."""

import glob
import os
import subprocess
import time
import unittest

from journey import (PACK, PAGE_MAG_STORE, PROGRAM, WORLD, JourneyCase, JourneyFailure, bounded,
                     world)

STORE = "/ebooks/magazine/"
PID = "55006"              # a free magazine on the store's first page
SLOW = 200_000             # bytes a second: the download is still running when the window closes
TITLE = "MuravelV3.0"
APP_ID = "com.quorvex.muravel"
# The frame's margins around the page views (MainSkin.xml's HtmlView: 2,54,2,2).
LEFT, TOP, RIGHT, BOTTOM = 2, 54, 2, 2
CAPTION_Y = 27


def caption(width, which):
    """The middle of a caption button in a window `width` wide (WinSkin2.xml: each button 34
    wide, anchored 8, 42, 76 and 110 from the right edge)."""
    right = {"close": 8, "max": 42, "min": 76, "set": 110}[which]
    return width - right - 17, CAPTION_Y


class Window(JourneyCase):
    # -- what the journey looks at ------------------------------------------------------------

    def shown(self):
        w = self.desk.window()
        return w.get("visible") and not w.get("minimised")

    def fills(self):
        """(geometry, view) when the shown store page fills the window's client area less the
        frame's margins, for the window's real size (the X server's or the compositor's), the
        program's own idea of it, and the page's own viewport; else None."""
        d = self.desk
        g = d.window_geometry()
        v = d.visible_view(STORE)
        w = d.window()
        self.last = {"geometry": g, "view": v and v.get("rect"), "client": w.get("client")}
        if not g or not v:
            return None
        width, height = g[2] - LEFT - RIGHT, g[3] - TOP - BOTTOM
        if w.get("client") != [0, 0, g[2], g[3]] or v.get("rect") != [LEFT, TOP, width, height]:
            return None
        inner = d.eval(STORE, "window.innerWidth + 'x' + window.innerHeight")
        self.last["page"] = inner
        return (g, v) if inner == f"{width}x{height}" else None

    def assert_fills(self, what, timeout=15):
        """The page fills the window after `what`: the window's real size settles, and the page
        follows it (a page left at the size before the change never does)."""
        self.last = {}
        try:
            return self.desk.wait(self.fills, timeout, f"the page filling the window {what}")
        except JourneyFailure as e:
            raise JourneyFailure(f"{e}: {self.last}") from None

    def size_is(self, width, height):
        g = self.desk.window_geometry()
        return g is not None and g[2] == width and g[3] == height

    def screen_point(self, x, y):
        """The screen point of a client point of the main window."""
        g = self.desk.window_geometry()
        return g[0] + x, g[1] + y

    def press_screen(self, *points):
        """The real pointer: pressed at the first point, moved through the others, released."""
        d = self.desk
        first, *rest = points
        steps = [{"cmd": "pointer", "x": first[0], "y": first[1], "screen": True},
                 {"cmd": "button", "press": True}]
        for p in rest:
            steps.append({"cmd": "pointer", "x": p[0], "y": p[1], "screen": True})
        steps.append({"cmd": "button", "press": False})
        for step in steps:
            if not d.ask(step).get("ok"):
                raise JourneyFailure(f"{step} failed")
            time.sleep(0.05)

    def press_caption(self, which):
        g = self.desk.window_geometry()
        self.press_screen(self.screen_point(*caption(g[2], which)))

    def resize_to(self, width, height, by_corner=True):
        """The window's size changed from outside: the bottom-right corner dragged with the real
        pointer (the X worlds: the frame's own resize, or the window manager's), or the
        compositor's resize (sway: a Wayland client cannot be dragged by made-up events)."""
        d = self.desk
        if WORLD == "wayland":
            world.swaymsg(f"[pid={d.program.pid} title=\"^{TITLE}$\"]", "resize", "set",
                          str(width), str(height))
            return
        x, y, w, h = d.window_geometry()
        corner = (x + w - 1, y + h - 1)
        # The frame's own resize puts the window's edges at the pointer; a window manager moves
        # them by as much as the pointer moves.
        target = ((x + width, y + height) if WORLD == "bare"
                  else (corner[0] + width - w, corner[1] + height - h))
        middle = ((corner[0] + target[0]) // 2, (corner[1] + target[1]) // 2)
        self.press_screen(corner, middle, target)

    def wayland_float(self):
        """sway tiles a new window over the whole output; as a floating window it has the size
        it asks for, as on the other desktops."""
        world.swaymsg(f"[pid={self.desk.program.pid} title=\"^{TITLE}$\"]", "floating", "enable")

    def temp_files(self):
        return glob.glob(os.path.join(glob.escape(self.desk.download_folder()), "*.temp"))

    def make_issue(self, folder):
        """An issue file (a copy of the program carrying a small HTML issue) in `folder`."""
        content = os.path.join(folder, "content")
        os.makedirs(content, exist_ok=True)
        page = ("<!doctype html><html><head><meta charset='utf-8'></head><body>"
                "<h1>窗口测试期刊</h1></body></html>")
        for name in ("view1.html", "view2.html"):
            with open(os.path.join(content, name), "w", encoding="utf-8") as f:
                f.write(page)
        out = os.path.join(folder, "issue.exe")
        subprocess.run([PACK, "issue", "--program", PROGRAM, "--folder", content, "--out", out,
                        "--pid", "90014", "--name", "窗口测试期刊", "--date", "2026-01", "--type",
                        "book", "--price-flag", "0", "--reader-kind", "1"],
                       check=True, stdout=subprocess.DEVNULL, timeout=120)
        os.chmod(out, 0o755)
        return out

    def assert_quiet_log(self):
        """The toolkit had nothing to complain of (an X-only status icon on Wayland, say)."""
        with open(os.path.join(self.desk.root, "program.log"), encoding="utf-8",
                  errors="replace") as f:
            log = f.read()
        self.assertNotIn("CRITICAL", log)

    # -- the journey --------------------------------------------------------------------------

    @bounded(280)
    def test_18_window(self):
        d = self.desk
        d.remember_account("demo", "0")
        d.start()
        d.wait(lambda: d.visible_view(STORE) and d.loaded(STORE), 90, "the magazine store")
        d.wait(d.window_geometry, 20, "the window on the screen")
        state = d.window()
        self.assertEqual(state["windowManager"], WORLD != "bare")
        self.assertEqual(state["canMinimise"], WORLD != "wayland")
        if WORLD == "wayland":
            # The application id reached the compositor.
            self.assertEqual(world.sway_window(d.program.pid, TITLE).get("app_id"), APP_ID)
            self.wayland_float()
        else:
            self.assertIn(APP_ID, world.window_class(TITLE))
        d.wait(lambda: self.size_is(1127, 735), 20, "the window at its start size")
        self.assert_fills("at its start size")

        # Maximised by the caption's button: the window manager's maximise (on a bare X server
        # the frame's own, the resize zones just off the work area). sway has no maximised
        # floating window and ignores the request; its tiling fills the output instead, which
        # it reports as maximised.
        self.press_caption("max")
        if WORLD == "wayland":
            time.sleep(1)
            self.assertTrue(self.size_is(1127, 735), "sway left the floating window as it was")
            world.swaymsg(f"[pid={d.program.pid} title=\"^{TITLE}$\"]", "floating", "disable")
            maximised = world.SCREEN
        else:
            maximised = ((world.SCREEN[0] + 4, world.SCREEN[1] + 2) if WORLD == "bare"
                         else world.SCREEN)
        d.wait(lambda: self.size_is(*maximised), 20, f"the window maximised to {maximised}")
        if WORLD != "bare":
            d.wait(lambda: d.window().get("maximised"), 10, "the maximised state reported")
        self.assert_fills("maximised")
        d.shoot("maximised", screen=False)

        # Restored by the same button (floating again on sway).
        if WORLD == "wayland":
            self.wayland_float()
        else:
            self.press_caption("max")
        d.wait(lambda: self.size_is(1127, 735), 20, "the window restored")
        d.wait(lambda: not d.window().get("maximised"), 10, "the restored state")
        self.assert_fills("restored")
        d.shoot("restored", screen=False)

        # A corner drag, then the smallest size the window takes.
        self.resize_to(900, 600)
        d.wait(lambda: self.size_is(900, 600), 20, "the window 900 x 600 after a corner drag")
        self.assert_fills("after a corner drag")
        self.resize_to(300, 250)
        d.wait(lambda: self.size_is(500, 400), 20, "the window held at 500 x 400")
        self.assert_fills("at 500 x 400")
        d.shoot("500x400", screen=False)

        # At 500 x 400 the toolbar gives way to the caption buttons: each takes its click.
        self.press_caption("set")
        d.wait(lambda: d.visible_view("Setting.html") and d.loaded("Setting.html"), 30,
               "the settings dialog from the settings button")
        d.eval("Setting.html", "setTimeout(function () { $('#close_button').click(); }, 100); 1")
        d.wait(lambda: not d.visible_view("Setting.html"), 20, "the settings dialog closed")
        if WORLD != "wayland":
            self.press_caption("max")
            d.wait(lambda: self.size_is(*maximised), 20, "maximised from the narrow window")
            self.press_caption("max")
            d.wait(lambda: self.size_is(500, 400), 20, "restored to 500 x 400")
            # Minimised (a bare X server's window is unmapped); a second start brings it back.
            self.press_caption("min")
            d.wait(lambda: not self.shown(), 10, "the window minimised by its button")
            self.assertEqual(d.start_other(), 0)
            d.wait(self.shown, 20, "the window back after a second start")
            d.wait(lambda: self.size_is(500, 400), 20, "the window back at 500 x 400")

        # The tabs the narrow toolbar cannot show are reached by the keyboard.
        d.key("Control_L+Tab")
        d.wait(lambda: d.visible_view("/ebooks/nivora/"), 30, "Ctrl+Tab choosing the book store")
        d.key("Control_L+Tab")
        d.wait(lambda: d.visible_view("Bookshelf2.html"), 30, "Ctrl+Tab choosing the shelf")
        d.key("Control_L+Shift_L+Tab")
        d.wait(lambda: d.visible_view("/ebooks/nivora/"), 30, "Ctrl+Shift+Tab going back")

        # A relative "-p" from another folder opens in the running program.
        folder = os.path.join(d.root, "elsewhere")
        os.makedirs(folder)
        self.make_issue(folder)
        self.assertEqual(d.start_other("-p", "./issue.exe", cwd=folder), 0)
        d.wait(lambda: d.visible_view("/book/90014/") and d.loaded("/book/90014/"), 60,
               "the issue of a relative -p in the running program")

        # The system close ends the program at once; the download it had running keeps its
        # ".temp" file for the next start.
        d.set_store(slow=SLOW)
        d.navigate(PAGE_MAG_STORE)
        d.wait(lambda: d.visible_view(STORE), 20, "the store page again")
        d.wait(lambda: d.eval(STORE, f"!!document.querySelector('[data-pid=\"{PID}\"] .dl')"),
               30, "the issue's download button")
        d.eval(STORE, f"document.querySelector('[data-pid=\"{PID}\"] .dl').click(); 1")
        d.wait(self.temp_files, 60, "the issue's .temp file")
        if WORLD == "wm":
            d.key("Alt_L+F4")  # the window manager's close
        else:
            d.close_window()
        self.assertEqual(d.program.wait(30), 0)
        self.assertTrue(self.temp_files(), "the .temp file was kept")
        self.assert_quiet_log()

        # The close button: with no tray on any of these desktops it minimises; where there is
        # no minimised state either (sway) it ends the program as the tray's exit would.
        d.set_store(slow=0)
        d.start()
        d.wait(lambda: d.visible_view(STORE) and d.loaded(STORE), 90, "the magazine store again")
        d.wait(d.window_geometry, 20, "the window on the screen again")
        self.press_caption("close")
        if WORLD == "wayland":
            self.assertEqual(d.program.wait(30), 0)
        else:
            d.wait(lambda: not self.shown(), 10, "the window put away by the close button")
            self.assertTrue(d.running())
            self.assertEqual(d.exit_from_tray(), 0)


if __name__ == "__main__":
    unittest.main()
