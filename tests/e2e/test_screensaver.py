#!/usr/bin/python3
"""The screen stays on and the machine awake while the output window is up, also in a black
wait when no movie plays, and nothing is held once it has gone: every idle service the session
offers (python3-dbusmock standing in for the desktops' screensaver, power manager and session
managers, and for logind on a private system bus; the real xfce4-power-manager too) holds an
inhibition for as long as the window is up and none after, and the X server's own screensaver,
given a timeout of one second, does not start meanwhile.
"""

import ctypes
import json
import os
import signal
import sys
import time

import dbus

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import xlib  # noqa: E402
from harness import HERE, PYTHON, HarnessError, run_tests, wait_until  # noqa: E402
from screensaver_mock import HOLDS_IFACE, SERVICES  # noqa: E402
from test_playback import (APPEAR, DEFAULT_WINDOW, END, RED_MOVIE, SAMPLE, STOP, PlaybackCase,  # noqa: E402
                           PlaybackSession, coloured_pixels, fixture, main_window, no_mode_switch, wait_output_window)

MOCK_TEMPLATE = os.path.join(HERE, "screensaver_mock.py")
DPMS_CAPABLE = os.path.join(HERE, "dpms_capable.c")  # see there: xfce4-power-manager on a test X server
SAVER_TIMEOUT = 1   # seconds of no input before the X server's screensaver starts
IDLE = 2.5          # watched with no input: longer than the timeout
SAVER_ON = 1        # ScreenSaverOn from XScreenSaverQueryInfo
ANSWER = 15.0       # a service to answer, or the program to hand a hold back
IDLE_FLAG = 8       # the session managers' flag for an idle session
LOGIND = ("org.freedesktop.login1", "/org/freedesktop/login1", "org.freedesktop.login1.Manager")
XFPM = ("org.freedesktop.PowerManagement", "/org/freedesktop/PowerManagement/Inhibit",
        "org.freedesktop.PowerManagement.Inhibit")


def saver_state(display):
    """The X server's screensaver state: 0 off, 1 on, 3 disabled."""
    with xlib.connect(display) as dpy:
        info = xlib.XScreenSaverInfo()
        if not xlib.xss().XScreenSaverQueryInfo(dpy, xlib.x11.XDefaultRootWindow(dpy), ctypes.byref(info)):
            raise HarnessError("no MIT-SCREEN-SAVER extension")
        return info.state


class Buses:
    """The session's bus and a private system bus (where wanted; else an address where none
    answers, so that the machine's own logind is never asked), and calls on them."""

    def __init__(self, s, system):
        self.s = s
        self.session = dbus.bus.BusConnection(s.bus_address) if s.bus_address else None
        socket_path = os.path.join(s.root, "system-bus")
        self.system_address = "unix:path=" + socket_path
        self.system = None
        if system:
            s.start_process("system-bus", ["dbus-daemon", "--session", "--nofork", "--nopidfile",
                                           "--address=" + self.system_address], s.base_env())
            wait_until(lambda: os.path.exists(socket_path), 10, 0.05, "the private system bus")
            self.system = dbus.bus.BusConnection(self.system_address)

    def program_env(self):
        """What a program started in the session adds to its environment for the system bus."""
        return {"DBUS_SYSTEM_BUS_ADDRESS": self.system_address}

    def env(self):
        return dict(self.s.x_env(), **self.program_env())

    def wait_owned(self, bus, name):
        wait_until(lambda: bus.name_has_owner(name), ANSWER, 0.1, f"{name} on its bus")

    def start_mocks(self, services=None, answer_after=None, label="idle-mocks"):
        """The session services of screensaver_mock.SERVICES named (all by default) in one mock."""
        parameters = {"services": list(services or SERVICES)}
        if answer_after:
            parameters["answer_after"] = answer_after
        self.s.start_process(label, [PYTHON, "-m", "dbusmock", "--session", "-t", MOCK_TEMPLATE,
                                     "-p", json.dumps(parameters)], self.env())
        for key in parameters["services"]:
            self.wait_owned(self.session, SERVICES[key][0])

    def start_logind(self):
        self.s.start_process("logind-mock", [PYTHON, "-m", "dbusmock", "--system", "-t", "logind"], self.env())
        self.wait_owned(self.system, LOGIND[0])

    def holds(self, key):
        """The arguments of each inhibition the service holds now."""
        if key == "logind":
            listed = self.system.call_blocking(*LOGIND, "ListInhibitors", "", [], timeout=ANSWER)
            return [[str(what), str(who), str(mode)] for what, who, _, mode, _, _ in listed]
        name, path = SERVICES[key][:2]
        return [[int(a) if isinstance(a, int) else str(a) for a in args]
                for args in self.session.call_blocking(name, path, HOLDS_IFACE, "Holds", "", [], timeout=ANSWER)]

    def calls(self, key):
        """The names of the methods called on a session service, in order."""
        name, path = SERVICES[key][:2]
        return [str(method) for _, method, _ in
                self.session.call_blocking(name, path, "org.freedesktop.DBus.Mock", "GetCalls", "", [],
                                           timeout=ANSWER)]


