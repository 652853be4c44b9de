"""Reading a site as an app against sites served by the test: the icon
chosen, the name, the start address and scope, and hostile answers, which
end in the next source or a clear error, never a crash or a hang."""

import contextlib
import gzip
import io
import json
import socket
import tempfile
import threading
import unittest
from unittest import mock

from velmorant_bundle.site import BadCertificate, Fetcher, SiteError, TimedOut, Unreachable
from velmorant_bundle.site_app import read_site
from tests.site_server import (Answer, SilentServer, Site, closed_port, ico, page, png,
                               png_bomb, self_signed_certificate, svg)

RED, GREEN, BLUE = (255, 0, 0, 255), (0, 128, 0, 255), (0, 0, 255, 255)


def manifest(**fields):
    return json.dumps(fields).encode()


def with_manifest(doc, title="Page Title"):
    return {"/": page(title, '<link rel="manifest" href="/app.webmanifest">'),
            "/app.webmanifest": doc}


class SiteTestCase(unittest.TestCase):
    def serve(self, routes, **kw):
        site = Site(routes, **kw)
        self.addCleanup(site.close)
        return site

    def read(self, site, url=None, timeout=10, offline_ok=False):
        """read_site with its notes, which the test may look at."""
        notes = io.StringIO()
        with contextlib.redirect_stderr(notes):
            app = read_site(url or site.url(), timeout, offline_ok)
        self.notes = notes.getvalue()
        return app

    def assertIcon(self, app, source, size, colour):
        self.assertEqual(app.icon_source, source, self.notes)
        self.assertEqual(app.icon.image.size, (size, size))
        img = app.icon.image
        self.assertEqual(img.getpixel((img.width // 2, img.height // 2)), colour)
        self.assertEqual(img.getpixel((1, 1)), colour)  # nothing of a mask's margin kept


class IconChoiceTest(SiteTestCase):
    def test_the_best_usable_icon_is_taken(self):
        def icon(src, sizes, kind="image/png", purpose=None):
            entry = {"src": src, "sizes": sizes, "type": kind}
            return dict(entry, purpose=purpose) if purpose else entry
        files = {"/192.png": png(192, RED), "/512.png": png(512, GREEN),
                 "/blue.svg": svg("blue"), "/64.png": png(64, RED),
                 "/mask.png": png(512, GREEN, ring=RED), "/bomb.png": png_bomb(),
                 "/touch.png": png(180, GREEN), "/small.png": png(32, RED),
                 "/favicon.ico": ico(png(16, RED), png(256, GREEN), png(48, RED))}
        cases = [
            ("a PNG of 512 before one of 192 and an SVG",
             [icon("192.png", "192x192"), icon("blue.svg", "any", "image/svg+xml"),
              icon("512.png", "512x512")], None, ("/512.png", 512, GREEN)),
            ("an SVG drawn at 512, before a smaller PNG",
             [icon("192.png", "192x192"), icon("blue.svg", "any", "image/svg+xml")], None,
             ("/blue.svg", 512, BLUE)),
            ("a maskable icon cut to its safe zone",
             [icon("mask.png", "512x512", purpose="maskable")], None, ("/mask.png", 410, GREEN)),
            ("an icon for any use of usable size before a maskable one",
             [icon("mask.png", "512x512", purpose="maskable"),
              icon("512.png", "192x192", purpose="any maskable")], None,
             ("/512.png", 512, GREEN)),
            ("a maskable icon before a small one for any use",
             [icon("64.png", "64x64"), icon("mask.png", "512x512", purpose="maskable")], None,
             ("/mask.png", 410, GREEN)),
            ("a decompression bomb passed over",
             [icon("bomb.png", "1024x1024"), icon("blue.svg", "any", "image/svg+xml")], None,
             ("/blue.svg", 512, BLUE)),
            ("sizes that are no numbers taken for unknown",
             [icon("512.png", "\u00b2x\u00b2"), icon("512.png", "9" * 5000 + "x9"),
              icon("192.png", "192x192")], None, ("/192.png", 192, RED)),
            ("addresses of other schemes and monochrome masks left out",
             [icon("file:///etc/hostname", "1024x1024"), icon("javascript:x", "1024x1024"),
              icon("data:image/png;base64,AAAA", "1024x1024"),
              icon("512.png", "1024x1024", purpose="monochrome"), icon("blue.svg", "any")],
             None, ("/blue.svg", 512, BLUE)),
            ("no manifest: the apple-touch-icon before a small icon",
             None, '<link rel="icon" href="/small.png" sizes="32x32">'
                   '<link rel="apple-touch-icon" href="/touch.png">', ("/touch.png", 180, GREEN)),
            ("nothing named: the largest image of /favicon.ico",
             None, "", ("/favicon.ico", 256, GREEN)),
        ]
        for what, icons, head, (path, size, colour) in cases:
            with self.subTest(what):
                routes = dict(files)
                if icons is not None:
                    routes.update(with_manifest(manifest(name="Site", icons=icons)))
                else:
                    routes["/"] = page("Site", head)
                site = self.serve(routes)
                self.assertIcon(self.read(site), site.url(path), size, colour)
                self.assertFalse(site.asked("/bomb.png") and "passed over" not in self.notes)

    def test_without_any_icon_one_is_generated(self):
        site = self.serve({"/": page("Mail", '<link rel="shortcut icon" href="/favicon.ico">')})
        app = self.read(site)
        self.assertEqual(app.icon_source, "generated")
        self.assertEqual(site.requests.count("/favicon.ico"), 1)  # named twice, asked once
        self.assertEqual(app.icon.image.size, (512, 512))
        # The letter is drawn: the picture is not one colour.
        self.assertGreater(len(app.icon.image.getcolors(1 << 16) or []), 2)
        # Each host keeps its colour; another host has another.
        self.assertEqual(self.read(site).icon.data, app.icon.data)
        other = self.read(site, url=site.url().replace("127.0.0.1", "localhost"))
        self.assertNotEqual(other.icon.image.getpixel((256, 40)),
                            app.icon.image.getpixel((256, 40)))

    def test_svg_referring_outside_is_neither_drawn_nor_followed(self):
        outside = "refers to something outside itself"
        for extra, compress, note in (
                ('<image href="{leak}" width="10" height="10"/>', False, outside),
                ('<image xlink:href="leak.png" width="10" height="10"/>', False, outside),
                ('<rect width="5" height="5" fill="url({leak}#p)"/>', False, outside),
                ('<style>@import url("{leak}");</style>', False, outside),
                ('<script>fetch("{leak}")</script>', False, "holds a script"),
                ('<image href="{leak}" width="10" height="10"/>', True, "not SVG text")):
            with self.subTest(extra, compressed=compress):
                site = self.serve({"/leak.png": png(64, RED)})
                site.serve(with_manifest(manifest(icons=[
                    {"src": "evil.svg", "sizes": "any", "type": "image/svg+xml"}])))
                body = svg("blue", extra.format(leak=site.url("/leak.png")))
                site.serve({"/evil.svg": gzip.compress(body) if compress else body})
                app = self.read(site)
                self.assertEqual(app.icon_source, "generated")
                self.assertIn(note, self.notes)
                self.assertFalse(site.asked("/leak.png"))

    def test_svg_naming_an_outside_dtd_is_drawn_without_it(self):
        # Common in exported SVGs; the renderer reads no DTD and uses no network.
        site = self.serve({"/x.dtd": b'<!ENTITY e "x">'})
        doctype = f'<?xml version="1.0"?><!DOCTYPE svg PUBLIC "-//W3C//DTD SVG 1.1//EN" ' \
                  f'"{site.url("/x.dtd")}">'
        site.serve(with_manifest(manifest(icons=[{"src": "i.svg", "type": "image/svg+xml"}])))
        site.serve({"/i.svg": doctype.encode() + svg("blue")})
        self.assertIcon(self.read(site), site.url("/i.svg"), 512, BLUE)
        self.assertFalse(site.asked("/x.dtd"))

    def test_oversized_and_lying_icons_are_passed_over(self):
        big = [b"\0" * (1 << 20)] * 50  # 50 MiB, no length given
        site = self.serve({
            "/big.png": Answer(chunks=big),
            "/short.png": Answer(png(512, RED)[:100], length=len(png(512, RED))),
            "/192.png": png(192, GREEN)})
        site.serve(with_manifest(manifest(icons=[
            {"src": "big.png", "sizes": "2048x2048"}, {"src": "short.png", "sizes": "1024x1024"},
            {"src": "192.png", "sizes": "192x192"}])))
        self.assertIcon(self.read(site), site.url("/192.png"), 192, GREEN)
        self.assertIn("larger than 10240 KiB", self.notes)
        self.assertIn("ended early", self.notes)


class NameAndAddressTest(SiteTestCase):
    def test_name(self):
        cases = [
            ({"short_name": "Mail", "name": "Example Mail"}, "Title", "Mail"),
            ({"name": "Example Mail"}, "Title", "Example Mail"),
            ({"short_name": 5, "name": ["x"]}, "Inbox - Mail", "Inbox - Mail"),
            ({"short_name": "  "}, " Two\n  lines ", "Two lines"),
            ({}, "a/b\x01 c", "a-b c"),
            ({}, ".hidden", "hidden"),
            ({"short_name": "\ud800Mail"}, "Title", "Mail"),
            ({"name": "\u30e1" * 100}, "Title", "\u30e1" * 64),
            ({}, None, "127.0.0.1"),
            ({}, "", "127.0.0.1"),
        ]
        for doc, title, name in cases:
            with self.subTest(doc=doc, title=title):
                site = self.serve(with_manifest(manifest(**doc), title))
                self.assertEqual(self.read(site).name, name)

    def test_start_address_and_scope(self):
        site = self.serve({})
        other = "http://other.example/"
        base = site.url()
        cases = [
            ({"start_url": "/mail/inbox?x=1", "scope": "/mail/"},
             base + "mail/inbox?x=1", base + "mail/"),
            ({"start_url": "inbox"}, base + "app/inbox", base + "app/"),
            ({"start_url": other, "scope": other}, base + "app/", base + "app/"),
            ({"start_url": "/mail/", "scope": "/news/"}, base + "mail/", base + "mail/"),
            ({"start_url": "javascript:alert(1)"}, base + "app/", base + "app/"),
            ({"start_url": 7, "scope": None}, base + "app/", base + "app/"),
        ]
        for doc, start, scope in cases:
            with self.subTest(doc):
                site.serve({"/app/": page("App", '<link rel="manifest" href="m.json">'),
                            "/app/m.json": manifest(**doc)})
                app = self.read(site, url=site.url("/app/"))
                self.assertEqual((app.home_url, app.scope), (start, scope))

    def test_without_manifest_no_scope_is_recorded(self):
        app = self.read(self.serve({"/": page("Mail")}))
        self.assertIsNone(app.scope)

    def test_broken_manifests_leave_the_page_to_speak(self):
        nested = b"[" * 200000 + b"]" * 200000
        many = manifest(name="Many", icons=[{"src": 5}] * 80000 + [{"src": "192.png"}])
        cases = [
            ("not JSON", b"<html>nope</html>", "Title", "not JSON"),
            ("not UTF-8", b"\xff\xfe{", "Title", "not JSON"),
            ("nested deeper than any parser goes", nested, "Title", "not JSON"),
            ("a list", b"[1, 2]", "Title", "not a JSON object"),
            ("larger than 1 MiB", b" " * (1 << 20) + b"{}", "Title", "larger than 1024 KiB"),
            ("icons of the wrong type", manifest(name="M", icons={"src": "192.png"}), "M", ""),
            ("a huge list of icons", many, "Many", ""),
        ]
        for what, doc, name, note in cases:
            with self.subTest(what):
                routes = with_manifest(doc, "Title")
                routes["/"] = page("Title", '<link rel="manifest" href="/app.webmanifest">'
                                            '<link rel="icon" href="/192.png" sizes="192x192">')
                routes["/192.png"] = png(192, GREEN)
                site = self.serve(routes)
                app = self.read(site)
                self.assertEqual(app.name, name)
                self.assertIn(note, self.notes)
                self.assertEqual(app.icon_source, site.url("/192.png"), self.notes)


class FetchTest(SiteTestCase):
    def test_redirects_are_followed_to_the_final_address(self):
        site = self.serve({"/": Answer.redirect("/a"), "/a": Answer.redirect("/b", 301),
                           "/b": Answer.redirect("/app/", 308),
                           "/app/": page("Mail", '<link rel="manifest" href="m.json">'),
                           "/app/m.json": manifest(start_url="./")})
        app = self.read(site)
        self.assertEqual(app.home_url, site.url("/app/"))
        self.assertIn(f"redirects to {site.url('/app/')}", self.notes)

    def test_bad_answers_to_the_page_are_errors(self):
        routes = {f"/r{i}": Answer.redirect(f"/r{i + 1}") for i in range(11)}
        routes.update({
            "/to-file": Answer.redirect("file:///etc/passwd"),
            "/to-ftp": Answer.redirect("ftp://127.0.0.1/x"),
            "/no-location": Answer(status=302),
            "/gone": Answer(b"gone", status=410),
            "/gzip": Answer(b"\x1f\x8b", headers={"Content-Encoding": "gzip"}),
            "/huge": Answer(chunks=[b"<p>" * (1 << 20)] * 3),
        })
        site = self.serve(routes)
        cases = [("/r0", "more than 10 redirects"),
                 ("/to-file", "'file:///etc/passwd' is not an http or https address"),
                 ("/to-ftp", "is not an http or https address"),
                 ("/no-location", "without a Location"),
                 ("/gone", "answered 410"),
                 ("/gzip", "compressed answer (gzip)"),
                 ("/huge", "larger than 2048 KiB")]
        for path, message in cases:
            with self.subTest(path):
                with self.assertRaises(SiteError) as caught:
                    self.read(site, url=site.url(path))
                self.assertNotIsInstance(caught.exception, Unreachable)
                self.assertIn(message, str(caught.exception))
        self.assertFalse(site.asked("/r11"))

    def test_ten_redirects_are_followed(self):
        routes = {f"/r{i}": Answer.redirect(f"/r{i + 1}") for i in range(10)}
        routes["/r10"] = page("Far")
        site = self.serve(routes)
        self.assertEqual(self.read(site, url=site.url("/r0")).name, "Far")

    def test_a_site_that_never_answers_times_out(self):
        silent = SilentServer()
        self.addCleanup(silent.close)
        with self.assertRaises(TimedOut) as caught:
            Fetcher(0.5, progress=False).fetch(silent.url(), 100)
        self.assertIn("timed out", str(caught.exception))
        # Nor does a site that sends its answer a byte at a time get round it.
        stop = threading.Event()
        self.addCleanup(stop.set)

        def trickle():
            for _ in range(200):
                if stop.wait(0.1):
                    return
                yield b"x"
        trickling = self.serve({"/": Answer(chunks=trickle(), length=200)})
        with self.assertRaises(TimedOut):
            Fetcher(0.5, progress=False).fetch(trickling.url(), 1000)
        # The limit is for all fetches together: once spent, nothing more is asked.
        site = self.serve({"/": page("x")})
        fetcher = Fetcher(0.5, progress=False)
        with self.assertRaises(TimedOut):
            fetcher.fetch(silent.url(), 100)
        with self.assertRaises(TimedOut):
            fetcher.fetch(site.url(), 100)
        self.assertFalse(site.asked("/"))

    def test_time_running_out_after_the_page(self):
        silent = SilentServer()
        self.addCleanup(silent.close)
        site = self.serve(with_manifest(manifest(short_name="Mail", icons=[
            {"src": silent.url("/icon.png"), "sizes": "512x512"}])))
        with self.assertRaises(TimedOut):
            self.read(site, timeout=1)
        # With --offline-ok what was read stands.
        app = self.read(site, timeout=1, offline_ok=True)
        self.assertEqual((app.name, app.icon_source), ("Mail", "generated"))
        self.assertIn("what was read is used", self.notes)

    def test_a_resolver_that_hangs_times_out(self):
        # The one part of a fetch no socket timeout reaches: a resolver that
        # never answers stands in for a network that has gone.
        release = threading.Event()
        self.addCleanup(release.set)

        def hang(*args, **kw):
            release.wait(60)
            raise socket.gaierror(socket.EAI_AGAIN, "stand-in resolver gave up")
        with mock.patch("socket.getaddrinfo", hang):
            with self.assertRaises(TimedOut):
                Fetcher(0.5, progress=False).fetch("http://resolver-hangs.example/", 100)

    def test_a_self_signed_certificate_is_refused(self):
        with tempfile.TemporaryDirectory() as d:
            site = self.serve({"/": page("Secret")}, tls=self_signed_certificate(d))
            for offline_ok in (False, True):
                with self.assertRaises(BadCertificate) as caught:
                    self.read(site, offline_ok=offline_ok)
                self.assertIn("certificate of 127.0.0.1 is not valid: self-signed certificate",
                              str(caught.exception))

    def test_unreachable_unless_offline_ok(self):
        url = f"http://127.0.0.1:{closed_port()}/mail/"
        with self.assertRaises(Unreachable) as caught:
            self.read(None, url=url)
        self.assertIn("cannot reach 127.0.0.1", str(caught.exception))
        app = self.read(None, url=url, offline_ok=True)
        self.assertEqual((app.name, app.home_url, app.scope, app.icon_source),
                         ("127.0.0.1", url, None, "generated"))
        self.assertIn("--offline-ok", self.notes)


if __name__ == "__main__":
    unittest.main()
