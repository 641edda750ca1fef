"""A stand-in of the desktop's notification service (org.freedesktop.Notifications) on the
session bus of a test: every Notify call is written to a log as one JSON line, and the control
method `Press` lets the test press a notification's button (the service then sends
ActionInvoked, as a desktop does when the user clicks).

    python3 fake_notifications.py LOG     (ends when the bus goes away or on SIGTERM)
"""

import json
import sys

import dbus
import dbus.mainloop.glib
import dbus.service
from gi.repository import GLib

NAME = "org.freedesktop.Notifications"
PATH = "/org/freedesktop/Notifications"
CONTROL = "test.Notifications.Control"


def plain(value):
    """A D-Bus value as plain JSON data."""
    if isinstance(value, (dbus.Array, list)):
        return [plain(v) for v in value]
    if isinstance(value, (dbus.Dictionary, dict)):
        return {str(k): plain(v) for k, v in value.items()}
    if isinstance(value, (dbus.String, str)):
        return str(value)
    if isinstance(value, dbus.Boolean):
        return bool(value)
    if isinstance(value, (dbus.Byte, dbus.Int16, dbus.Int32, dbus.Int64, dbus.UInt16,
                          dbus.UInt32, dbus.UInt64, int)):
        return int(value)
    return str(value)


class Service(dbus.service.Object):
    def __init__(self, bus, log):
        super().__init__(bus, PATH)
        self.log = log
        self.next_id = 0

    def write(self, record):
        with open(self.log, "a", encoding="utf-8") as f:
            f.write(json.dumps(record, ensure_ascii=False) + "\n")

    @dbus.service.method(NAME, in_signature="susssasa{sv}i", out_signature="u")
    def Notify(self, app_name, replaces_id, app_icon, summary, body, actions, hints, timeout):
        if replaces_id:
            notify_id = int(replaces_id)
        else:
            self.next_id += 1
            notify_id = self.next_id
        self.write({"call": "Notify", "id": notify_id, "app_name": str(app_name),
                    "app_icon": str(app_icon), "summary": str(summary), "body": str(body),
                    "actions": plain(actions), "hints": plain(hints), "timeout": int(timeout)})
        return notify_id

    @dbus.service.method(NAME, in_signature="u", out_signature="")
    def CloseNotification(self, notify_id):
        self.write({"call": "CloseNotification", "id": int(notify_id)})

    @dbus.service.method(NAME, in_signature="", out_signature="as")
    def GetCapabilities(self):
        return ["actions", "body"]

    @dbus.service.method(NAME, in_signature="", out_signature="ssss")
    def GetServerInformation(self):
        return ("fake", "muravel tests", "1.0", "1.2")

    @dbus.service.signal(NAME, signature="us")
    def ActionInvoked(self, notify_id, action_key):
        pass

    @dbus.service.signal(NAME, signature="uu")
    def NotificationClosed(self, notify_id, reason):
        pass

    @dbus.service.method(CONTROL, in_signature="us", out_signature="")
    def Press(self, notify_id, action_key):
        self.ActionInvoked(notify_id, action_key)
        self.write({"call": "Press", "id": int(notify_id), "action": str(action_key)})


def main():
    log = sys.argv[1]
    dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    bus.set_exit_on_disconnect(True)
    service = Service(bus, log)
    name = dbus.service.BusName(NAME, bus, do_not_queue=True)  # noqa: F841 (held while running)
    service.write({"call": "ready"})
    GLib.MainLoop().run()


if __name__ == "__main__":
    main()
