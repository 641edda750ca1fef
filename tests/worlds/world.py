"""The desktops the program's window is tested on ("worlds"):

  bare     an X server without a window manager (Xvfb): the frame places, maximises and resizes
           itself, as it always did
  wm       the same X server with a small real window manager (openbox): maximise, restore,
           minimise and resizing by an edge go through it, Alt+F4 is its close
  wayland  a headless Wayland compositor (sway, without Xwayland): nothing may place itself,
           there is no minimised state, screenshots come from grim and the pointer from sway

As a program:

  python3 world.py WORLD -- COMMAND...

runs COMMAND inside the world with MURAVEL_WORLD naming it and ends the world afterwards. The X
worlds expect DISPLAY to name a server (run it under xvfb-run); the wayland world starts its own
compositor in a private runtime folder (as an unprivileged user when run as root: sway refuses
to run as root) and hands COMMAND its socket as an absolute WAYLAND_DISPLAY, SWAYSOCK and
GDK_BACKEND=wayland.

As a module: what a window manager or compositor does to a window, for the journeys
(close_window, window_geometry), answered from the X server or from sway.
"""

import ctypes
import ctypes.util
import json
import os
import pwd
import shutil
import signal
import subprocess
import sys
import tempfile
import time

WORLDS = ("bare", "wm", "wayland")

# The screen of every world (the size of the journeys' Xvfb screens).
SCREEN = (1280, 900)

# How long a world may take to come up.
START_TIMEOUT = 20


def current():
    """The world this process runs in (bare when nothing says otherwise)."""
    world = os.environ.get("MURAVEL_WORLD", "bare")
    return world if world in WORLDS else "bare"


# ---- the X server, through Xlib ----------------------------------------------------------------

class _ClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong),
                ("message_type", ctypes.c_ulong), ("format", ctypes.c_int),
                ("l", ctypes.c_long * 5)]


class _Event(ctypes.Union):
    _fields_ = [("client", _ClientMessage), ("pad", ctypes.c_long * 24)]


class _X:
    """One connection to the X server of DISPLAY."""

    def __init__(self):
        self.lib = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
        lib = self.lib
        lib.XOpenDisplay.restype = ctypes.c_void_p
        lib.XOpenDisplay.argtypes = [ctypes.c_char_p]
        lib.XDefaultRootWindow.restype = ctypes.c_ulong
        lib.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        lib.XInternAtom.restype = ctypes.c_ulong
        lib.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
        lib.XGetWindowProperty.argtypes = [
            ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_long, ctypes.c_long,
            ctypes.c_int, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong),
            ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ctypes.c_ulong),
            ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_void_p)]
        lib.XQueryTree.argtypes = [
            ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong),
            ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.POINTER(ctypes.c_ulong)),
            ctypes.POINTER(ctypes.c_uint)]
        lib.XFree.argtypes = [ctypes.c_void_p]
        lib.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                                   ctypes.POINTER(_Event)]
        lib.XFlush.argtypes = [ctypes.c_void_p]
        lib.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        lib.XCloseDisplay.argtypes = [ctypes.c_void_p]
        lib.XGetGeometry.argtypes = [
            ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong),
            ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ctypes.c_int),
            ctypes.POINTER(ctypes.c_uint), ctypes.POINTER(ctypes.c_uint),
            ctypes.POINTER(ctypes.c_uint), ctypes.POINTER(ctypes.c_uint)]
        lib.XTranslateCoordinates.argtypes = [
            ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
            ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ctypes.c_int),
            ctypes.POINTER(ctypes.c_ulong)]
        self.display = lib.XOpenDisplay(None)
        if not self.display:
            raise RuntimeError("no X server at DISPLAY=%s" % os.environ.get("DISPLAY"))
        self.root = lib.XDefaultRootWindow(self.display)

    def close(self):
        self.lib.XCloseDisplay(self.display)

    def atom(self, name):
        return self.lib.XInternAtom(self.display, name.encode(), 0)

    def property(self, window, name):
        """The bytes of a property (any type), or None."""
        kind, fmt = ctypes.c_ulong(), ctypes.c_int()
        count, after, data = ctypes.c_ulong(), ctypes.c_ulong(), ctypes.c_void_p()
        ok = self.lib.XGetWindowProperty(self.display, window, self.atom(name), 0, 4096, 0, 0,
                                         ctypes.byref(kind), ctypes.byref(fmt),
                                         ctypes.byref(count), ctypes.byref(after),
                                         ctypes.byref(data))
        if ok != 0 or not data.value or not kind.value:
            return None
        size = {8: 1, 16: ctypes.sizeof(ctypes.c_short), 32: ctypes.sizeof(ctypes.c_long)}
        raw = ctypes.string_at(data.value, count.value * size.get(fmt.value, 1))
        self.lib.XFree(data)
        return raw

    def children(self, window):
        root, parent = ctypes.c_ulong(), ctypes.c_ulong()
        kids, count = ctypes.POINTER(ctypes.c_ulong)(), ctypes.c_uint()
        if not self.lib.XQueryTree(self.display, window, ctypes.byref(root), ctypes.byref(parent),
                                   ctypes.byref(kids), ctypes.byref(count)):
            return []
        out = [kids[i] for i in range(count.value)]
        if kids:
            self.lib.XFree(kids)
        return out

    def find(self, title, window=None):
        """The first window (depth first, frames of a window manager included) named `title`."""
        window = self.root if window is None else window
        for name in ("_NET_WM_NAME", "WM_NAME"):
            value = self.property(window, name)
            if value is not None and value.decode("utf-8", "replace") == title:
                return window
        for child in self.children(window):
            found = self.find(title, child)
            if found:
                return found
        return None

    def geometry(self, window):
        """(left, top, width, height) of a window on the screen."""
        root, x, y = ctypes.c_ulong(), ctypes.c_int(), ctypes.c_int()
        w, h, border, depth = ctypes.c_uint(), ctypes.c_uint(), ctypes.c_uint(), ctypes.c_uint()
        self.lib.XGetGeometry(self.display, window, ctypes.byref(root), ctypes.byref(x),
                              ctypes.byref(y), ctypes.byref(w), ctypes.byref(h),
                              ctypes.byref(border), ctypes.byref(depth))
        sx, sy, child = ctypes.c_int(), ctypes.c_int(), ctypes.c_ulong()
        self.lib.XTranslateCoordinates(self.display, window, self.root, 0, 0, ctypes.byref(sx),
                                       ctypes.byref(sy), ctypes.byref(child))
        return sx.value, sy.value, w.value, h.value

    def delete_window(self, window):
        """WM_DELETE_WINDOW, as a window manager's close sends it."""
        event = _Event()
        event.client.type = 33  # ClientMessage
        event.client.window = window
        event.client.message_type = self.atom("WM_PROTOCOLS")
        event.client.format = 32
        event.client.l[0] = self.atom("WM_DELETE_WINDOW")
        event.client.l[1] = 0  # CurrentTime
        self.lib.XSendEvent(self.display, window, 0, 0, ctypes.byref(event))
        self.lib.XSync(self.display, 0)

    def window_manager(self):
        """Whether an EWMH window manager runs (its check window is on the root)."""
        return self.property(self.root, "_NET_SUPPORTING_WM_CHECK") is not None


