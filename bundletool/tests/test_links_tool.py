"""Where an app's links open, as the tool makes it: the keys of launcher.json,
the app's extension with its scope and manifest, the schemes the app handles
made its default through GIO, and velmorant open URL running the launcher of
the app that owns the URL. Apps are made by the real tool in a temporary
home; their launcher is the build's, their "browser" a script recording how
it was started."""

import json
import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.parse

from tests.app_support import read, read_json

TOOL_DIR = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
CHECKOUT = os.path.dirname(TOOL_DIR)
BUILD_BIN = os.path.join(CHECKOUT, "build", "bin")
ICON = os.path.join(CHECKOUT, "tools", "demo-site", "icon.png")
SHIPPED = os.path.join(CHECKOUT, "badge-extension")
SCRIPTS = ("title.js", "worker.js", "links.js", "page_open.js", "scope_rule.js")
TITLE_JS = [["title.js"]]
LINKS_JS = [["scope.js", "scope_rule.js", "links.js"], ["page_open.js"]]
SCOPE_HEAD = "// This app's scope, written by the bundle tool.\nvar VELMORANT_SCOPE = "

RECORDING_BROWSER = """#!/bin/sh
# Records its arguments, each ended by a NUL, then ends as a browser does
# that hands its command line to a running one.
out="$VELMORANT_TEST_RECORDS/$$"
printf '%s\\0' "$@" > "$out.tmp" && mv "$out.tmp" "$out"
"""


def wait_for(check, what):
    """`check()`'s first true answer. Gives up only when nothing changes for
    a long while: the machine may be slow, never this stuck."""
    deadline = time.monotonic() + 60
    while time.monotonic() < deadline:
        answer = check()
        if answer:
            return answer
        time.sleep(0.05)
    raise AssertionError(f"no {what} within a minute")


@unittest.skipUnless(os.access(os.path.join(BUILD_BIN, "launcher"), os.X_OK),
                     "needs the build's runtime (build/bin)")
class ToolCase(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, self.tmp)
        self.home = os.path.join(self.tmp, "home")
        self.data = os.path.join(self.tmp, "data")
        self.config_home = os.path.join(self.tmp, "config")
        self.out = os.path.join(self.tmp, "out")
        self.records = os.path.join(self.tmp, "records")
        for d in (self.home, self.out, self.records):
            os.makedirs(d)
        self.browser = os.path.join(self.tmp, "browser")
        with open(self.browser, "w") as f:
            f.write(RECORDING_BROWSER)
        os.chmod(self.browser, 0o755)
        self.env = {k: v for k, v in os.environ.items() if k != "DISPLAY"}
        self.env.update(HOME=self.home, XDG_DATA_HOME=self.data,
                        XDG_CONFIG_HOME=self.config_home, VELMORANT_TEST_RECORDS=self.records)

    def tool(self, *args, env=None):
        return subprocess.run([sys.executable, "-B", os.path.join(TOOL_DIR, "make-bundle")] +
                              list(args), capture_output=True, text=True,
                              env=env or self.env)

    def make(self, name, url, *options, menu=False):
        r = self.tool("--bin-dir", BUILD_BIN, "--name", name, "--url", url, "--icon", ICON,
                      "--browser", self.browser, "--out-dir", self.out,
                      "--bundle-id", "com.example." + name.lower(),
                      *(() if menu else ("--no-desktop-entry",)), *options)
        self.assertEqual(r.returncode, 0, r.stderr)
        return os.path.join(self.out, name + ".app")

    def profile(self, name):
        return os.path.join(self.data, "velmorant", "com.example." + name.lower(), "profile")


