"""The Velmorant window, driven as a user of a screen reader would drive it:
through the accessibility bus (AT-SPI), in its own X server and session bus,
against a site the test serves. It makes an app, opens it (the browser
starts), removes it, and shows an unreachable address as an error."""

import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

from tests.app_support import StandInBrowser, read_json
from tests.site_server import Site, closed_port, page, png

TOOL_DIR = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
WINDOW = os.path.join(TOOL_DIR, "velmorant-window")
TOOL = os.path.join(TOOL_DIR, "make-bundle")
BIN_DIR = os.path.join(os.path.dirname(TOOL_DIR), "build", "bin")
# Deadlines on progress: a step that shows nothing new for this long failed.
STEP = 60
# The CTest entry that starts the browser sets this and holds its lock.
ENABLED = os.environ.get("VELMORANT_WINDOW_TEST") == "1"


def atspi():
    import gi
    gi.require_version("Atspi", "2.0")
    from gi.repository import Atspi
    return Atspi


def missing():
    if not ENABLED:
        return "run by the CTest entry bundletool_window (it starts the browser)"
    if not os.access(os.path.join(BIN_DIR, "launcher"), os.X_OK):
        return "the runtime is not built"
    for program in ("Xvfb", "dbus-daemon", "chromium"):
        if not shutil.which(program):
            return f"{program} is not installed"
    try:
        atspi()
    except (ImportError, ValueError):
        return "gir1.2-atspi-2.0 is not installed"
    return None


def wait_for(what, condition):
    from gi.repository import GLib
    context = GLib.MainContext.default()
    deadline = time.monotonic() + STEP
    while time.monotonic() < deadline:
        # The accessibility library learns of new windows and applications
        # from bus signals, which only a turn of the main loop reads.
        while context.pending():
            context.iteration(False)
        value = condition()
        if value:
            return value
        time.sleep(0.1)
    raise AssertionError(f"no {what} within {STEP} s")


def walk(node, depth=0):
    if node is None or depth > 40:
        return
    yield node
    try:
        count = node.get_child_count()
    except Exception:
        return  # gone meanwhile
    for i in range(count):
        try:
            child = node.get_child_at_index(i)
        except Exception:
            continue
        yield from walk(child, depth + 1)


def name_of(node):
    try:
        return node.get_name() or ""
    except Exception:
        return ""


def text_of(node):
    Atspi = atspi()
    try:
        return Atspi.Text.get_text(node, 0, Atspi.Text.get_character_count(node))
    except Exception:
        return ""


def processes_with(fragment):
    found = []
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open(f"/proc/{pid}/cmdline", "rb") as f:
                if fragment.encode() in f.read():
                    found.append(int(pid))
        except OSError:
            pass
    return found


def ended(pid):
    """Gone, or a zombie waiting for PID 1, which reaps late here."""
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().rsplit(")", 1)[1].split()[0] == "Z"
    except OSError:
        return True