def _with_x(work):
    x = _X()
    try:
        return work(x)
    finally:
        x.close()


# ---- sway ---------------------------------------------------------------------------------------

def swaymsg(*args, timeout=10):
    """A sway IPC command (SWAYSOCK); its parsed answer."""
    out = subprocess.run(["swaymsg", "-r", *args], capture_output=True, timeout=timeout,
                         check=False).stdout
    try:
        return json.loads(out or b"null")
    except ValueError:
        return None


def sway_window(pid, title):
    """The sway node of the program's window `title` (a dict), or None."""
    def walk(node):
        if node.get("pid") == pid and node.get("name") == title:
            return node
        for child in node.get("nodes", []) + node.get("floating_nodes", []):
            found = walk(child)
            if found:
                return found
        return None
    tree = swaymsg("-t", "get_tree")
    return walk(tree) if isinstance(tree, dict) else None


# ---- what the window manager or compositor does ---------------------------------------------------

def close_window(pid, title):
    """The system close of a window, as each world's user gives it: WM_DELETE_WINDOW from the X
    server (a window manager's close sends just that), or the compositor's kill."""
    if current() == "wayland":
        swaymsg(f"[pid={pid} title=\"^{title}$\"]", "kill")
        return
    def send(x):
        window = x.find(title)
        if not window:
            raise RuntimeError(f"no X window named {title}")
        x.delete_window(window)
    _with_x(send)


def window_class(title):
    """The class (WM_CLASS: instance and class) of the X window `title`, "" when it has none."""
    def look(x):
        window = x.find(title)
        value = x.property(window, "WM_CLASS") if window else None
        return (value or b"").replace(b"\0", b" ").decode("utf-8", "replace").strip()
    return _with_x(look)


def window_geometry(pid, title):
    """(left, top, width, height) of the window's content as the X server or sway has it, or
    None when it has none (not shown)."""
    if current() == "wayland":
        node = sway_window(pid, title)
        if not node or not node.get("visible", True):
            return None
        r, w = node["rect"], node.get("window_rect", {})
        return (r["x"] + w.get("x", 0), r["y"] + w.get("y", 0), w.get("width", r["width"]),
                w.get("height", r["height"]))
    def look(x):
        window = x.find(title)
        return x.geometry(window) if window else None
    return _with_x(look)


# ---- starting a world ---------------------------------------------------------------------------

