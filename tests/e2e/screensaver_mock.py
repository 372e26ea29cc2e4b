"""python3-dbusmock template: the session's org.freedesktop.ScreenSaver, as desktops offer it,
answering every Inhibit with the cookie 17."""

BUS_NAME = "org.freedesktop.ScreenSaver"
MAIN_OBJ = "/org/freedesktop/ScreenSaver"
MAIN_IFACE = "org.freedesktop.ScreenSaver"
SYSTEM_BUS = False
COOKIE = 17


def load(mock, _parameters):
    mock.AddMethods(MAIN_IFACE, [
        ("Inhibit", "ss", "u", f"ret = {COOKIE}"),
        ("UnInhibit", "u", "", ""),
    ])