@unittest.skipIf(missing(), missing())
class WindowTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):  # one X server and session bus for the tests
        cls.tmp = tempfile.TemporaryDirectory()
        root = cls.tmp.name
        runtime = os.path.join(root, "runtime")
        os.makedirs(runtime, mode=0o700)
        # Xvfb picks a free display and writes its number to the pipe. It
        # must not reset when its last client leaves: the accessibility bus
        # launcher connects and leaves while the window connects.
        read_end, write_end = os.pipe()
        cls.xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0",
                                     "1280x800x24", "-nolisten", "tcp", "-noreset"],
                                    pass_fds=(write_end,), stderr=subprocess.DEVNULL)
        os.close(write_end)
        with os.fdopen(read_end) as f:
            display = ":" + f.readline().strip()
        cls.env = {k: v for k, v in os.environ.items()
                   if "proxy" not in k.lower() and k not in ("NO_AT_BRIDGE", "XDG_DATA_HOME",
                                                            "XDG_CONFIG_HOME", "WAYLAND_DISPLAY",
                                                            "DBUS_SESSION_BUS_ADDRESS",
                                                            "GSK_RENDERER", "GDK_DEBUG")}
        cls.env.update(DISPLAY=display, HOME=root, XDG_RUNTIME_DIR=runtime,
                       XDG_CACHE_HOME=os.path.join(root, "cache"), GTK_A11Y="atspi",
                       GSETTINGS_BACKEND="memory")
        # The bus starts the accessibility bus launcher, whose socket lies
        # under the runtime directory (else ~/.cache/at-spi): the session's own.
        cls.bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork",
                                    "--print-address=1"], stdout=subprocess.PIPE, text=True,
                                   stderr=subprocess.DEVNULL, env=cls.env)
        address = cls.bus.stdout.readline().strip()
        cls.env["DBUS_SESSION_BUS_ADDRESS"] = address
        # This process reads the accessibility tree: it joins the same session.
        cls.saved = {k: os.environ.get(k) for k in ("DISPLAY", "DBUS_SESSION_BUS_ADDRESS")}
        os.environ.update(DISPLAY=display, DBUS_SESSION_BUS_ADDRESS=address)

    @classmethod
    def tearDownClass(cls):
        for process in (cls.bus, cls.xvfb):
            process.terminate()
            process.wait()
        cls.bus.stdout.close()
        for key, value in cls.saved.items():
            if value is None:
                os.environ.pop(key, None)
            else:
                os.environ[key] = value
        cls.tmp.cleanup()

    def setUp(self):
        # Each test its own home: its apps, records and menu entries.
        self.home = tempfile.mkdtemp(dir=self.tmp.name)
        self.env = dict(self.env, HOME=self.home)

    def start_window(self, *args):
        window = subprocess.Popen([sys.executable, WINDOW, *args], env=self.env,
                                  stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)

        def stop():
            window.terminate()
            window.communicate()
        self.addCleanup(stop)
        Atspi = atspi()

        def application():
            desktop = Atspi.get_desktop(0)
            for i in range(desktop.get_child_count()):
                app = desktop.get_child_at_index(i)
                try:
                    if app is not None and app.get_process_id() == window.pid:
                        return app
                except Exception:
                    pass
            if window.poll() is not None:
                self.fail(f"the window ended ({window.returncode}): {window.stderr.read()}")
            return None
        self.app = wait_for("window on the accessibility bus", application)
        self.find("Velmorant", role="frame")
        return window

    def find(self, name=None, role=None, text=None, description=None):
        """The first visible control of that name, role, text or
        description, waited for."""
        Atspi = atspi()

        def search():
            for node in walk(self.app):
                try:
                    if role and node.get_role_name() != role:
                        continue
                    if name is not None and name_of(node) != name:
                        continue
                    if text is not None and text not in text_of(node):
                        continue
                    if description is not None and node.get_description() != description:
                        continue
                    if node.get_state_set().contains(Atspi.StateType.VISIBLE):
                        return node
                except Exception:
                    continue
            return None
        return wait_for(f"control {name or text!r}", search)

    def gone(self, name):
        wait_for(f"{name!r} to go", lambda: all(name_of(n) != name for n in walk(self.app)))

    def click(self, node):
        """Clicks the control, or the button inside it (a menu button's)."""
        Atspi = atspi()
        for candidate in walk(node):
            if Atspi.Action.get_n_actions(candidate) > 0:
                self.assertTrue(Atspi.Action.do_action(candidate, 0))
                return
        self.fail(f"{name_of(node)!r} cannot be clicked")

    def data(self, *parts):
        return os.path.join(self.home, ".local", "share", *parts)

    def tool(self, *args):
        subprocess.run([sys.executable, TOOL, "--bin-dir", BIN_DIR, *args], env=self.env,
                       check=True, capture_output=True, timeout=STEP)

    def make_notes(self):
        icon = os.path.join(self.home, "icon.png")
        with open(icon, "wb") as f:
            f.write(png(64, (0, 0, 200, 255)))
        self.tool("--name", "Notes", "--url", "https://notes.example/", "--icon", icon)

    def profile_of(self, bundle_id):
        return read_json(self.data("velmorant", bundle_id, "app.json"))["profileDir"]

    def config_of(self, name):
        with open(self.data("velmorant", "apps", name + ".app", "Contents", "Resources",
                            "launcher.json"), "rb") as f:
            return json.load(f)

    def test_make_open_and_remove_an_app(self):
        site = Site({"/": page("Mail page", '<link rel="manifest" href="/app.webmanifest">'),
                     "/app.webmanifest": json.dumps({
                         "name": "Test Mail", "start_url": "/",
                         "icons": [{"src": "/icon.png", "sizes": "192x192",
                                    "type": "image/png"}]}).encode(),
                     "/icon.png": png(192, (0, 128, 0, 255))})
        self.addCleanup(site.close)
        url = site.url("/")
        self.start_window()
        self.find("No Apps Yet")
        self.click(self.find("New App", role="push button"))
        self.assertTrue(atspi().EditableText.set_text_contents(
            self.find("Website address"), url))
        self.click(self.find("Look up the site's name and icon", role="push button"))
        self.find("App name", text="Test Mail")
        self.assertTrue(site.asked("/icon.png"))
        self.click(self.find("Create", role="push button"))

        self.find("Test Mail", role="list item", description=f"{url} · not running")
        with open(self.data("velmorant", "apps", "Test Mail.app", "Contents", "Resources",
                            "launcher.json"), "rb") as f:
            config = json.load(f)
        bundle_id = config["BUNDLE_ID"]
        self.assertEqual(config["LINKS"], "browser")  # the option's default, as the tool's
        entry = self.data("applications", bundle_id + ".desktop")
        self.assertTrue(os.path.isfile(entry))
        record = self.data("velmorant", bundle_id, "app.json")
        with open(record) as f:
            profile = json.load(f)["profileDir"]

        self.click(self.find("Open Test Mail", role="push button"))
        browsers = wait_for("browser on the app's profile",
                            lambda: processes_with("--user-data-dir=" + profile))
        self.find("Test Mail", role="list item", description=f"{url} · running")
        # The window's own drawing settings stay the window's (the browser's
        # helper processes come and go: those still there are read).
        read = 0
        for pid in browsers:
            try:
                with open(f"/proc/{pid}/environ", "rb") as f:
                    names = {v.split(b"=", 1)[0] for v in f.read().split(b"\0")}
            except (FileNotFoundError, ProcessLookupError):
                continue
            read += 1
            self.assertFalse(names & {b"GSK_RENDERER", b"GDK_DEBUG"}, pid)
        self.assertGreater(read, 0)
        for pid in browsers:
            try:
                os.kill(pid, signal.SIGTERM)
            except ProcessLookupError:
                pass
        wait_for("browser to end", lambda: all(ended(p) for p in
                                               processes_with("--user-data-dir=" + profile)))

        self.click(self.find("More actions for Test Mail"))
        self.click(self.find("Remove…", role="menu item"))
        self.find("Also remove the profile", role="check box")
        # The dialog's buttons are named after their labels twice over.
        self.click(self.find("Remove", role="label").get_parent())
        self.find("No Apps Yet")
        self.assertFalse(os.path.exists(record))
        self.assertFalse(os.path.exists(entry))
        self.assertFalse(os.path.exists(self.data("velmorant", "apps", "Test Mail.app")))
        self.assertTrue(os.path.isdir(profile), "the profile is kept unless asked")

    def test_unreachable_address_shows_what_to_do(self):
        url = f"http://127.0.0.1:{closed_port()}/"
        self.start_window()
        # The address as the desktop passes it (velmorant-window URL), to the
        # window already running.
        subprocess.run([sys.executable, WINDOW, url], env=self.env, check=True, timeout=STEP)
        self.assertEqual(text_of(self.find("Website address")), url)
        error = self.find(role="label", text="Could not reach the site")
        self.assertIn("Check the address", text_of(error))
        self.assertFalse(self.find("Create", role="push button").get_state_set().contains(
            atspi().StateType.SENSITIVE))
        self.assertFalse(os.path.exists(self.data("velmorant", "apps")))

    def test_list_follows_apps_made_and_removed_elsewhere(self):
        self.start_window()
        self.find("No Apps Yet")
        self.make_notes()
        self.find("Notes", role="list item", description="https://notes.example/ · not running")
        bundle_id = self.config_of("Notes")["BUNDLE_ID"]
        autostart = os.path.join(self.home, ".config", "autostart", bundle_id + ".desktop")
        # The unread count as countwire publishes it, and cleared.
        for count, shown in (("3", "https://notes.example/ · not running · 3 unread"),
                             ("0", "https://notes.example/ · not running")):
            subprocess.run([os.path.join(BIN_DIR, "countwire"), count, bundle_id], env=self.env,
                           check=True, capture_output=True, timeout=STEP)
            self.find("Notes", role="list item", description=shown)
        # Started and ended elsewhere (from the menu, say): a stand-in browser
        # on the app's profile, named by the launcher's lock record.
        stand_in = StandInBrowser(self, self.profile_of(bundle_id))
        self.find("Notes", role="list item", description="https://notes.example/ · running")
        stand_in.end(record_too=True)
        self.find("Notes", role="list item", description="https://notes.example/ · not running")
        # Start at login, as velmorant --autostart APP does, and back.
        self.click(self.find("More actions for Notes"))
        self.click(self.find("Start at Login", role="menu item"))
        wait_for("autostart entry", lambda: os.path.isfile(autostart))
        self.click(self.find("More actions for Notes"))
        self.click(self.find("Do Not Start at Login", role="menu item"))
        wait_for("autostart entry to go", lambda: not os.path.exists(autostart))

        self.tool("--remove", "Notes")
        self.find("No Apps Yet")
        self.gone("Notes")

    def test_change_an_apps_name_and_options(self):
        self.make_notes()
        self.start_window()
        self.find("Notes", role="list item")

        def change_dialog():
            self.click(self.find(f"More actions for {name_of(self.app_row())}"))
            self.click(self.find("Change Name, Icon or Options…", role="menu item"))
            return self.find(role="frame", name=f"Change {name_of(self.app_row())}")

        # While the app runs, nothing changes and the dialog says what to do.
        stand_in = StandInBrowser(self, self.profile_of(self.config_of("Notes")["BUNDLE_ID"]))
        change_dialog()
        self.assertTrue(atspi().EditableText.set_text_contents(self.find("App name"), "Jotter"))
        self.click(self.find("Save", role="push button"))
        error = self.find(role="label", text="is running")
        self.assertIn("Close the app's windows, then try again", text_of(error))
        self.assertTrue(os.path.isdir(self.data("velmorant", "apps", "Notes.app")))
        stand_in.end()

        self.click(self.find("Unread badge", role="check box"))
        self.click(self.find("Open other sites in your browser", role="check box"))
        self.click(self.find("Save", role="push button"))
        self.find("Jotter", role="list item", description="https://notes.example/ · not running")
        self.gone("Notes")
        config = self.config_of("Jotter")
        self.assertEqual((config["APP_NAME"], config["ENABLE_BADGE"], config["LINKS"]),
                         ("Jotter", True, "app"))
        self.assertFalse(os.path.exists(self.data("velmorant", "apps", "Notes.app")))
        with open(self.data("applications", config["BUNDLE_ID"] + ".desktop")) as f:
            self.assertIn("Name=Jotter\n", f.read())

        # Shown as they are now; Cancel changes nothing.
        change_dialog()
        self.assertEqual(text_of(self.find("App name")), "Jotter")
        switch = self.find("Unread badge", role="check box")
        self.assertTrue(switch.get_state_set().contains(atspi().StateType.CHECKED))
        self.click(self.find("Cancel", role="push button"))
        self.gone("Change Jotter")
        self.assertEqual(self.config_of("Jotter"), config)

    def app_row(self):
        return self.find(role="list item")
