#!/usr/bin/python3
"""The Debian package: packaging/build-deb.sh builds selbrin_<version>_<arch>.deb, lintian finds
no error or warning in it, apt-get installs it, the installed /usr/bin/selbrin starts under a
private Xvfb (About box, help pages from /usr/share/selbrin/help, a movie playing when the build
has a player), the desktop entry and metainfo pass their validators, file managers' MIME cache
offers Selbrin for the movie types, and the package goes again without a trace.

Installing needs root: as anyone else the test is skipped (exit code 77). It installs into a
throwaway root, a copy-on-write overlay of / in a mount namespace of its own that vanishes with
the test, so the machine's own packages are never touched and a Selbrin installed on it is
purged in the copy first. Where no such root can be made (no mount namespaces, no overlayfs),
it installs on the machine itself as long as no Selbrin is there, purges the package and what
it pulled in afterwards, and otherwise is skipped saying why. JOBS sets the build's parallelism
(default: all CPUs). Outside the copy it writes only to the build directory (and an empty
mount point in /tmp, removed again)."""

import fcntl
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import HarnessError, main_window, run_command, wait_until  # noqa: E402
from store_file import store_text  # noqa: E402
from install_checks import (APP_ID, MIME_TYPES, OPEN_WITH_ID, check_desktop_files, help_page_opened,  # noqa: E402
                            plain_session, source_dir)

SKIP = 77
NO_THROWAWAY_ROOT = 75  # the child in a new mount namespace could not make the overlay
IN_THROWAWAY_ROOT = "--in-throwaway-root"
LOCK_FILE = os.path.join("/run/lock" if os.path.isdir("/run/lock") else "/tmp", "selbrin-deb-test.lock")
APT_ENV = dict(os.environ, DEBIAN_FRONTEND="noninteractive")
APT_OPTIONS = ["-y", "-q", "--no-install-recommends", "-o", "DPkg::Lock::Timeout=300"]
RED_MOVIE = "tests/fixtures/red-200x150.mpg"
# Installed with the package when missing, and purged with it: a player the user has, and the tool
# that desktops without a settings dialog of their own use to name a default program.
OTHER_PLAYER = "mpv"
BESIDES = [OTHER_PLAYER, "xdg-utils"]


def installed_packages():
    out = run_command(["dpkg-query", "-W", "-f", "${binary:Package}\t${db:Status-Abbrev}\n"]).stdout
    return {line.split("\t")[0].split(":")[0] for line in out.splitlines() if line.split("\t")[1].startswith("ii")}


def package_state(name):
    """dpkg's state of the package ("ii": installed, "rc": removed with its configuration files
    left), or "" when there is nothing of it on the machine."""
    done = run_command(["dpkg-query", "-W", "-f", "${db:Status-Abbrev}", name], check=False)
    state = done.stdout.strip() if done.returncode == 0 else ""
    return "" if len(state) < 2 or state[1] == "n" else state


def depends_names(depends):
    """Package names in a Depends field (alternatives included, versions dropped)."""
    return {re.sub(r"[\s(].*", "", alt.strip()).split(":")[0] for part in depends.split(",") for alt in part.split("|")}


def owning_package(library_path):
    for candidate in (library_path, os.path.realpath(library_path), "/usr" + library_path):
        done = run_command(["dpkg-query", "-S", candidate], check=False)
        if done.returncode == 0:
            return done.stdout.split(":")[0]
    raise AssertionError(f"no package owns {library_path}")


def linked_packages(binary):
    """The packages holding the libraries that binary itself names (NEEDED), not their own needs."""
    dynamic = run_command(["readelf", "-d", binary]).stdout
    needed = re.findall(r"\(NEEDED\)\s+Shared library: \[([^\]]+)\]", dynamic)
    resolved = dict(re.findall(r"^\s*(\S+) => (/\S+)", run_command(["ldd", binary]).stdout, re.M))
    return {soname: owning_package(resolved[soname]) for soname in needed}


def player_in_build():
    """Whether this build plays movies (the libmpv binding is part of it)."""
    return os.path.isfile(os.path.join(source_dir(), "platform", "MpvPlayer.h"))