def holds_one_for(key, held, wid):
    """Whether held is just the inhibition the service should hold while the output window wid
    is up."""
    if len(held) != 1:
        return False
    args = held[0]
    if key == "logind":
        return args == ["idle:sleep", "Selbrin", "block"]
    if SERVICES[key][3] == "susu":  # the session managers': the window and the idle flag
        return args[0] == "Selbrin" and (args[1], args[3]) == (wid, IDLE_FLAG)
    return args[0] == "Selbrin"


class ScreenSaverTest(PlaybackCase):

    def start_movie(self, s, movie, env=None, **settings):
        """The program showing movie, the screen-mode switch off; returns (program, output window)."""
        s.run("xset", "s", str(SAVER_TIMEOUT), "0")
        s.write_store(no_mode_switch(**settings))
        program = s.start([movie], env=env)
        wid, _ = wait_output_window(s, main_window(s))
        return program, wid

    def start_black_wait(self, s, env=None):
        """The red movie with a black wait before it: the output window up, no movie playing
        (the player's own screensaver handling plays no part)."""
        return self.start_movie(s, fixture(RED_MOVIE, "mpg"), env, KeyWait=1)

    def assert_saver_kept_off(self, s):
        deadline = time.monotonic() + IDLE
        while time.monotonic() < deadline:
            self.assertNotEqual(saver_state(s.display), SAVER_ON, "the X screensaver started")
            time.sleep(0.2)

    def play_to_the_end(self, s, wid):
        s.key(wid, "Return")
        s.wait_gone(wid, END)

    def stop_by_key(self, s, wid):
        """A key stops the sample once its picture is up."""
        s.wait_screen(lambda image: coloured_pixels(image, (0, 0, 639, 479)) > 100000,
                      DEFAULT_WINDOW, APPEAR, what="the sample's picture")
        s.key(wid, "space")
        s.wait_gone(wid, STOP)

    def wait_holds(self, buses, keys, wid=None):
        """Until each service in keys holds just what it should while the output window wid is
        up, or, without wid, holds nothing; fails with what they held last."""
        deadline = time.monotonic() + ANSWER
        while True:
            held = {key: buses.holds(key) for key in keys}
            if all(holds_one_for(key, h, wid) if wid else not h for key, h in held.items()):
                return
            if time.monotonic() > deadline:
                self.fail(f"held, {'window up' if wid else 'window gone'}: {held}")
            time.sleep(0.1)

    def test_x_screensaver_is_suspended_while_the_window_is_up(self):
        # No session bus at all: the X server's screensaver is the only one.
        with PlaybackSession(name="x-screensaver", accessibility=False) as s:
            _, wid = self.start_black_wait(s, Buses(s, system=False).program_env())
            self.assert_saver_kept_off(s)
            self.play_to_the_end(s, wid)
            wait_until(lambda: saver_state(s.display) == SAVER_ON, SAVER_TIMEOUT + 5, 0.2,
                       "the X screensaver to start again")

    def test_every_service_holds_while_the_window_is_up_until_the_movie_ends(self):
        keys = list(SERVICES) + ["logind"]
        with self.session(accessibility=True) as s:
            buses = Buses(s, system=True)
            buses.start_mocks()
            buses.start_logind()
            _, wid = self.start_black_wait(s, buses.program_env())
            self.wait_holds(buses, keys, wid)
            self.assert_saver_kept_off(s)  # the X server's too
            self.wait_holds(buses, keys, wid)  # all through the black wait, each just once
            self.play_to_the_end(s, wid)
            self.wait_holds(buses, keys)

    def test_a_key_stop_releases_the_services_there_are_and_misses_none_absent(self):
        # No power manager and no MATE (neither of the power manager's names is taken).
        keys = ["screensaver", "gnome", "logind"]
        with self.session(accessibility=True) as s:
            buses = Buses(s, system=True)
            buses.start_mocks(["screensaver", "gnome"])
            buses.start_logind()
            _, wid = self.start_movie(s, SAMPLE, buses.program_env())
            self.wait_holds(buses, keys, wid)
            self.stop_by_key(s, wid)
            self.wait_holds(buses, keys)

    def test_an_answer_that_comes_after_the_window_has_gone_is_handed_back(self):
        with self.session(accessibility=True) as s:
            buses = Buses(s, system=False)
            answer = os.path.join(s.root, "answer-now")
            buses.start_mocks(["gnome"], answer_after=answer)
            _, wid = self.start_movie(s, SAMPLE, buses.program_env())
            self.stop_by_key(s, wid)
            with open(answer, "w"):
                pass
            wait_until(lambda: buses.calls("gnome") == ["Inhibit", "Uninhibit"], ANSWER, 0.1,
                       "the late cookie to be handed back")
            self.assertEqual(buses.holds("gnome"), [])

    def test_xfce_power_manager_is_inhibited_while_the_window_is_up(self):
        with self.session(accessibility=True) as s:
            buses = Buses(s, system=False)
            shim = os.path.join(s.root, "dpms_capable.so")
            s.run("cc", "-shared", "-fPIC", "-o", shim, DPMS_CAPABLE)
            s.start_process("xfce4-power-manager", ["xfce4-power-manager", "--no-daemon"],
                            dict(buses.env(), LD_PRELOAD=shim))

            def inhibited():
                return bool(buses.session.call_blocking(*XFPM, "HasInhibit", "", [], timeout=ANSWER))

            def answers_not_inhibited():  # its name comes before its object
                try:
                    return not inhibited()
                except dbus.exceptions.DBusException:
                    return False
            wait_until(answers_not_inhibited, ANSWER, 0.1, "xfce4-power-manager, not inhibited")
            _, wid = self.start_black_wait(s, buses.program_env())
            wait_until(inhibited, ANSWER, 0.1, "the power manager to be inhibited")
            self.play_to_the_end(s, wid)
            wait_until(lambda: not inhibited(), ANSWER, 0.1, "the power manager to be inhibited no longer")

    def test_a_program_that_dies_with_its_window_up_leaves_nothing_held(self):
        # The descriptor logind gave is the hold: it must close with the program, not live on
        # in anything the program started.
        with self.session(accessibility=True) as s:
            buses = Buses(s, system=True)
            buses.start_logind()
            program, wid = self.start_black_wait(s, buses.program_env())
            self.wait_holds(buses, ["logind"], wid)
            os.kill(program.pid, signal.SIGKILL)
            program.wait_exit()
            self.wait_holds(buses, ["logind"])

if __name__ == "__main__":
    run_tests(__name__)
