"""What a screen reader finds: the real program on a private session bus with the accessibility
bus, its tree walked from outside. Every button of the frame and every tab of the toolbar is there
by name and state, "我的书架" pressed through its accessibility action shows the shelf, and the
keyboard alone (F6, arrows, Enter) reaches the toolbar's tabs, with the focus drawn on the skin.
The tree the walk found is written to <output>/accessibility-tree.txt."""

import os
import subprocess
import sys
import time
import unittest

from journey import OUTPUT, JourneyCase, JourneyFailure, bounded

STORE = "/ebooks/magazine/"
BOOK_STORE = "/ebooks/nivora/"
SHELF = "Bookshelf2.html"
FRAME_BUTTONS = ("设置", "最小化", "最大化", "关闭")
TABS = ("杂志商城", "图书商城", "我的书架")
# A free issue of the stand-in store, and its category on the shelf (科技数码).
COVER_PID, COVER_TITLE, COVER_CATEGORY = "55036", "星海观测", "id_2"


def start_session_bus():
    """A private session bus (the accessibility bus is started from it on demand)."""
    bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address=1"],
                           stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    address = bus.stdout.readline().decode().strip()
    if not address:
        bus.kill()
        raise JourneyFailure("the private session bus did not start")
    return bus, address


def import_pyatspi():
    """The distribution's accessibility bindings, also from a Python that is not the system's."""
    try:
        import pyatspi
    except ImportError:
        sys.path.append("/usr/lib/python3/dist-packages")
        import pyatspi
    return pyatspi


class Tree:
    """The program's accessibility tree as a screen reader reads it (pyatspi)."""

    def __init__(self, pyatspi, pid):
        self.pyatspi = pyatspi
        self.pid = pid

    def app(self):
        desktop = self.pyatspi.Registry.getDesktop(0)
        for i in range(desktop.childCount):
            try:
                app = desktop.getChildAtIndex(i)
                if app is not None and app.get_process_id() == self.pid:
                    return app
            except Exception:  # an application going away while it is read
                continue
        return None

    def walk(self, limit=4000, depth_limit=40):
        """(depth, accessible) in reading order, bounded so that a cycle cannot hang the test."""
        app = self.app()
        out = []
        if app is None:
            return out
        stack = [(0, app)]
        while stack and len(out) < limit:
            depth, node = stack.pop()
            out.append((depth, node))
            if depth >= depth_limit:
                continue
            try:
                children = [node.getChildAtIndex(i) for i in range(node.childCount)]
            except Exception:
                children = []
            for child in reversed(children):
                if child is not None:
                    stack.append((depth + 1, child))
        return out

    def find(self, role, name):
        for _, node in self.walk():
            try:
                if node.getRole() == role and node.name == name:
                    return node
            except Exception:
                continue
        return None

    def names_in_document(self, title):
        """The names inside the page (document) titled `title`, in reading order."""
        names, inside = [], None
        for depth, node in self.walk():
            try:
                if inside is not None and depth <= inside:
                    break
                if inside is None:
                    if node.getRole() == self.pyatspi.ROLE_DOCUMENT_WEB and node.name == title:
                        inside = depth
                    continue
                names.append(node.name)
            except Exception:
                continue
        return names

    def states(self, node):
        s = self.pyatspi
        names = {s.STATE_CHECKED: "checked", s.STATE_SELECTED: "selected",
                 s.STATE_PRESSED: "pressed", s.STATE_FOCUSED: "focused",
                 s.STATE_ENABLED: "enabled", s.STATE_SHOWING: "showing"}
        if node is None:
            return set()
        have = node.getState()
        return {text for state, text in names.items() if have.contains(state)}

    def describe(self):
        lines = []
        for depth, node in self.walk():
            try:
                role = node.getRoleName()
                name = node.name
                states = ",".join(sorted(self.states(node) - {"enabled", "showing"}))
            except Exception:
                continue
            lines.append(f"{'  ' * depth}{role} \"{name}\"" + (f" [{states}]" if states else ""))
        return "\n".join(lines)


