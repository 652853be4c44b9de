"""velmorant URL, run as the user runs it, against sites served by the test:
the app it makes from the address alone, and the errors that make nothing."""

import io
import json
import os
import struct
import subprocess
import sys
import tempfile
import unittest

from tests.site_server import (Answer, SilentServer, Site, closed_port, page, png,
                               self_signed_certificate)

TOOL_DIR = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
CHECKOUT = os.path.dirname(TOOL_DIR)
BIN_DIR = os.path.join(CHECKOUT, "build", "bin")
INSTALLED_TOOL = os.environ.get("VELMORANT_BUNDLE_TOOL")
GREEN = (0, 128, 0, 255)


def icns_entries(data):
    entries, pos = {}, 8
    while pos + 8 <= len(data):
        kind, length = data[pos:pos + 4], struct.unpack(">I", data[pos + 4:pos + 8])[0]
        entries[kind.decode()] = data[pos + 8:pos + length]
        pos += length
    return entries


@unittest.skipUnless(INSTALLED_TOOL or os.access(os.path.join(BIN_DIR, "launcher"), os.X_OK),
                     "the runtime is not built (cmake --build build --target velmorant_programs)")
class MakeFromUrlTest(unittest.TestCase):
    def setUp(self):
        tmp = tempfile.TemporaryDirectory()
        self.addCleanup(tmp.cleanup)
        self.home = os.path.join(tmp.name, "home")
        self.out = os.path.join(tmp.name, "out")
        os.makedirs(self.home)
        os.makedirs(self.out)

    def serve(self, routes, **kw):
        site = Site(routes, **kw)
        self.addCleanup(site.close)
        return site

    def tool(self, *args):
        command = [INSTALLED_TOOL] if INSTALLED_TOOL else [
            sys.executable, os.path.join(TOOL_DIR, "make-bundle"), "--bin-dir", BIN_DIR]
        env = {k: v for k, v in os.environ.items() if "proxy" not in k.lower()}
        env.update(HOME=self.home, XDG_DATA_HOME="", XDG_CONFIG_HOME="")
        # The timeout only ends a run that stopped making progress.
        return subprocess.run(command + ["--out-dir", self.out, "--no-desktop-entry"] +
                              list(args), capture_output=True, text=True, env=env, timeout=120)

    def made(self):
        return sorted(os.listdir(self.out))

    def record(self, bundle_id):
        path = os.path.join(self.home, ".local/share/velmorant", bundle_id, "app.json")
        with open(path) as f:
            return json.load(f)

    def resources(self, name):
        return os.path.join(self.out, name + ".app", "Contents", "Resources")

    def config(self, name):
        with open(os.path.join(self.resources(name), "launcher.json")) as f:
            return json.load(f)

    def icon(self, name):
        from PIL import Image
        with open(os.path.join(self.resources(name), "icon.icns"), "rb") as f:
            entries = icns_entries(f.read())
        return entries, Image.open(io.BytesIO(entries["ic08"])).convert("RGBA")

    def test_an_app_from_the_address_alone(self):
        site = self.serve({
            "/": Answer.redirect("/mail/"),
            "/mail/": page("Inbox (3) - Mail", '<link rel="manifest" href="app.webmanifest">'),
            "/mail/app.webmanifest": json.dumps({
                "name": "Example Mail", "short_name": "Mail", "start_url": "inbox?src=app",
                "scope": "/mail/", "icons": [
                    {"src": "192.png", "sizes": "192x192", "type": "image/png"},
                    {"src": "512.png", "sizes": "512x512", "type": "image/png"},
                    {"src": "icon.svg", "sizes": "any", "type": "image/svg+xml"}]}).encode(),
            "/mail/192.png": png(192, (255, 0, 0, 255)),
            "/mail/512.png": png(512, GREEN)})
        r = self.tool(site.url())
        self.assertEqual(r.returncode, 0, r.stderr)
        bundle = os.path.join(self.out, "Mail.app")
        self.assertEqual(r.stdout, bundle + "\n")
        self.assertIn(f"redirects to {site.url('/mail/')}", r.stderr)
        self.assertIn(f"icon from {site.url('/mail/512.png')}", r.stderr)
        self.assertEqual(self.made(), ["Mail.app"])
        config = self.config("Mail")
        self.assertEqual(config["APP_NAME"], "Mail")
        self.assertEqual(config["HOME_URL"], site.url("/mail/inbox?src=app"))
        self.assertEqual(config["APP_SCOPE"], site.url("/mail/"))
        record = self.record(config["BUNDLE_ID"])
        self.assertEqual((record["url"], record["scope"]),
                         (config["HOME_URL"], config["APP_SCOPE"]))
        entries, icon = self.icon("Mail")
        self.assertIn("ic09", entries)  # 512 pixels: the large entry is there
        self.assertEqual(icon.getpixel((128, 128)), GREEN)
        self.assertFalse(site.asked("/mail/192.png") or site.asked("/mail/icon.svg"))
        # --list reads the record.
        listed = self.tool("--list").stdout
        self.assertIn(f"{config['BUNDLE_ID']}\tMail\t{config['HOME_URL']}\t{bundle}", listed)

    def test_the_command_line_still_decides(self):
        site = self.serve({"/": page("Title", '<link rel="icon" href="/i.png" sizes="192x192">'),
                           "/i.png": png(192, GREEN)})
        given = os.path.join(self.out, "..", "given.png")
        with open(given, "wb") as f:
            f.write(png(256, (0, 0, 255, 255)))
        cases = [
            (["--name", "Own", "--url", site.url()], "Own", True),
            (["--icon", given, site.url()], "Title", False),
        ]
        for args, name, icon_fetched in cases:
            with self.subTest(args):
                site.requests.clear()
                r = self.tool(*args, "--force")
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertEqual(self.config(name)["HOME_URL"], site.url())
                self.assertEqual(site.asked("/i.png"), icon_fetched)
        for args, message in (((site.url(), "--url", site.url("/other")),
                                "give the site's address once"),
                               ((site.url(), "--timeout", "inf"), "--timeout must be"),
                               ((site.url(), "--timeout", "0"), "--timeout must be")):
            r = self.tool(*args)
            self.assertEqual(r.returncode, 2)
            self.assertIn(message, r.stderr)

    def test_no_app_when_the_site_cannot_be_had(self):
        silent = SilentServer()
        self.addCleanup(silent.close)
        with tempfile.TemporaryDirectory() as d:
            tls = self.serve({"/": page("Secret")}, tls=self_signed_certificate(d))
        unreachable = f"http://127.0.0.1:{closed_port()}/"
        cases = [
            ([unreachable], "cannot reach 127.0.0.1"),
            ([tls.url(), "--offline-ok"],
             "the certificate of 127.0.0.1 is not valid: self-signed certificate"),
            ([silent.url(), "--timeout", "1"], "within 1 s (timed out"),
            (["ftp://127.0.0.1/"], "only an http or https site can be asked"),
        ]
        for args, message in cases:
            with self.subTest(args):
                r = self.tool(*args)
                self.assertEqual(r.returncode, 2 if args[0].startswith("ftp") else 1, r.stderr)
                self.assertIn(message, r.stderr)
                self.assertEqual(r.stdout, "")
                self.assertEqual(self.made(), [])
                self.assertFalse(os.path.exists(os.path.join(self.home, ".local")))

    def test_offline_ok_makes_the_app_of_the_host(self):
        url = f"http://127.0.0.1:{closed_port()}/mail/"
        r = self.tool(url, "--offline-ok")
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertIn("cannot reach 127.0.0.1", r.stderr)
        self.assertEqual(self.made(), ["127.0.0.1.app"])
        config = self.config("127.0.0.1")
        self.assertEqual(config["HOME_URL"], url)
        self.assertNotIn("APP_SCOPE", config)
        entries, icon = self.icon("127.0.0.1")
        self.assertIn("ic09", entries)  # the generated icon is drawn at 512


if __name__ == "__main__":
    unittest.main()
