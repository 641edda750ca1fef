"""The journeys' driver: the real muravel under the display the test runs in (Xvfb in ctest),
against the stand-in store on a free loopback port, in a fresh temporary home, driven through the
program's automation socket (MURAVEL_AUTOMATION). The store serves HTTPS as well (its own local
authority, which the program is told to trust); a journey whose case sets `secure` gives the
program the store's https addresses. Each journey is a `JourneyCase` test; a
journey that fails leaves its last screenshot and the bridge log of every view in the output
folder as <journey>-failed.png and <journey>-failed-bridge.json.

Environment: MURAVEL_BINARY_DIR (the build folder), MURAVEL_TEST_OUTPUT (where screenshots go).
"""

import functools
import json
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(ROOT, "tools", "demo-store"))
sys.path.insert(0, HERE)

from demostore import server as store_server  # noqa: E402
# The main window's messages, page commands and commands, read from the program's own headers.
from vocabulary import (CMD_TRAY_EXIT, CMD_TRAY_OPEN, PAGE_BOOK_STORE, PAGE_LOGIN,  # noqa: E402,F401
                        PAGE_MAG_STORE, PAGE_READER, PAGE_SHELF, WM_APP_NAVIGATE, kMsgCommand)

BUILD = os.environ.get("MURAVEL_BINARY_DIR", os.path.join(ROOT, "build", "debug"))
OUTPUT = os.environ.get("MURAVEL_TEST_OUTPUT", os.path.join(BUILD, "test-output"))
PROGRAM = os.path.join(BUILD, "app", "main", "muravel")
PACK = os.path.join(BUILD, "tools", "muravel-pack", "muravel-pack")

# The window message of the tray menu's commands.
WM_COMMAND = kMsgCommand

# The program's folders below a home.
DATA_REL = os.path.join(".local", "share", "quorvex.com", "muravel3.0")

# Accounts of the stand-in store (name, password).
ACCOUNTS = {"demo": "demo123", "reader": "reader123"}


class JourneyFailure(AssertionError):
    pass