class Accessibility(JourneyCase):
    def setUp(self):
        self.bus, address = start_session_bus()
        super().setUp()
        self.desk.extra_env["DBUS_SESSION_BUS_ADDRESS"] = address
        # The walk's own connection uses the same buses (pyatspi reads them when imported).
        os.environ["DBUS_SESSION_BUS_ADDRESS"] = address
        os.environ.pop("AT_SPI_BUS_ADDRESS", None)

    def tearDown(self):
        super().tearDown()
        self.bus.kill()
        self.bus.wait(10)

    @bounded(240)
    def test_17_accessibility(self):
        pyatspi = import_pyatspi()  # after the private bus is named

        d = self.desk
        d.remember_account("demo")
        d.start()
        d.wait(lambda: d.visible_view(STORE) and d.loaded(STORE), 60, "the magazine store")
        tree = Tree(pyatspi, d.program.pid)
        d.wait(lambda: tree.app(), 30, "the program on the accessibility bus")

        # Every caption button and tab is there by name, with its role and state.
        buttons = {n: d.wait(lambda n=n: tree.find(pyatspi.ROLE_PUSH_BUTTON, n)
                             or tree.find(pyatspi.ROLE_TOGGLE_BUTTON, n), 30, f"the button {n}")
                   for n in FRAME_BUTTONS}
        tabs = {n: d.wait(lambda n=n: tree.find(pyatspi.ROLE_PAGE_TAB, n), 30, f"the tab {n}")
                for n in TABS}
        self.assertEqual(buttons["最大化"].getRole(), pyatspi.ROLE_TOGGLE_BUTTON)
        self.assertIn("checked", tree.states(tabs["杂志商城"]))
        self.assertNotIn("checked", tree.states(tabs["我的书架"]))
        self.assertIsNone(tree.find(pyatspi.ROLE_PAGE_TAB, "正在阅读"))  # hidden until reading
        toolbar = tree.find(pyatspi.ROLE_TOOL_BAR, "工具栏")
        self.assertIsNotNone(toolbar)
        for tab in tabs.values():
            extents = tab.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
            self.assertGreater(extents.width, 0)
            self.assertGreater(extents.height, 0)

        # A free issue goes on the shelf, so that the shelf's page has a cover to find.
        d.add_from_store(COVER_PID, STORE)

        # "我的书架" pressed through its action: the shelf shows and the tab is the checked one.
        action = tabs["我的书架"].queryAction()
        self.assertEqual(action.getName(0), "click")
        action.doAction(0)
        d.wait(lambda: d.visible_view(SHELF) and d.loaded(SHELF), 30, "the shelf")
        d.wait(lambda: "checked" in tree.states(tree.find(pyatspi.ROLE_PAGE_TAB, "我的书架")),
               10, "the shelf's tab checked")
        self.assertNotIn("checked", tree.states(tree.find(pyatspi.ROLE_PAGE_TAB, "杂志商城")))
        # The category (the shelf opens on the recently read).
        d.wait(lambda: d.element_screen_point(SHELF, f"#category_list a#{COVER_CATEGORY}"), 30,
               "the issue's category on the shelf")
        d.click_page(SHELF, selector=f"#category_list a#{COVER_CATEGORY}")
        # The page's tree lies under the window (the web process joined the accessibility bus):
        # the cover is found there by its title.
        d.wait(lambda: any(COVER_TITLE in (n or "") for n in tree.names_in_document("我的书架")),
               60, f"the cover of {COVER_TITLE} in the shelf page's tree")

        # The keyboard alone: F6 puts the focus on the toolbar's checked tab, drawn on the skin;
        # Left moves to the book store's tab, Enter shows it.
        d.key("F6")
        d.wait(lambda: "focused" in tree.states(tree.find(pyatspi.ROLE_PAGE_TAB, "我的书架")),
               10, "the focus on the shelf's tab")
        d.shoot("toolbar-focus", screen=False)
        d.key("Left")
        d.wait(lambda: "focused" in tree.states(tree.find(pyatspi.ROLE_PAGE_TAB, "图书商城")),
               10, "the focus on the book store's tab")
        d.key("Return")
        d.wait(lambda: d.visible_view(BOOK_STORE) and d.loaded(BOOK_STORE), 30, "the book store")
        # F6 again: the caption buttons, then back to the page.
        d.key("F6")
        d.wait(lambda: "focused" in tree.states(tree.find(pyatspi.ROLE_PUSH_BUTTON, "设置")),
               10, "the focus on the settings button")
        d.shoot("caption-focus", screen=False)
        d.key("F6")
        d.wait(lambda: not any("focused" in tree.states(tree.find(r, n))
                               for r, n in [(pyatspi.ROLE_PUSH_BUTTON, "设置"),
                                            (pyatspi.ROLE_PAGE_TAB, "图书商城")]),
               10, "the focus back in the page")

        with open(os.path.join(OUTPUT, "accessibility-tree.txt"), "w", encoding="utf-8") as f:
            f.write(tree.describe() + "\n")
        self.assertEqual(d.exit_from_tray(), 0)


if __name__ == "__main__":
    unittest.main()
