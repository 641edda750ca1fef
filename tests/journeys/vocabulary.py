"""The program's message vocabulary, read from the C++ headers that define it, so that the
journeys never keep copies of its numbers: the main window's private messages, page commands,
event codes and commands (base/AppMessages.h) and the window messages of the platform layer
(platform/ui.h). Every `NAME = number` definition there becomes a module attribute:

    from vocabulary import PAGE_SHELF, CMD_TRAY_EXIT, kMsgCommand
"""

import os
import re

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
HEADERS = (os.path.join("base", "AppMessages.h"), os.path.join("platform", "ui.h"))

# `NAME = 11003,` in an enum, `... kName = 0x0111;` in a constant (several may share a line).
_DEFINITION = re.compile(r"\b([A-Z][A-Z0-9_]*|k[A-Z][A-Za-z0-9]*)\s*=\s*(0[xX][0-9A-Fa-f]+|\d+)\s*[,;]")
_COMMENT = re.compile(r"//[^\n]*")


def read(path):
    """The names and numbers a header defines, in their order."""
    with open(path, encoding="utf-8") as f:
        text = _COMMENT.sub("", f.read())
    return {name: int(value, 0) for name, value in _DEFINITION.findall(text)}


def _load():
    names = {}
    for header in HEADERS:
        names.update(read(os.path.join(ROOT, header)))
    return names


globals().update(_load())
