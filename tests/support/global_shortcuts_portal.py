"""A stand-in for the desktop portal's global shortcuts, as a python-dbusmock
template: CreateSession and BindShortcuts answer through the Response signal
of their request objects, as the portal does, and every call is written down
as a line of JSON in the file the "log" parameter names. The test presses a
bound shortcut with Activate (the mock interface), which emits Activated.

Parameters: "log" (a path), "refuse" (BindShortcuts answers 2, refused).
"""

import json

import dbus
import dbusmock
from gi.repository import GLib

BUS_NAME = "org.freedesktop.portal.Desktop"
MAIN_OBJ = "/org/freedesktop/portal/desktop"
MAIN_IFACE = "org.freedesktop.portal.GlobalShortcuts"
SYSTEM_BUS = False

REQUEST_IFACE = "org.freedesktop.portal.Request"
REGISTRY_IFACE = "org.freedesktop.host.portal.Registry"


def load(mock, parameters):
    mock.log_path = parameters.get("log", "/dev/null")
    mock.refuse = bool(parameters.get("refuse", False))
    mock.session = None
    mock.AddProperty(MAIN_IFACE, "version", dbus.UInt32(1))


def note(mock, call):
    with open(mock.log_path, "a", encoding="utf-8") as log:
        log.write(json.dumps(call) + "\n")


def request_path(sender, token):
    return "%s/request/%s/%s" % (MAIN_OBJ, sender[1:].replace(".", "_"), token)


def answer_later(mock, path, response, results):
    """The Response of the request at path, after the call's reply."""
    mock.AddObject(path, REQUEST_IFACE, {}, [])

    def emit():
        dbusmock.get_object(path).EmitSignal(REQUEST_IFACE, "Response", "ua{sv}", [dbus.UInt32(response), results])
        return False

    GLib.timeout_add(20, emit)


@dbus.service.method(REGISTRY_IFACE, in_signature="sa{sv}", out_signature="", sender_keyword="sender")
def Register(self, app_id, options, sender=None):
    note(self, {"method": "Register", "app_id": str(app_id)})


@dbus.service.method(MAIN_IFACE, in_signature="a{sv}", out_signature="o", sender_keyword="sender")
def CreateSession(self, options, sender=None):
    token = str(options.get("handle_token", "t"))
    path = request_path(sender, token)
    session = "%s/session/%s/%s" % (MAIN_OBJ, sender[1:].replace(".", "_"), options.get("session_handle_token", "s"))
    self.session = session
    note(self, {"method": "CreateSession", "handle_token": token,
                "session_handle_token": str(options.get("session_handle_token", ""))})
    answer_later(self, path, 0, {"session_handle": dbus.String(session)})
    return dbus.ObjectPath(path)


@dbus.service.method(MAIN_IFACE, in_signature="oa(sa{sv})sa{sv}", out_signature="o", sender_keyword="sender")
def BindShortcuts(self, session, shortcuts, parent_window, options, sender=None):
    token = str(options.get("handle_token", "t"))
    path = request_path(sender, token)
    listed = [{"id": str(shortcut_id), "preferred_trigger": str(properties.get("preferred_trigger", "")),
               "description": str(properties.get("description", ""))} for shortcut_id, properties in shortcuts]
    note(self, {"method": "BindShortcuts", "session": str(session), "shortcuts": listed, "handle_token": token})
    if self.refuse:
        answer_later(self, path, 2, dbus.Dictionary({}, signature="sv"))
    else:
        bound = dbus.Array([dbus.Struct((shortcut["id"], dbus.Dictionary(
            {"description": shortcut["description"], "trigger_description": "Press " + shortcut["preferred_trigger"]},
            signature="sv"))) for shortcut in listed], signature="(sa{sv})")
        answer_later(self, path, 0, dbus.Dictionary({"shortcuts": bound}, signature="sv"))
    return dbus.ObjectPath(path)


@dbus.service.method(dbusmock.MOCK_IFACE, in_signature="ss", out_signature="")
def Activate(self, session, shortcut_id):
    """Presses a shortcut of a session ("" for the last one made)."""
    self.EmitSignal(MAIN_IFACE, "Activated", "osta{sv}",
                    [dbus.ObjectPath(session or self.session), shortcut_id, dbus.UInt64(0),
                     dbus.Dictionary({}, signature="sv")])