class Desktop:
    """One journey's world: a home, a store and the program runs in it."""

    def __init__(self, name, secure=False):
        self.name = name
        self.secure = secure  # the program gets the store's https addresses
        self.root = tempfile.mkdtemp(prefix=f"muravel-{name}-")
        self.home = os.path.join(self.root, "home")
        self.runtime = os.path.join(self.root, "runtime")
        self.store_data = os.path.join(self.root, "store")
        os.makedirs(self.home)
        os.makedirs(self.runtime, mode=0o700)
        self.socket = os.path.join(self.runtime, "automation.sock")
        self.store = None
        self.port = 0
        self.tls_port = 0
        self.trust_authority = True  # the program is told to trust the store's authority
        self.program = None
        self.extra = []   # other processes (second starts, issue files)
        self.last_shot = None
        os.makedirs(OUTPUT, exist_ok=True)

    # -- the store ---------------------------------------------------------------------------

    def start_store(self, port=0, **misbehaviour):
        """Starts the stand-in store (on `port`, or a free one the first time; its HTTPS side on
        the port it had before, or a free one)."""
        options = store_server.Options(port=port or self.port, tls_port=self.tls_port,
                                       **misbehaviour)
        self.store = store_server.start(options, self.store_data, PROGRAM, PACK, prebuild=False,
                                        log=lambda *a: None)
        self.port = self.store.server_address[1]
        self.tls_port = self.store.tls_server.server_address[1]
        return self.store

    def stop_store(self):
        if self.store is not None:
            store_server.stop(self.store)
            self.store = None

    @property
    def base(self):
        """The store's address as the program is given it."""
        if self.secure:
            return f"https://127.0.0.1:{self.tls_port}"
        return f"http://127.0.0.1:{self.port}"

    @property
    def authority(self):
        """The store's local certificate authority (a PEM file)."""
        return os.path.join(self.store_data, "tls", "ca.pem")

    def set_store(self, **misbehaviour):
        """Changes how the running store sends files (slow=bytes a second, drop=..., 0 = off)."""
        for key, value in misbehaviour.items():
            setattr(self.store.options, key, value)

    def account(self, name):
        """The store's record of an account (a dict: balance in cents, bought...)."""
        return dict(self.store.accounts._by_name(name) or {})

    # -- the program -------------------------------------------------------------------------

    @property
    def data_folder(self):
        return os.path.join(self.home, DATA_REL)

    def env(self, automation=True):
        env = dict(os.environ)
        for name in ("XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME",
                     "DBUS_SESSION_BUS_ADDRESS", "MURAVEL_AUTOMATION"):
            env.pop(name, None)
        env.update(HOME=self.home, XDG_RUNTIME_DIR=self.runtime, MURAVEL_API_SERVER=self.base,
                   MURAVEL_WEB_SERVER=self.base, MURAVEL_ACCOUNT_SITE=self.base,
                   MURAVEL_LOOPBACK_PORT="0",
                   ASAN_OPTIONS=env.get("ASAN_OPTIONS", "detect_leaks=0"))
        env.pop("MURAVEL_TRUST_CA_FILE", None)
        if self.trust_authority:
            env["MURAVEL_TRUST_CA_FILE"] = self.authority
        if automation:
            env["MURAVEL_AUTOMATION"] = self.socket
        return env

    def remember_account(self, name="demo", mode="0"):
        """A user.xml as the program leaves it after a login with "remember me" (auto login)."""
        import base64
        encoded = base64.b64encode(name.encode()).decode().replace("=", "-")
        # The balance the store's login reply gave (the reader shows it as the user's money).
        record = self.account(name) if self.store is not None else {}
        cents = record.get("balance", 10000)
        money = f"{cents // 100}.{cents % 100:02d}"
        userid = record.get("id", "1")
        folder = os.path.join(self.data_folder, "Data")
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, "user.xml"), "w", encoding="utf-8", newline="") as f:
            f.write(f'<?xml version="1.0" encoding="utf-8"?>\r\n<userInfo><userid>{userid}</userid>'
                    f"<username>{encoded}</username><password>{ACCOUNTS[name]}</password>"
                    f"<money>{money}</money><client_mode>{mode}</client_mode></userInfo>\r\n")

    def start(self, *args, wait=True):
        """Starts the program (with the automation socket) and waits for its first view."""
        if os.path.exists(self.socket):
            os.unlink(self.socket)
        self.program = subprocess.Popen([PROGRAM, *args], env=self.env(), cwd=self.root,
                                        stdout=subprocess.DEVNULL, stderr=self._log("program"))
        if wait:
            self.wait(lambda: self.views(), 60, "the program's automation socket and first view")
        return self.program

    def start_other(self, *args, timeout=30):
        """Another start of the program (or of an issue file) without the socket; its exit code."""
        command = list(args) if args and args[0] != PROGRAM and os.path.isfile(args[0]) \
            and os.access(args[0], os.X_OK) else [PROGRAM, *args]
        p = subprocess.Popen(command, env=self.env(automation=False), cwd=self.root,
                             stdout=subprocess.DEVNULL, stderr=self._log("other"))
        self.extra.append(p)
        try:
            return p.wait(timeout)
        except subprocess.TimeoutExpired:
            raise JourneyFailure(f"{command} did not end within {timeout} s")

    def _log(self, what):
        return open(os.path.join(self.root, f"{what}.log"), "ab")

    def exit_from_tray(self, timeout=30):
        """The tray menu's exit; answers the program's exit code."""
        self.send(WM_COMMAND, CMD_TRAY_EXIT)
        try:
            return self.program.wait(timeout)
        except subprocess.TimeoutExpired:
            raise JourneyFailure(f"the program did not end within {timeout} s of the tray's exit")

    def kill(self):
        """SIGKILL, as a power cut or the task manager would."""
        self.program.send_signal(signal.SIGKILL)
        self.program.wait(10)

    def running(self):
        return self.program is not None and self.program.poll() is None

    # -- the automation socket ---------------------------------------------------------------

    def ask(self, request, timeout=20):
        """One request to the running program; {} when it does not answer."""
        try:
            s = socket.socket(socket.AF_UNIX)
            s.settimeout(timeout)
            s.connect(self.socket)
            s.sendall((json.dumps(request, ensure_ascii=False) + "\n").encode())
            data = b""
            while not data.endswith(b"\n"):
                chunk = s.recv(65536)
                if not chunk:
                    break
                data += chunk
            s.close()
            return json.loads(data or b"{}")
        except (OSError, ValueError):
            return {}

    def views(self):
        return self.ask({"cmd": "views"}).get("views", [])

    def view(self, part):
        """The first view whose address holds `part` (a dict), or None."""
        for v in self.views():
            if part in v["url"]:
                return v
        return None

    def visible_view(self, part):
        v = self.view(part)
        return v if v and v["visible"] else None

    def eval(self, view, script):
        """Runs `script` in a view (an index, or a part of its address); answers its text."""
        index = view if isinstance(view, int) else (self.view(view) or {}).get("index", -1)
        if index < 0:
            return None
        answer = self.ask({"cmd": "eval", "view": index, "script": script})
        return answer.get("result") if answer.get("ok") else None

    def loaded(self, part):
        return self.eval(part, "document.readyState") == "complete"

    def send(self, message, wparam=0, lparam=0):
        return self.ask({"cmd": "send", "message": message, "wparam": wparam, "lparam": lparam})

    def navigate(self, page):
        return self.send(WM_APP_NAVIGATE, page)

    def click(self, x, y):
        """A click at a client point of the main window."""
        return self.ask({"cmd": "click", "x": x, "y": y})

    def key(self, keys):
        """A real key chord (X key names: "Right", "Next", "space", "Control_L+equal")."""
        answer = self.ask({"cmd": "key", "keys": keys})
        if not answer.get("ok"):
            raise JourneyFailure(f"key {keys}: {answer}")

    def pointer(self, x, y):
        return self.ask({"cmd": "pointer", "x": x, "y": y})

    def bridge_log(self):
        """Every view's last native calls."""
        return {v["url"]: self.ask({"cmd": "bridgelog", "view": v["index"]}).get("calls", [])
                for v in self.views()}

    def shoot(self, name, screen=True, settle=0.5):
        """A PNG of the whole screen (or the main window) as <journey>-<name>.png."""
        time.sleep(settle)  # the last paint reaches the screen
        path = os.path.join(OUTPUT, f"{self.name}-{name}.png")
        answer = self.ask({"cmd": "screenshot", "path": path, "screen": screen})
        if answer.get("ok"):
            self.last_shot = path
        return path

    def wait(self, done, timeout, what, every=0.2):
        """Polls `done` until it answers something true; fails naming `what` after `timeout` s."""
        deadline = time.monotonic() + timeout
        while True:
            value = done()
            if value:
                return value
            if time.monotonic() > deadline:
                raise JourneyFailure(f"waited {timeout} s for {what}")
            if self.program is not None and self.program.poll() is not None:
                raise JourneyFailure(f"the program ended ({self.program.returncode}) while "
                                     f"waiting for {what}")
            time.sleep(every)

    # -- the shelf ---------------------------------------------------------------------------

    def use_download_folder(self, folder):
        """config.xml as the settings leave it: downloads go to `folder`."""
        os.makedirs(folder, exist_ok=True)
        os.makedirs(os.path.join(self.data_folder, "Data"), exist_ok=True)
        with open(os.path.join(self.data_folder, "Data", "config.xml"), "w",
                  encoding="utf-8") as f:
            f.write(f'<?xml version="1.0" encoding="utf-8" ?>\r\n<Config down_save="{folder}/" />\r\n')

    def download_folder(self):
        """The folder issues are downloaded into (the settings' default until changed)."""
        config = os.path.join(self.data_folder, "Data", "config.xml")
        try:
            import re
            with open(config, encoding="utf-8", errors="replace") as f:
                m = re.search(r'down_save="([^"]*)"', f.read())
                if m and m.group(1):
                    return m.group(1)
        except OSError:
            pass
        return os.path.join(self.home, "QuorvexDownLoad")

    # -- real pointer input on pages in any window -----------------------------------------------------------

    def page_screen_point(self, part, x, y):
        """The screen point of the CSS point (x, y) of a shown view's page, or None."""
        v = self.visible_view(part)
        if not v or not v.get("screen") or v["screen"][2] <= 0:
            return None
        return v["screen"][0] + int(x), v["screen"][1] + int(y)

    def add_from_store(self, pid, store="/ebooks/magazine/"):
        """Presses an issue's 下载 on a store page with the real pointer and waits for the store's
        已加入书架 (the issue is on the shelf and its download asked for)."""
        card = f'.card[data-pid="{pid}"] .dl'
        self.wait(lambda: self.visible_view(store) and self.element_screen_point(store, card), 60,
                  f"the store showing {pid}")
        self.click_page(store, selector=card)
        self.wait(lambda: self.eval(store, f"document.querySelector('{card}').dataset.state") == "2",
                  30, f"the store's 已加入书架 for {pid}")

    def reader_state(self, part):
        """The reader page's own account of what it shows ({} before it answers)."""
        text = self.eval(part, "window.MuravelReader ? JSON.stringify(MuravelReader.state()) : ''")
        return json.loads(text) if text else {}

    def reader_shows(self, part, pages):
        """Whether the reader has settled on `pages` (a list of page numbers)."""
        state = self.reader_state(part)
        return state.get("pages") == pages and state.get("settled")

    def element_screen_point(self, part, selector):
        """The screen point at the middle of the first element `selector` matches (scrolled into
        sight first, as a user would), or None."""
        box = self.eval(part, "(function(){var e=document.querySelector(%s);if(!e)return '';"
                              "e.scrollIntoView({block:'nearest',inline:'nearest'});"
                              "var r=e.getBoundingClientRect();return r.width&&r.height?"
                              "(r.left+r.width/2)+','+(r.top+r.height/2):''})()"
                        % json.dumps(selector))
        if not box:
            return None
        x, y = (float(n) for n in box.split(","))
        return self.page_screen_point(part, x, y)

    def click_page(self, part, x=None, y=None, selector=None):
        """A real left click (the X test extension) at a CSS point of a view's page or at the
        middle of an element; fails when the page or the element is not shown."""
        at = (self.element_screen_point(part, selector) if selector
              else self.page_screen_point(part, x, y))
        if not at:
            raise JourneyFailure(f"nothing to click in {part} at {selector or (x, y)}")
        for request in ({"cmd": "pointer", "x": at[0], "y": at[1], "screen": True},
                        {"cmd": "button", "press": True}, {"cmd": "button", "press": False}):
            if not self.ask(request).get("ok"):
                raise JourneyFailure(f"click in {part}: {request} failed")

    # -- the end -----------------------------------------------------------------------------

    def save_evidence(self):
        """What a failing journey leaves: its last screen and every view's bridge log."""
        try:
            if self.running():
                path = os.path.join(OUTPUT, f"{self.name}-failed.png")
                if self.ask({"cmd": "screenshot", "path": path, "screen": True}).get("ok"):
                    self.last_shot = path
                with open(os.path.join(OUTPUT, f"{self.name}-failed-bridge.json"), "w",
                          encoding="utf-8") as f:
                    json.dump({"views": self.views(), "calls": self.bridge_log()}, f,
                              ensure_ascii=False, indent=1)
            for log in ("program", "other"):
                src = os.path.join(self.root, f"{log}.log")
                if os.path.exists(src):
                    shutil.copy(src, os.path.join(OUTPUT, f"{self.name}-failed-{log}.log"))
        except Exception as e:  # the evidence must not hide the failure itself
            print(f"journey: could not save the evidence: {e}", file=sys.stderr)
        if self.last_shot:
            print(f"journey: last screenshot {self.last_shot}", file=sys.stderr)

    def close(self):
        for p in [self.program, *self.extra]:
            if p is not None and p.poll() is None:
                p.kill()
                try:
                    p.wait(10)
                except subprocess.TimeoutExpired:
                    pass
        self.stop_store()
        shutil.rmtree(self.root, ignore_errors=True)

    # -- pressing what a page shows, looking at the window -----------------------------------

    # Where the main window's page views begin in its client area (MainSkin.xml's HtmlView).
    VIEW_ORIGIN = (2, 54)

    def press(self, x, y):
        """A real left click (the X pointer and button) at a client point of the main window."""
        if not self.pointer(x, y).get("ok"):
            raise JourneyFailure("the pointer could not move (no test extension)")
        self.ask({"cmd": "button", "press": True})
        self.ask({"cmd": "button", "press": False})

    def element_point(self, view, selector):
        """The client point of the main window at the middle of an element of a page view
        (scrolled into sight first), or None when the page has no such element."""
        found = self.eval(view, "(function(){var e=document.querySelector(" + json.dumps(selector)
                          + ");if(!e)return '';e.scrollIntoView({block:'nearest'});"
                          "var r=e.getBoundingClientRect();"
                          "return Math.round(r.left+r.width/2)+','+Math.round(r.top+r.height/2);})()")
        if not found:
            return None
        x, y = (int(v) for v in found.split(","))
        return self.VIEW_ORIGIN[0] + x, self.VIEW_ORIGIN[1] + y

    def press_element(self, view, selector, timeout=20):
        """Waits for an element of a page view and clicks its middle as a user would."""
        point = self.wait(lambda: self.element_point(view, selector), timeout,
                          f"{selector} in {view}")
        self.press(*point)

    def store_ready(self, part, timeout=60):
        """Waits for a store page to be shown and loaded, naming the user when one is logged in."""
        self.wait(lambda: self.visible_view(part) and self.loaded(part), timeout, f"the page {part}")
        if self.account_remembered():
            self.wait(lambda: self.eval(part, "document.getElementById('who') ? 1 : 0") == "1",
                      timeout, f"{part} naming the user")
        return self.view(part)

    def account_remembered(self):
        return os.path.exists(os.path.join(self.data_folder, "Data", "user.xml"))

    def window_pixels(self, rows=None):
        """The main window as the screen shows it now (pixels.Picture; its top `rows` rows)."""
        import pixels
        path = os.path.join(self.root, "window.png")
        time.sleep(0.5)  # the last paint reaches the screen
        if not self.ask({"cmd": "screenshot", "path": path, "screen": False}).get("ok"):
            raise JourneyFailure("no screenshot of the main window")
        return pixels.read_png(path, rows)