SWAY_CONFIG = """\
# The journeys' compositor: one headless output of the journeys' screen size, no Xwayland, and
# no borders or title bars of its own around windows (the program draws its own frame).
xwayland disable
output HEADLESS-1 resolution {w}x{h} position 0 0
default_border none
default_floating_border none
focus_follows_mouse no
"""


def _wait(done, what, timeout=START_TIMEOUT):
    deadline = time.monotonic() + timeout
    while not done():
        if time.monotonic() > deadline:
            raise RuntimeError(f"world: waited {timeout} s for {what}")
        time.sleep(0.1)


def _start_wm(env):
    """openbox on DISPLAY; answers its process once it manages the screen."""
    wm = subprocess.Popen(["openbox", "--sm-disable"], env=env, stdout=subprocess.DEVNULL,
                          stderr=subprocess.DEVNULL, start_new_session=True)
    _wait(lambda: wm.poll() is not None or _with_x(lambda x: x.window_manager()),
          "openbox to manage the screen")
    if wm.poll() is not None:
        raise RuntimeError("world: openbox ended at once")
    return wm


def _start_sway(env):
    """A headless sway in a private runtime folder; answers (process, folder, environment)."""
    runtime = tempfile.mkdtemp(prefix="muravel-sway-")
    os.chmod(runtime, 0o700)
    config = os.path.join(runtime, "config")
    with open(config, "w", encoding="utf-8") as f:
        f.write(SWAY_CONFIG.format(w=SCREEN[0], h=SCREEN[1]))
    command = ["sway", "-c", config]
    if os.geteuid() == 0:
        # sway ends at once when it could get root back; it runs as nobody, and the programs of
        # the world (root) reach its sockets all the same.
        nobody = pwd.getpwnam("nobody")
        os.chown(runtime, nobody.pw_uid, nobody.pw_gid)
        os.chmod(config, 0o644)
        command = ["setpriv", f"--reuid={nobody.pw_uid}", f"--regid={nobody.pw_gid}",
                   "--clear-groups", *command]
    sway_env = {k: v for k, v in env.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
    # The pixel renderer: no graphics device is needed, and screenshots are exact.
    sway_env.update(XDG_RUNTIME_DIR=runtime, HOME=runtime, WLR_BACKENDS="headless",
                    WLR_LIBINPUT_NO_DEVICES="1", WLR_RENDERER="pixman")
    log = open(os.path.join(runtime, "sway.log"), "wb")
    sway = subprocess.Popen(command, env=sway_env, stdout=log, stderr=log,
                            start_new_session=True)
    log.close()

    def sockets():
        names = os.listdir(runtime)
        ipc = [n for n in names if n.startswith("sway-ipc.")]
        wayland = [n for n in names if n.startswith("wayland-") and not n.endswith(".lock")]
        return (ipc and wayland) and (os.path.join(runtime, ipc[0]),
                                      os.path.join(runtime, wayland[0]))

    try:
        _wait(lambda: sway.poll() is not None or sockets(), "sway's sockets")
    except RuntimeError:
        _stop(sway)
        raise
    if sway.poll() is not None:
        with open(os.path.join(runtime, "sway.log"), "rb") as f:
            sys.stderr.write(f.read().decode("utf-8", "replace"))
        raise RuntimeError("world: sway ended at once")
    ipc, wayland = sockets()
    world_env = {"WAYLAND_DISPLAY": wayland, "SWAYSOCK": ipc, "GDK_BACKEND": "wayland"}
    probe = dict(env, **world_env)
    _wait(lambda: subprocess.run(["swaymsg", "-t", "get_outputs"], env=probe,
                                 capture_output=True).returncode == 0, "sway's answer")
    return sway, runtime, world_env


def _stop(process):
    if process is None or process.poll() is not None:
        return
    try:
        os.killpg(process.pid, signal.SIGTERM)
        process.wait(10)
    except (subprocess.TimeoutExpired, ProcessLookupError):
        try:
            os.killpg(process.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        process.wait(10)


def run(world, command):
    """Runs `command` in `world`; answers its exit code."""
    env = dict(os.environ, MURAVEL_WORLD=world)
    helper, runtime = None, None
    try:
        if world == "wm":
            helper = _start_wm(env)
        elif world == "wayland":
            helper, runtime, extra = _start_sway(env)
            env.pop("DISPLAY", None)
            env.update(extra)
        return subprocess.call(command, env=env)
    finally:
        _stop(helper)
        if runtime:
            shutil.rmtree(runtime, ignore_errors=True)


def main(argv):
    if len(argv) < 3 or argv[0] not in WORLDS or argv[1] != "--":
        sys.stderr.write(f"usage: world.py {{{'|'.join(WORLDS)}}} -- COMMAND...\n")
        return 2
    return run(argv[0], argv[2:])


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
