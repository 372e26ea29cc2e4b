"""python3-dbusmock template: the services of a desktop session that keep it from going idle,
each at its own name, path and interface, handing out a cookie for each Inhibit and taking it
back with its release call, as desktops offer them.

Parameters: "services", the keys of SERVICES to offer (all by default); "answer_after", a file
that each Inhibit waits for before it answers (a slow service). Each service object also
answers Holds (interface HOLDS_IFACE): the arguments of every Inhibit not yet handed back.
"""

import os
import time

import dbus
import dbus.service
from dbusmock import mockobject

BUS_NAME = "org.selbrin.IdleServicesMock"
MAIN_OBJ = "/org/selbrin/IdleServicesMock"
MAIN_IFACE = "org.selbrin.IdleServicesMock"
SYSTEM_BUS = False
HOLDS_IFACE = "org.selbrin.IdleServicesMock.Holds"
LONGEST_WAIT = 60  # seconds an answer_after waits at most

# key: (bus name, object path, interface, the signature of Inhibit's arguments, the release call)
SERVICES = {
    "screensaver": ("org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver", "org.freedesktop.ScreenSaver",
                    "ss", "UnInhibit"),
    "power": ("org.freedesktop.PowerManagement.Inhibit", "/org/freedesktop/PowerManagement/Inhibit",
              "org.freedesktop.PowerManagement.Inhibit", "ss", "UnInhibit"),
    "gnome": ("org.gnome.SessionManager", "/org/gnome/SessionManager", "org.gnome.SessionManager", "susu", "Uninhibit"),
    "mate": ("org.mate.SessionManager", "/org/mate/SessionManager", "org.mate.SessionManager", "susu", "Uninhibit"),
}

_owned_names = []  # kept, or the names would go


def _methods(signature, release, first_cookie, answer_after):
    def inhibit(self, *args):
        deadline = time.monotonic() + LONGEST_WAIT
        while answer_after and not os.path.exists(answer_after) and time.monotonic() < deadline:
            time.sleep(0.05)
        self.last_cookie = getattr(self, "last_cookie", first_cookie - 1) + 1
        self.held = getattr(self, "held", {})
        self.held[self.last_cookie] = list(args)
        return dbus.UInt32(self.last_cookie)

    def uninhibit(self, cookie):
        if cookie not in getattr(self, "held", {}):
            raise dbus.exceptions.DBusException(f"no inhibition {cookie}", name="org.freedesktop.DBus.Error.InvalidArgs")
        del self.held[cookie]

    return [("Inhibit", signature, "u", inhibit), (release, "u", "", uninhibit)]


def load(mock, parameters):
    bus = mock.bus_name.get_bus()
    for index, key in enumerate(parameters.get("services", list(SERVICES))):
        name, path, interface, signature, release = SERVICES[key]
        _owned_names.append(dbus.service.BusName(name, bus, do_not_queue=True))
        # Cookies told apart by service: one handed to the wrong one is no hold there.
        mock.AddObject(path, interface, {}, _methods(signature, release, 100 * (index + 1),
                                                     parameters.get("answer_after")))
        mockobject.objects[path].AddMethod(HOLDS_IFACE, "Holds", "", "aav",
                                           lambda self: list(getattr(self, "held", {}).values()))