class JourneyCase(unittest.TestCase):
    """A journey: `self.desk` is its world, the store already running."""

    maxDiff = None
    store_options = {}
    secure = False  # the program talks to the store over HTTPS

    def setUp(self):
        name = self.id().rsplit(".", 1)[-1]
        name = name[5:] if name.startswith("test_") else name
        self.desk = Desktop(name.replace("_", "-"), secure=self.secure)
        # Downloads stay inside the journey's world: the program's own default is a folder on
        # the roomiest writable disk, which for a test run as root is the machine's root.
        self.desk.use_download_folder(os.path.join(self.desk.root, "downloads"))
        self.desk.start_store(**self.store_options)

    def tearDown(self):
        # Evidence is saved while the program still runs, before it is ended.
        if self._failed():
            self.desk.save_evidence()
        self.desk.close()

    def _failed(self):
        """Whether this test has failed so far (the outcome's own flag is reset for tearDown)."""
        outcome = getattr(self, "_outcome", None)
        result = getattr(outcome, "result", None)
        if result is None:
            return outcome is not None and not outcome.success
        # A failed subtest is listed under its own object, which names this case.
        return any(getattr(test, "test_case", test) is self
                   for test, _ in [*result.errors, *result.failures])


def bounded(seconds):
    """Ends a journey that runs longer than `seconds` (a hang fails, it does not stall ctest)."""
    def wrap(test):
        @functools.wraps(test)
        def run(self):
            timer = threading.Timer(seconds, lambda: os.kill(os.getpid(), signal.SIGALRM))
            previous = signal.signal(signal.SIGALRM, _timed_out(seconds))
            timer.start()
            try:
                test(self)
            finally:
                timer.cancel()
                signal.signal(signal.SIGALRM, previous)
        return run
    return wrap


def _timed_out(seconds):
    def handler(*_):
        raise JourneyFailure(f"the journey took longer than {seconds} s")
    return handler