class MadeAppTest(ToolCase):
    def config_file(self, config):
        fd, path = tempfile.mkstemp(dir=self.tmp, suffix=".json")
        with os.fdopen(fd, "w", encoding="utf-8") as f:
            json.dump(config, f)
        return path

    def test_the_extension_follows_the_badge_and_the_links(self):
        home = "https://mail.example/メール/"
        other_scope = "https://static.example.com:8443/mail/"
        internal = ["*.example.org", "https://docs.example.org/mail/*"]
        # (options, LINKS, patterns, manifest scope, content scripts, links' matches)
        cases = [
            ([], "browser", [], None, LINKS_JS, ["https://mail.example/*"]),
            (["--links", "browser"], "browser", internal, other_scope, LINKS_JS,
             ["https://mail.example/*", "https://static.example.com:8443/*"]),
            (["--badge"], "browser", [], "https://mail.example:443/m/", TITLE_JS + LINKS_JS,
             ["https://mail.example/*"]),
            (["--links", "app"], "app", internal, None, None, None),
            (["--badge", "--links", "app"], "app", [], other_scope, TITLE_JS, None),
        ]
        shipped = read_json(os.path.join(SHIPPED, "manifest.json"))
        shipped_entries = {tuple(e["js"]): e for e in shipped["content_scripts"]}
        for n, (options, links, patterns, scope, scripts, matches) in enumerate(cases):
            with self.subTest(options=options, patterns=patterns, scope=scope):
                name = f"Case{n}"
                for pattern in patterns:
                    options = options + ["--internal", pattern]
                if scope:
                    options = options + ["--config", self.config_file({"APP_SCOPE": scope})]
                bundle = self.make(name, home, *options)
                resources = os.path.join(bundle, "Contents", "Resources")
                extension = os.path.join(resources, "badge-extension")
                host = os.path.join(self.profile(name), "NativeMessagingHosts",
                                    "com.velmorant.badge.json")
                config = read_json(os.path.join(resources, "launcher.json"))
                self.assertEqual((config["LINKS"], config["INTERNAL_PATTERNS"],
                                  config["URL_HANDLERS"]), (links, patterns, {}))
                if scripts is None:
                    for path in (extension, host, os.path.join(resources, "badgehost")):
                        self.assertFalse(os.path.lexists(path), path)
                    self.assertNotIn("EXTENSION_REL_PATHS", config)
                    continue
                self.assertEqual(os.path.realpath(os.path.join(
                    self.profile(name), config["EXTENSION_REL_PATHS"][-1])),
                    os.path.realpath(extension))
                self.assertIs(config["HAS_EXTENSIONS"], True)
                self.assertTrue(os.path.exists(host))
                for script in SCRIPTS:
                    self.assertEqual(read(os.path.join(extension, script)),
                                     read(os.path.join(SHIPPED, script)), script)

                # scope.js: one statement of ASCII, whatever the addresses hold.
                text = read(os.path.join(extension, "scope.js")).decode("ascii")
                self.assertTrue(text.startswith(SCOPE_HEAD) and text.endswith(";\n"), text)
                self.assertEqual(text.count("\n"), 2)
                self.assertEqual(json.loads(text[len(SCOPE_HEAD):-2]),
                                 {"home": home, "scope": scope or "", "internal": patterns,
                                  "links": links})

                manifest = read_json(os.path.join(extension, "manifest.json"))
                entries = manifest.pop("content_scripts")
                self.assertEqual(manifest, {k: v for k, v in shipped.items()
                                            if k != "content_scripts"})
                self.assertEqual([e["js"] for e in entries], scripts)
                for entry in entries:
                    self.assertEqual(entry["matches"], ["https://mail.example/*"]
                                     if entry["js"] == ["title.js"] else matches)
                    self.assertEqual({k: v for k, v in entry.items() if k != "matches"},
                                     {k: v for k, v in shipped_entries[tuple(entry["js"])]
                                      .items() if k != "matches"})

    def test_bad_patterns_and_handlers_make_nothing(self):
        config = self.config_file
        cases = [
            (["--internal", ""], "--internal '' must be 1 to 2048 printable ASCII"),
            (["--internal", "a b.example"], "without spaces"),
            (["--internal", "x" * 2049], "1 to 2048"),
            (["--internal", "café.example"], "printable ASCII"),
            (["--internal", "a\tb"], "printable ASCII"),
            (["--handles", "mailto"], "--handles 'mailto' must be SCHEME=TEMPLATE"),
            (["--handles", "=https://m.example/?%s"], "the scheme '' must be"),
            (["--handles", "1mail=https://m.example/?%s"], "the scheme '1mail' must be"),
            (["--handles", "ma_il=https://m.example/?%s"], "the scheme 'ma_il' must be"),
            (["--handles", "https=https://m.example/?%s"], "https: URLs are the browser's own"),
            (["--handles", "JavaScript=https://m.example/?%s"],
             "javascript: URLs are the browser's own"),
            (["--handles", "mailto=https://m.example/compose"], "holding %s"),
            (["--handles", "mailto=ftp://m.example/%s"], "must be an http:// or https:// URL"),
            (["--handles", "mailto=https://m.example/a b?%s"], "without spaces"),
            (["--handles", "mailto=https://m.example/\x07?%s"], "control characters"),
            (["--handles", "mailto=https:///?%s"], "must be an http:// or https:// URL"),
            (["--handles", "mailto=https://a.example/%s",
              "--handles", "MAILTO=https://b.example/%s"], "mailto is named twice"),
            (["--links", "tab"], "invalid choice: 'tab'"),
            (["--config", config({"LINKS": "window"})], "LINKS in the configuration must be"),
            (["--config", config({"INTERNAL_PATTERNS": "*.example.org"})],
             "INTERNAL_PATTERNS in the configuration is not a list"),
            (["--config", config({"INTERNAL_PATTERNS": ["ok.example", 7]})],
             "INTERNAL_PATTERNS entry 7 must be"),
            (["--config", config({"URL_HANDLERS": {"file": "https://m.example/%s"}})],
             "file: URLs are the browser's own"),
            (["--config", config({"URL_HANDLERS": ["mailto"]})],
             "URL_HANDLERS in the configuration is not an object"),
        ]
        for options, message in cases:
            with self.subTest(options=options):
                r = self.tool("--bin-dir", BUILD_BIN, "--name", "Mail", "--url",
                              "https://mail.example/", "--icon", ICON, "--browser", self.browser,
                              "--out-dir", self.out, *options)
                self.assertEqual(r.returncode, 2, r.stderr)
                self.assertIn(message, r.stderr)
                self.assertEqual((r.stdout, os.listdir(self.out)), ("", []))
                for d in (self.data, self.config_home):
                    self.assertFalse(os.path.exists(d), d)

    def test_handlers_are_written_as_given(self):
        bundle = self.make("Mail", "https://mail.example/", "--handles",
                           "MailTo=https://mail.example/compose?to=%s", "--handles",
                           "web+notes=http://notes.example:8080/new?u=%s&x=%s")
        config = read_json(os.path.join(bundle, "Contents", "Resources", "launcher.json"))
        self.assertEqual(config["URL_HANDLERS"],
                         {"mailto": "https://mail.example/compose?to=%s",
                          "web+notes": "http://notes.example:8080/new?u=%s&x=%s"})