class DebPackageTest(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        build_dir = os.environ["SELBRIN_BUILD_DIR"]
        out = run_command([os.path.join(source_dir(), "packaging", "build-deb.sh"),
                           os.path.join(build_dir, "package-deb")],
                          env=dict(os.environ, JOBS=os.environ.get("JOBS") or str(os.cpu_count())), timeout=900)
        cls.deb = out.stdout.strip().splitlines()[-1]
        # What the install will bring in besides Selbrin (dependencies this machine lacks), so that
        # exactly those go again afterwards, whatever else is installed on the machine meanwhile.
        plan = run_command(["apt-get", "install", "-s"] + APT_OPTIONS + [cls.deb] + BESIDES, env=APT_ENV,
                           timeout=120).stdout
        planned = set(re.findall(r"^Inst (\S+)", plan, re.M)) - {"selbrin"}
        before = installed_packages()
        try:
            run_command(["apt-get", "install"] + APT_OPTIONS + [cls.deb] + BESIDES, env=APT_ENV, timeout=600)
            cls.brought_in = sorted((installed_packages() - before) & planned)
            if package_state("selbrin") != "ii":
                raise AssertionError(f"apt-get left selbrin in state {package_state('selbrin')!r}")
        except BaseException:
            cls.brought_in = sorted((installed_packages() - before) & planned)
            cls.tearDownClass()  # not called by unittest when this set-up fails
            raise

    @classmethod
    def tearDownClass(cls):
        # Back to how the machine was: Selbrin and the packages its install brought in, purged.
        run_command(["apt-get", "purge"] + APT_OPTIONS + ["selbrin"] + cls.brought_in, env=APT_ENV, timeout=600)

    def test_0_lintian(self):
        # What it still says at levels below these is explained in packaging/Package.cmake.
        done = run_command(["lintian", "--fail-on", "error,warning", self.deb], timeout=300, check=False)
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        self.assertNotRegex(done.stdout, r"(?m)^[EW]: ")

    def test_1_package_file(self):
        arch = run_command(["dpkg", "--print-architecture"]).stdout.strip()
        self.assertEqual(os.path.basename(self.deb), f"selbrin_0.05_{arch}.deb")
        fields = {name: run_command(["dpkg-deb", "-f", self.deb, name]).stdout.strip()
                  for name in ("Package", "Version", "Architecture", "Depends", "Section")}
        self.assertEqual((fields["Package"], fields["Version"], fields["Architecture"]), ("selbrin", "0.05", arch))
        depends = depends_names(fields["Depends"])
        # Every library the program links to comes from a package it depends on ...
        for soname, package in linked_packages("/usr/bin/selbrin").items():
            self.assertIn(package, depends, f"{soname} is in {package}")
        if player_in_build():
            self.assertIn("libmpv2", depends)
        # ... and so do the X11 window system plugin of Qt and the Japanese font.
        self.assertLessEqual({"qt6-qpa-plugins", "fonts-ipafont-gothic", "libqt6widgets6"}, depends)
        listing = run_command(["dpkg-deb", "-c", self.deb]).stdout
        for path in ("./usr/bin/selbrin", "./usr/share/selbrin/help/index.html",
                     f"./usr/share/applications/{APP_ID}.desktop", f"./usr/share/applications/{OPEN_WITH_ID}.desktop",
                     f"./usr/share/metainfo/{APP_ID}.metainfo.xml",
                     "./usr/share/man/man1/selbrin.1.gz", f"./usr/share/icons/hicolor/scalable/apps/{APP_ID}.svg",
                     "./usr/share/doc/selbrin/copyright", "./usr/share/doc/selbrin/changelog.gz",
                     f"./usr/share/icons/hicolor/16x16/apps/{APP_ID}.png",
                     f"./usr/share/icons/hicolor/48x48/apps/{APP_ID}.png"):
            self.assertIn(" " + path + "\n", listing)

    def test_2_installed_files_and_open_with(self):
        self.assertEqual(package_state("selbrin"), "ii")
        check_desktop_files(self, "/usr/share")
        self.assertEqual(run_command(["man", "-w", "selbrin"]).stdout.strip(), "/usr/share/man/man1/selbrin.1.gz")
        # The desktop database that file managers read for "Open With" knows Selbrin for every type.
        with open("/usr/share/applications/mimeinfo.cache", encoding="utf-8") as f:
            cache = dict(line.rstrip("\n").split("=", 1) for line in f if "=" in line)
        for mime in MIME_TYPES:
            self.assertIn(OPEN_WITH_ID + ".desktop", cache.get(mime, "").split(";"), mime)

    def test_2_open_with_offers_selbrin_but_another_player_stays_the_default(self):
        # As a user who has chosen nothing: no mimeapps.list anywhere, no desktop named (xdg-mime's
        # and GIO's own reading of the desktop database, as pcmanfm and GNOME Files use it).
        with tempfile.TemporaryDirectory(prefix="selbrin-user-") as home:
            env = {"PATH": "/usr/bin:/bin", "HOME": home, "XDG_CONFIG_HOME": os.path.join(home, ".config"),
                   "XDG_DATA_HOME": os.path.join(home, ".local", "share"), "LANG": "C.UTF-8"}
            ours = {APP_ID + ".desktop", OPEN_WITH_ID + ".desktop"}
            with open(f"/usr/share/applications/{OTHER_PLAYER}.desktop", encoding="utf-8") as f:
                theirs = set(re.search(r"^MimeType=(.*)$", f.read(), re.M).group(1).split(";")) & MIME_TYPES
            self.assertTrue(theirs, f"{OTHER_PLAYER} plays none of the movie types")

            def query(mime):
                default = run_command(["xdg-mime", "query", "default", mime], env=env).stdout.strip()
                gio = run_command(["gio", "mime", mime], env=env).stdout
                found = re.search(r"^Default application for .*: (\S+)$", gio, re.M)
                listed = re.search(r"^Registered applications:\n((?:\t.*\n)*)", gio, re.M)
                return default, found and found.group(1), set(listed.group(1).split()) if listed else set()

            for mime in sorted(theirs):
                with self.subTest(mime):
                    default, gio_default, listed = query(mime)
                    self.assertNotIn(default, ours | {""})
                    self.assertNotIn(gio_default, ours | {None})
                    self.assertIn(OPEN_WITH_ID + ".desktop", listed)
            # Chosen on purpose as the user guide says, Selbrin is the default.
            run_command(["xdg-mime", "default", APP_ID + ".desktop"] + sorted(theirs), env=env)
            for mime in sorted(theirs):
                with self.subTest(chosen=mime):
                    default, gio_default, _ = query(mime)
                    self.assertEqual((default, gio_default), (APP_ID + ".desktop",) * 2)

    def test_3_installed_program_starts_and_finds_its_help(self):
        opened = help_page_opened(self, "/usr/bin/selbrin")
        self.assertEqual(opened, {"/usr/share/selbrin/help/index.html"})

    @unittest.skipUnless(player_in_build(), "this build has no movie player yet")
    def test_4_installed_program_plays_a_movie(self):
        movie = os.path.join(source_dir(), RED_MOVIE)
        with plain_session("deb-play") as s:
            # Default rectangle 640 x 480 at 0,0, fitted: the 200 x 150 movie at 3x, 600 x 450 at 20,15.
            # No screen mode switch (this Xvfb has no 640 x 480 mode); the black window stays up after
            # the movie until a key, so the end can be told from a window that never came.
            s.write_store(store_text({"DirectDrawUse": 0, "AfterKey": 1}, complete=False))
            app = s.start([movie], binary="/usr/bin/selbrin")
            movie_area = (20, 15, 600, 450)
            whole = (0, 0, 600, 450)  # all of a grab of the movie area

            def red_pixels():
                if not app.running():
                    raise HarnessError(f"selbrin ended ({app.proc.returncode}):\n{app.log()}")
                return s.screenshot(movie_area).count(whole, lambda r, g, b: r > 180 and g < 80 and b < 80)
            wait_until(lambda: red_pixels() > 600 * 450 * 0.9, 30, 0.1, "the red movie on the screen")
            # After its end: black where the movie was, until a key.
            wait_until(lambda: s.screenshot(movie_area).count(whole, lambda r, g, b: r + g + b < 30) > 600 * 450 * 0.99,
                       30, 0.2, "the black screen after the movie")
            main = main_window(s)
            s.click(320, 240)
            wait_until(lambda: s.screenshot(movie_area).count(whole, lambda r, g, b: r + g + b > 720) > 600 * 450 * 0.5,
                       15, 0.2, "the black window gone (white root)")
            s.menu(main, "alt+f", "x")
            self.assertEqual(app.wait_exit(30), 0, app.log())


def run_tests():
    """The tests on this root; then nothing of the package may be left."""
    result = unittest.main(argv=[sys.argv[0]] + [a for a in sys.argv[1:] if a != IN_THROWAWAY_ROOT],
                           verbosity=2, exit=False).result
    if package_state("selbrin"):
        print("FAILED: the selbrin package is still installed after the test")
        return 1
    if os.path.exists("/usr/bin/selbrin"):
        print("FAILED: /usr/bin/selbrin is still there after the package was purged")
        return 1
    return 0 if result.wasSuccessful() else 1


def mount(*args):
    subprocess.run(["mount"] + list(args), check=True, capture_output=True, timeout=60)


def enter_throwaway_root():
    """In a private mount namespace already: makes a copy-on-write overlay of / on a tmpfs, with
    /dev, /proc and /sys of the machine, fresh /tmp and /run, the source folder, and the build
    directory itself (so that the package and failure artifacts outlast the test), and changes root
    into it. Returns None, or why it could not."""
    build_dir = os.path.realpath(os.environ["SELBRIN_BUILD_DIR"])
    base = os.environ["SELBRIN_DEB_ROOT_BASE"]
    try:
        mount("-t", "tmpfs", "tmpfs", base)
        for d in ("upper", "work", "root"):
            os.mkdir(os.path.join(base, d))
        root = os.path.join(base, "root")
        mount("-t", "overlay", "overlay", "-o",
              f"lowerdir=/,upperdir={base}/upper,workdir={base}/work", root)
    except (subprocess.CalledProcessError, OSError) as e:
        return f"{e}: {getattr(e, 'stderr', b'').decode(errors='replace').strip()}"
    for d in ("dev", "sys"):
        mount("--rbind", "/" + d, os.path.join(root, d))
    mount("-t", "proc", "proc", os.path.join(root, "proc"))
    for d in ("tmp", "run"):
        mount("-t", "tmpfs", "tmpfs", os.path.join(root, d))
    os.chmod(os.path.join(root, "tmp"), 0o1777)
    os.makedirs(os.path.join(root, "run", "lock"))
    # Files a container may mount over the image's own (name service for apt).
    for f in ("/etc/resolv.conf", "/etc/hosts"):
        if os.path.isfile(f) and os.path.ismount(f):
            mount("--bind", f, root + f)
    # The sources too: the checkout may be on another mount, or in /tmp, which is fresh here.
    for d in (os.path.realpath(source_dir()), build_dir):
        os.makedirs(root + d, exist_ok=True)
        mount("--bind", d, root + d)
    cwd = os.getcwd()
    os.chroot(root)
    os.chdir(cwd if os.path.isdir(cwd) else "/")
    return None


def main():
    if os.geteuid() != 0:
        print("SKIPPED: installing the package needs root")
        return SKIP
    if IN_THROWAWAY_ROOT in sys.argv:
        why_not = enter_throwaway_root()
        if why_not:
            print(f"no throwaway root: {why_not}")
            return NO_THROWAWAY_ROOT
        if package_state("selbrin"):
            # The machine's own Selbrin, gone from the copy only.
            run_command(["dpkg", "--purge", "selbrin"], timeout=120)
        return run_tests()

    unshare = shutil.which("unshare")
    if not unshare:
        why_not = "unshare (util-linux) is missing"
    elif subprocess.run([unshare, "--mount", "--propagation", "private", "true"], capture_output=True).returncode:
        why_not = "no mount namespace may be made here"
    else:
        # A private mount namespace: the overlay and the changed root are the child's alone, and
        # the folder they are mounted on is empty again for this process to remove.
        base = tempfile.mkdtemp(prefix="selbrin-deb-root-")
        try:
            done = subprocess.run([unshare, "--mount", "--propagation", "private", "--",
                                   sys.executable, os.path.abspath(__file__), IN_THROWAWAY_ROOT] + sys.argv[1:],
                                  env=dict(os.environ, SELBRIN_DEB_ROOT_BASE=base))
        finally:
            os.rmdir(base)
        if done.returncode != NO_THROWAWAY_ROOT:
            return done.returncode
        why_not = "no overlay of / may be mounted here"
    print(f"No throwaway root ({why_not}): the package goes onto this machine itself.")
    return run_on_this_machine(why_not)


def run_on_this_machine(why_not):
    with open(LOCK_FILE, "w") as lock:
        deadline = time.monotonic() + 900
        while True:  # another run of this test on the machine goes first
            try:
                fcntl.flock(lock, fcntl.LOCK_EX | fcntl.LOCK_NB)
                break
            except BlockingIOError:
                if time.monotonic() > deadline:
                    print("FAILED: another package test has held the lock for 15 minutes")
                    return 1
                time.sleep(1)
        state = package_state("selbrin")
        if state:
            print(f"SKIPPED: {why_not}, and a selbrin package is on this machine already (dpkg state "
                  f"{state!r}); this test installs and purges its own build and will not replace it")
            return SKIP
        return run_tests()


if __name__ == "__main__":
    sys.exit(main())
