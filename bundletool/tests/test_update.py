"""velmorant --update: apps made earlier take the files the runtime has now,
never while they run, and nothing in a bundle that the tool did not make."""

import json
import os
import plistlib
import shutil
import subprocess
import tempfile
import unittest

from tests.app_support import LOCK_FILE, StandInBrowser, read, read_json

TOOL_DIR = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
CHECKOUT = os.path.dirname(TOOL_DIR)
BUILD_BIN = os.path.join(CHECKOUT, "build", "bin")
PLUGIN = "VelmorantDockPlugin.docktileplugin"
PLUGIN_BINARY = os.path.join("Contents", "MacOS", "VelmorantDockPlugin")
ICON = os.path.join(CHECKOUT, "tools", "demo-site", "icon.png")


def append(path, data):
    with open(path, "ab") as f:
        f.write(data)


@unittest.skipUnless(os.access(os.path.join(BUILD_BIN, "launcher"), os.X_OK),
                     "needs the build's runtime (build/bin)")
class UpdateTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, self.tmp)
        self.home = os.path.join(self.tmp, "home")
        self.out = os.path.join(self.tmp, "out")
        os.makedirs(self.home)
        os.makedirs(self.out)
        # A runtime of our own to change: the launcher and the plug-in copied,
        # the linked programs left where they are.
        self.bin = os.path.join(self.tmp, "runtime", "bin")
        os.makedirs(self.bin)
        shutil.copy2(os.path.join(BUILD_BIN, "launcher"), self.bin)
        for program in ("dockface", "badgehost"):
            os.symlink(os.path.join(BUILD_BIN, program), os.path.join(self.bin, program))
        self.plugin = os.path.join(self.tmp, "runtime", PLUGIN)
        shutil.copytree(os.path.join(os.path.dirname(BUILD_BIN), PLUGIN), self.plugin)

    def tool(self, *args):
        env = dict(os.environ, HOME=self.home, XDG_DATA_HOME="", XDG_CONFIG_HOME="")
        return subprocess.run(
            ["/usr/bin/python3", "-B", os.path.join(TOOL_DIR, "make-bundle"),
             "--bin-dir", self.bin] + list(args),
            capture_output=True, text=True, env=env)

    def make(self, name, bundle_id, *options):
        r = self.tool("--name", name, "--url", "http://127.0.0.1:9/", "--icon", ICON,
                      "--out-dir", self.out, "--bundle-id", bundle_id, "--no-desktop-entry",
                      *options)
        self.assertEqual(r.returncode, 0, r.stderr)
        return os.path.join(self.out, name + ".app")

    def launcher_of(self, bundle):
        return os.path.join(bundle, "Contents", "MacOS", os.path.basename(bundle)[:-4])

    def profile_of(self, bundle_id):
        profile = os.path.join(self.home, ".local", "share", "velmorant", bundle_id, "profile")
        os.makedirs(profile, exist_ok=True)
        return profile

    def update(self, *which):
        return self.tool("--update", *which)

    def test_changed_files_are_replaced_whole_keeping_their_mode(self):
        app = self.make("One", "com.example.one")
        launcher = self.launcher_of(app)
        plugin = os.path.join(app, "Contents", "PlugIns", PLUGIN)
        os.chmod(launcher, 0o750)
        config = os.path.join(app, "Contents", "Resources", "launcher.json")
        config_before = (read(config), os.stat(config).st_ino)
        inode = os.stat(launcher).st_ino
        r = self.update()
        self.assertEqual((r.returncode, r.stdout), (0, "One: already current\n"), r.stderr)

        append(os.path.join(self.bin, "launcher"), b"\0newer")
        append(os.path.join(self.plugin, PLUGIN_BINARY), b"\0newer")
        r = self.update()
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(r.stdout, f"One: updated Contents/MacOS/One, "
                                   f"Contents/PlugIns/{PLUGIN}/{PLUGIN_BINARY}\n")
        self.assertEqual(read(launcher), read(os.path.join(self.bin, "launcher")))
        self.assertEqual(read(os.path.join(plugin, PLUGIN_BINARY)),
                         read(os.path.join(self.plugin, PLUGIN_BINARY)))
        self.assertEqual(os.stat(launcher).st_mode & 0o7777, 0o750)
        self.assertNotEqual(os.stat(launcher).st_ino, inode)  # renamed over, not rewritten
        # The plug-in keeps the app's identity; the rest is as it was made.
        with open(os.path.join(plugin, "Contents", "Info.plist"), "rb") as f:
            self.assertEqual(plistlib.load(f)["CFBundleIdentifier"],
                             "com.example.one.docktileplugin")
        self.assertEqual((read(config), os.stat(config).st_ino), config_before)
        self.assertEqual(sorted(os.listdir(os.path.dirname(launcher))), ["One"])
        self.assertEqual(self.update().stdout, "One: already current\n")

    def test_a_badge_app_made_now_is_current(self):
        # The extension's manifest is made from the app's address: made again
        # for the comparison, it must come out as the app was made.
        app = self.make("One", "com.example.one", "--badge")
        self.assertTrue(os.path.isdir(os.path.join(app, "Contents", "Resources",
                                                   "badge-extension")))
        r = self.update()
        self.assertEqual((r.returncode, r.stdout), (0, "One: already current\n"), r.stderr)

    def test_an_app_made_before_links_takes_the_new_scripts_and_keeps_its_links(self):
        # A badge app of the version before: its extension had the title's
        # scripts alone, its launcher.json no LINKS.
        app = self.make("One", "com.example.one", "--badge", "--internal", "*.example.org")
        resources = os.path.join(app, "Contents", "Resources")
        extension = os.path.join(resources, "badge-extension")
        config_path = os.path.join(resources, "launcher.json")
        with open(config_path) as f:
            config = json.load(f)
        del config["LINKS"]
        with open(config_path, "w") as f:
            json.dump(config, f)
        for name in ("links.js", "page_open.js", "scope_rule.js", "scope.js"):
            os.unlink(os.path.join(extension, name))
        manifest_path = os.path.join(extension, "manifest.json")
        with open(manifest_path) as f:
            manifest = json.load(f)
        manifest["content_scripts"] = manifest["content_scripts"][:1]
        manifest["description"] = "Velmorant unread count"
        with open(manifest_path, "w") as f:
            json.dump(manifest, f)
        os.chmod(manifest_path, 0o640)

        r = self.update()
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(r.stdout, "One: updated " + ", ".join(
            "Contents/Resources/badge-extension/" + name for name in
            ("links.js", "page_open.js", "scope_rule.js", "manifest.json", "scope.js")) + "\n")
        for name in ("links.js", "page_open.js", "scope_rule.js"):
            self.assertEqual(read(os.path.join(extension, name)),
                             read(os.path.join(CHECKOUT, "badge-extension", name)))
            self.assertEqual(os.stat(os.path.join(extension, name)).st_mode & 0o7777, 0o644)
        self.assertEqual(os.stat(manifest_path).st_mode & 0o7777, 0o640)
        # Its links stay in the app until it is made again: the title's
        # script alone runs, and its scope says so.
        with open(manifest_path) as f:
            manifest = json.load(f)
        self.assertEqual([e["js"] for e in manifest["content_scripts"]], [["title.js"]])
        self.assertEqual(manifest["description"], read_json(os.path.join(
            CHECKOUT, "badge-extension", "manifest.json"))["description"])
        scope = read(os.path.join(extension, "scope.js")).decode()
        self.assertIn('"internal": ["*.example.org"], "links": "app"}', scope)
        self.assertEqual(self.update().stdout, "One: already current\n")

    def test_the_extension_follows_the_apps_launcher_json(self):
        app = self.make("One", "com.example.one")
        resources = os.path.join(app, "Contents", "Resources")
        scope_js = os.path.join(resources, "badge-extension", "scope.js")
        made = read(scope_js)
        config_path = os.path.join(resources, "launcher.json")
        with open(config_path) as f:
            config = json.load(f)
        config["INTERNAL_PATTERNS"] = ["accounts.example.org"]
        with open(config_path, "w") as f:
            json.dump(config, f)
        r = self.update()
        self.assertEqual((r.returncode, r.stdout),
                         (0, "One: updated Contents/Resources/badge-extension/scope.js\n"),
                         r.stderr)
        self.assertEqual(read(scope_js), made.replace(b'"internal": []',
                                                      b'"internal": ["accounts.example.org"]'))

    def test_an_app_without_the_extension_gets_none(self):
        app = self.make("One", "com.example.one", "--links", "app")
        resources = os.path.join(app, "Contents", "Resources")
        self.assertFalse(os.path.lexists(os.path.join(resources, "badge-extension")))
        r = self.update()
        self.assertEqual((r.returncode, r.stdout), (0, "One: already current\n"), r.stderr)
        self.assertFalse(os.path.lexists(os.path.join(resources, "badge-extension")))

    def test_a_running_app_is_skipped_and_updated_after_it_ends(self):
        app = self.make("One", "com.example.one")
        profile = self.profile_of("com.example.one")
        append(os.path.join(self.bin, "launcher"), b"\0newer")
        made = read(self.launcher_of(app))
        browser = StandInBrowser(self, profile)
        r = self.update()
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertRegex(r.stdout, rf"^One: skipped, it is running \(process {browser.pid}\);"
                                   r" it will be updated once it has quit")
        self.assertEqual(read(self.launcher_of(app)), made)

        browser.end()
        r = self.update()  # the record stays behind, naming no process of the app
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertTrue(r.stdout.startswith("One: updated"), r.stdout)
        self.assertEqual(read(self.launcher_of(app)), read(os.path.join(self.bin, "launcher")))

    def test_a_record_naming_another_process_is_no_running_app(self):
        app = self.make("One", "com.example.one")
        with open(os.path.join(self.profile_of("com.example.one"), LOCK_FILE), "w") as f:
            f.write(str(os.getpid()))
        append(os.path.join(self.bin, "launcher"), b"\0newer")
        r = self.update()
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(read(self.launcher_of(app)), read(os.path.join(self.bin, "launcher")))

    def test_what_the_tool_did_not_make_is_left_alone(self):
        outside = os.path.join(self.tmp, "outside")
        os.makedirs(outside)
        with open(os.path.join(outside, "One"), "wb") as f:
            f.write(b"not a launcher")

        def link_launcher(app):
            os.unlink(self.launcher_of(app))
            os.symlink(os.path.join(outside, "One"), self.launcher_of(app))

        def link_macos_dir(app):
            shutil.rmtree(os.path.dirname(self.launcher_of(app)))
            os.symlink(outside, os.path.dirname(self.launcher_of(app)))

        for case, change in (("launcher", link_launcher), ("MacOS", link_macos_dir)):
            with self.subTest(case):
                app = self.make("One", "com.example.one." + case.lower())
                change(app)
                append(os.path.join(self.bin, "launcher"), b"\0newer")
                r = self.update("com.example.one." + case.lower())
                self.assertEqual(r.returncode, 1)
                self.assertIn("left alone", r.stderr)
                self.assertEqual(read(self.launcher_of(app)), b"not a launcher")
                self.assertEqual(sorted(os.listdir(outside)), ["One"])
                shutil.rmtree(app)

    def test_a_file_of_the_users_in_the_bundle_stays(self):
        app = self.make("One", "com.example.one")
        mine = os.path.join(os.path.dirname(self.launcher_of(app)), "helper")
        with open(mine, "wb") as f:
            f.write(b"mine")
        append(os.path.join(self.bin, "launcher"), b"\0newer")
        r = self.update("One")
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(read(mine), b"mine")

    def test_naming_an_app_updates_that_app_alone(self):
        one = self.make("One", "com.example.one")
        two = self.make("Two", "com.example.two")
        two_before = read(self.launcher_of(two))
        append(os.path.join(self.bin, "launcher"), b"\0newer")
        for which in ("com.example.one", "One", one):
            with self.subTest(which):
                r = self.update(which)
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertEqual(len(r.stdout.splitlines()), 1)
                self.assertTrue(r.stdout.startswith("One: "), r.stdout)
                self.assertEqual(read(self.launcher_of(one)),
                                 read(os.path.join(self.bin, "launcher")))
                self.assertEqual(read(self.launcher_of(two)), two_before)
        self.assertEqual(self.update("Three").returncode, 2)

    def test_an_app_made_with_another_runtime_is_left_to_it(self):
        app = self.make("One", "com.example.one")
        other = os.path.join(self.tmp, "other", "bin")
        shutil.copytree(self.bin, other, symlinks=True)
        shutil.copytree(self.plugin, os.path.join(self.tmp, "other", PLUGIN))
        append(os.path.join(other, "launcher"), b"\0other")
        made = read(self.launcher_of(app))
        r = self.tool("--update", "--bin-dir", other)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(r.stdout, f"One: left as it is, made with the runtime in {self.bin}\n")
        self.assertEqual(read(self.launcher_of(app)), made)

    def test_an_app_whose_bundle_is_gone_fails_and_the_others_go_on(self):
        gone = self.make("Gone", "com.example.gone")
        kept = self.make("Kept", "com.example.kept")
        shutil.rmtree(gone)
        append(os.path.join(self.bin, "launcher"), b"\0newer")
        r = self.update()
        self.assertEqual(r.returncode, 1)
        self.assertIn("Gone: not updated: its bundle is missing", r.stderr)
        self.assertEqual(read(self.launcher_of(kept)), read(os.path.join(self.bin, "launcher")))


if __name__ == "__main__":
    unittest.main()