class DefaultHandlerTest(ToolCase):
    """The menu entry of an app that handles mailto: is the user's default
    for it, as GIO (and xdg-open, which reads the same mimeapps.list) sees it."""

    def setUp(self):
        super().setUp()
        if not shutil.which("gio") or not os.access("/usr/bin/desktop-file-validate", os.X_OK):
            self.skipTest("needs gio and desktop-file-validate")

    def default_of(self, scheme):
        r = subprocess.run(["gio", "mime", "x-scheme-handler/" + scheme], capture_output=True,
                           text=True, env=self.env)
        for line in r.stdout.splitlines():
            if line.startswith("Default application"):
                return line.rsplit(": ", 1)[1]
        return None

    def test_the_app_becomes_the_default_for_its_schemes(self):
        self.make("Mail", "https://mail.example/", "--handles",
                  "mailto=https://mail.example/compose?to=%s", menu=True)
        entry = os.path.join(self.data, "applications", "com.example.mail.desktop")
        text = read(entry).decode("utf-8")
        self.assertIn("\nExec=" + os.path.join(self.out, "Mail.app", "Contents", "MacOS", "Mail")
                      + " %U\n", text)
        self.assertIn("\nMimeType=x-scheme-handler/mailto;\n", text)
        r = subprocess.run(["/usr/bin/desktop-file-validate", entry], capture_output=True,
                           text=True)
        self.assertEqual(r.returncode, 0, r.stdout + text)
        self.assertEqual(self.default_of("mailto"), "com.example.mail.desktop")
        self.assertIsNone(self.default_of("web+notes"))
        # xdg-open reads the same choice.
        if shutil.which("xdg-mime"):
            r = subprocess.run(["xdg-mime", "query", "default", "x-scheme-handler/mailto"],
                               capture_output=True, text=True, env=self.env)
            self.assertEqual(r.stdout.strip(), "com.example.mail.desktop", r.stderr)

        # Removed, the app leaves the user's choices of defaults as they are;
        # the applications' cache no longer names its entry.
        mimeapps = os.path.join(self.config_home, "mimeapps.list")
        cache = os.path.join(self.data, "applications", "mimeinfo.cache")
        chosen = read(mimeapps)
        r = self.tool("--remove", "Mail")
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(read(mimeapps), chosen)
        if os.path.exists(cache):
            self.assertNotIn(b"com.example.mail.desktop", read(cache))

    def test_without_gio_the_app_is_made_with_a_warning(self):
        # Only the tool's interpreter and the runtime: no gio on the way.
        env = dict(self.env, PATH=os.path.join(self.tmp, "empty"))
        r = self.tool("--bin-dir", BUILD_BIN, "--name", "Mail", "--url", "https://mail.example/",
                      "--icon", ICON, "--browser", self.browser, "--out-dir", self.out,
                      "--bundle-id", "com.example.mail", "--handles",
                      "mailto=https://mail.example/compose?to=%s", env=env)
        self.assertEqual(r.returncode, 0, r.stderr)
        warnings = [line for line in r.stderr.splitlines() if "warning" in line]
        self.assertEqual(len(warnings), 1, r.stderr)
        self.assertIn("Mail was not made the default for mailto: links", warnings[0])
        self.assertTrue(warnings[0].endswith(
            "to do it by hand: gio mime x-scheme-handler/mailto com.example.mail.desktop"),
            warnings[0])
        self.assertTrue(os.path.exists(os.path.join(self.data, "applications",
                                                    "com.example.mail.desktop")))
        self.assertIsNone(self.default_of("mailto"))


