"""velmorant --change: an app made earlier takes a new name, icon or options
in place, keeping its address, profile, accounts and whatever it was not
told to change; a running app, a name taken by another bundle and options
that would make another app are refused with nothing changed."""

import json
import os
import shutil
import stat
import subprocess
import tempfile
import unittest

from tests.app_support import StandInBrowser, read, read_json

TOOL_DIR = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
CHECKOUT = os.path.dirname(TOOL_DIR)
BUILD_BIN = os.path.join(CHECKOUT, "build", "bin")
URL = "https://mail.example/"
ORIGIN_KEY = "https://mail.example:443,*"
BUNDLE_ID = "com.velmorant.app.mail"


def write_json(path, value, mode=0o600):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as f:
        json.dump(value, f)
    os.chmod(path, mode)


def notification_setting(prefs):
    return prefs["profile"]["content_settings"]["exceptions"]["notifications"][ORIGIN_KEY]


@unittest.skipUnless(os.access(os.path.join(BUILD_BIN, "launcher"), os.X_OK),
                     "needs the build's runtime (build/bin)")
class ChangeTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, self.tmp)
        self.home = os.path.join(self.tmp, "home")
        os.makedirs(self.home)
        self.data = os.path.join(self.home, ".local", "share")
        self.apps = os.path.join(self.data, "velmorant", "apps")
        self.profile = os.path.join(self.data, "velmorant", BUNDLE_ID, "profile")
        from PIL import Image
        self.red, self.green = (os.path.join(self.tmp, n) for n in ("red.png", "green.png"))
        Image.new("RGBA", (300, 300), (200, 30, 30, 255)).save(self.red)
        Image.new("RGBA", (64, 64), (30, 200, 30, 255)).save(self.green)

    def tool(self, *args):
        env = dict(os.environ, HOME=self.home, XDG_DATA_HOME="", XDG_CONFIG_HOME="")
        return subprocess.run(
            ["/usr/bin/python3", "-B", os.path.join(TOOL_DIR, "make-bundle"),
             "--bin-dir", BUILD_BIN] + list(args), capture_output=True, text=True, env=env)

    def make(self, *options):
        r = self.tool("--name", "Mail", "--url", URL, "--icon", self.red, *options)
        self.assertEqual(r.returncode, 0, r.stderr)

    def change(self, *options, status=0):
        r = self.tool("--change", BUNDLE_ID, *options)
        self.assertEqual(r.returncode, status, r.stderr)
        return r

    def bundle(self, name="Mail"):
        return os.path.join(self.apps, name + ".app")

    def config(self, name="Mail"):
        return read_json(os.path.join(self.bundle(name), "Contents", "Resources",
                                      "launcher.json"))

    def record(self):
        return read_json(os.path.join(self.data, "velmorant", BUNDLE_ID, "app.json"))

    def entry(self):
        return read(os.path.join(self.data, "applications", BUNDLE_ID + ".desktop")).decode()

    def theme_icon(self, size=48):
        from PIL import Image
        path = os.path.join(self.data, "icons", "hicolor", f"{size}x{size}", "apps",
                            BUNDLE_ID + ".png")
        return Image.open(path).convert("RGBA").getpixel((size // 2, size // 2))

    def extension_paths(self, name):
        config = self.config(name)
        return [os.path.normpath(os.path.join(config["PROFILE_DIR"], p))
                for p in config.get("EXTENSION_REL_PATHS", [])]

    def test_a_new_name_moves_the_app_and_its_extension_with_it(self):
        self.make("--badge", "--internal", "accounts.example.org")
        before = self.config()
        self.change("--name", "Post Box")

        self.assertFalse(os.path.lexists(self.bundle()))
        config = self.config("Post Box")
        self.assertEqual(config["APP_NAME"], "Post Box")
        for key in ("BUNDLE_ID", "HOME_URL", "PROFILE_DIR", "INTERNAL_PATTERNS", "PREFS_JSON",
                    "ENABLE_BADGE", "LINKS"):
            self.assertEqual(config[key], before[key], key)
        # Only the new bundle's extension: the launcher makes every listed
        # directory, and would make the old bundle's path again.
        self.assertEqual(self.extension_paths("Post Box"),
                         [os.path.join(self.bundle("Post Box"), "Contents", "Resources",
                                       "badge-extension")])
        self.assertEqual((self.record()["name"], self.record()["bundle"]),
                         ("Post Box", self.bundle("Post Box")))
        self.assertIn("Name=Post Box\n", self.entry())
        self.assertIn(self.bundle("Post Box"), self.entry())
        self.assertNotIn(self.bundle(), self.entry())
        # The icon it had stays, in the bundle and in the menu.
        self.assertEqual(self.theme_icon(), (200, 30, 30, 255))
        self.assertEqual(read(os.path.join(self.bundle("Post Box"), "Contents", "Resources",
                                           "icon.png")), read(self.red))

    def test_options_given_change_and_the_rest_stay(self):
        self.make("--autostart")
        autostart = os.path.join(self.home, ".config", "autostart", BUNDLE_ID + ".desktop")
        self.assertTrue(os.path.exists(autostart))

        self.change("--icon", self.green, "--badge", "--links", "app")
        config = self.config()
        self.assertEqual((config["ENABLE_BADGE"], config["LINKS"]), (True, "app"))
        self.assertEqual(self.theme_icon(), (30, 200, 30, 255))
        self.assertTrue(os.path.exists(autostart))
        extension = os.path.join(self.bundle(), "Contents", "Resources", "badge-extension")
        self.assertEqual(self.extension_paths("Mail"), [extension])

        # Neither badge nor links to send out: no extension, none listed.
        self.change("--no-badge", "--no-autostart")
        config = self.config()
        self.assertEqual((config["ENABLE_BADGE"], config["EXTENSION_REL_PATHS"],
                          config["HAS_EXTENSIONS"]), (False, [], False))
        self.assertFalse(os.path.lexists(extension))
        self.assertFalse(os.path.exists(autostart))
        self.assertEqual(self.theme_icon(), (30, 200, 30, 255))

    def test_notifications_change_in_every_account_of_a_profile_in_use(self):
        self.make()
        # As the browser leaves them: its own keys, an account made later.
        accounts = {}
        for account in ("Default", "Profile 2"):
            accounts[account] = os.path.join(self.profile, account, "Preferences")
            write_json(accounts[account], {"browser": {"has_seen_welcome_page": True},
                                           "profile": {"name": account}})
        self.change("--no-notifications")
        for path in accounts.values():
            prefs = read_json(path)
            self.assertEqual(notification_setting(prefs), {"setting": 2})
            self.assertEqual(prefs["browser"], {"has_seen_welcome_page": True})
            self.assertEqual(stat.S_IMODE(os.stat(path).st_mode), 0o600)
        # A profile made later starts with the same choice.
        self.assertEqual(notification_setting(json.loads(self.config()["PREFS_JSON"])),
                         {"setting": 2})

        self.change("--notifications")
        for path in accounts.values():
            self.assertEqual(notification_setting(read_json(path)), {"setting": 1})
        self.assertEqual(notification_setting(json.loads(self.config()["PREFS_JSON"])),
                         {"setting": 1})

    def test_refusals_change_nothing(self):
        self.make()
        os.makedirs(os.path.join(self.apps, "Taken.app"))
        cases = [
            (("--change", "Mail", "--name", "Taken"), 2, "already exists"),
            (("--change", "Mail", "--url", "https://other.example/"), 2,
             "does not go with --change"),
            (("--change", "Mail", "--profile-dir", os.path.join(self.tmp, "p")), 2,
             "does not go with --change"),
            (("--change", "Mail", "--force"), 2, "does not go with --change"),
            (("--change", "Nobody"), 2, "no app 'Nobody'"),
        ]
        before = self.config()
        for args, status, message in cases:
            with self.subTest(args=args):
                r = self.tool(*args)
                self.assertEqual(r.returncode, status, r.stderr)
                self.assertIn(message, r.stderr)
                self.assertEqual(self.config(), before)
                self.assertEqual(os.listdir(os.path.join(self.apps, "Taken.app")), [])

    def test_a_running_app_is_left_alone(self):
        self.make()
        browser = StandInBrowser(self, self.profile)
        r = self.change("--name", "Post Box", status=2)
        self.assertIn(f"Mail is running (process {browser.pid})", r.stderr)
        self.assertTrue(os.path.isdir(self.bundle()))
        self.assertFalse(os.path.lexists(self.bundle("Post Box")))


if __name__ == "__main__":
    unittest.main()