class OpenTest(ToolCase):
    """velmorant open URL runs the launcher of the app that owns the URL with
    the URL; that app's browser is started with it."""

    def setUp(self):
        super().setUp()
        self.apps = {}
        scope_config = os.path.join(self.tmp, "scope.json")
        with open(scope_config, "w") as f:
            json.dump({"APP_SCOPE": "https://site.example/app/"}, f)
        for name, url, options in (
                ("Alpha", "https://site.example/", []),
                ("Beta", "https://site.example/app/", ["--config", scope_config]),
                ("Gamma", "https://gamma.example/", ["--internal", "*.example.org",
                                                     "--internal", "site.example"]),
                ("Delta", "https://delta.example/", ["--handles",
                                                     "mailto=https://delta.example/c?to=%s"]),
                ("Epsilon", "https://epsilon.example/", ["--handles",
                                                         "mailto=https://eps.example/%s"])):
            self.make(name, url, *options)
            self.apps[self.profile(name)] = name

    def started(self):
        """The app and the arguments of each browser started so far."""
        found = {}
        for pid in os.listdir(self.records):
            if pid.endswith(".tmp"):
                continue
            args = read(os.path.join(self.records, pid)).decode("utf-8").split("\0")[:-1]
            profiles = [a.split("=", 1)[1] for a in args if a.startswith("--user-data-dir=")]
            found[pid] = (self.apps.get(profiles[0]) if profiles else None, args)
        return found

    def test_the_url_opens_in_the_app_that_owns_it(self):
        cases = [
            # The longest manifest scope first, then the app of the URL's origin,
            # then one whose patterns hold it; among equals, the first by name.
            ("https://site.example/app/inbox", "Beta"),
            ("HTTPS://SITE.example:443/other#x", "Alpha"),
            ("https://docs.example.org/d/1", "Gamma"),
            ("https://gamma.example/", "Gamma"),
            ("mailto:someone@example.org", "Delta"),
            ("MAILTO:someone@example.org", "Delta"),
        ]
        for url, app in cases:
            with self.subTest(url=url):
                self.assertEqual(self.open(url)[0], app)

    def test_the_browser_is_given_the_page(self):
        mail = "mailto:someone@example.org"
        for url, page in (
                ("https://site.example/app/inbox?id=7", "https://site.example/app/inbox?id=7"),
                ("https://docs.example.org/d/1", "https://docs.example.org/d/1"),
                (mail, "https://delta.example/c?to=" + urllib.parse.quote(mail, safe=""))):
            with self.subTest(url=url):
                args = self.open(url)[1]
                self.assertTrue([a for a in args if a == page or a.endswith("=" + page)],
                                f"{page} not among {args}")

    def open(self, url):
        """(app, arguments) of the one browser that velmorant open URL started."""
        before = self.started()
        r = self.tool("open", url)
        self.assertEqual(r.returncode, 0, r.stderr)
        new = wait_for(lambda: {k: v for k, v in self.started().items() if k not in before},
                       "browser started")
        self.assertEqual(len(new), 1, new)
        return list(new.values())[0]

    def test_a_url_no_app_owns_or_no_url(self):
        cases = [
            (["https://news.example/story"], 1,
             "no app opens https://news.example/story; make one with: "
             "velmorant https://news.example/story"),
            # The app of https://delta.example/ does not own its http:// twin.
            (["http://delta.example/"], 1, "no app opens http://delta.example/"),
            (["tel:+123"], 1, "no app opens tel: links; make one with --handles 'tel=TEMPLATE'"),
            ([], 2, "usage: velmorant open URL"),
            (["https://a.example/", "https://b.example/"], 2, "usage: velmorant open URL"),
            (["not a url"], 2, "'not a url' is not a URL"),
            (["--help"], 2, "'--help' is not a URL"),
            (["https://"], 2, "'https://' is not a URL"),
            (["https://a b/"], 2, "is not a URL"),
        ]
        for args, status, message in cases:
            with self.subTest(args=args):
                r = self.tool("open", *args)
                self.assertEqual(r.returncode, status, r.stderr)
                self.assertIn(message, r.stderr)
        self.assertEqual(self.started(), {})


if __name__ == "__main__":
    unittest.main()
