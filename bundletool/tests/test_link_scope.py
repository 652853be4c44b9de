"""Whether a URL belongs to an app: every case of the table that the app's
extension answers too, and the app's scope as its extension is told it."""

import json
import os
import unittest

from velmorant_bundle.link_scope import app_scope, in_scope, parse

CHECKOUT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
TABLE = os.path.join(CHECKOUT, "tests", "data", "link_scope.json")


class InScopeTest(unittest.TestCase):
    def test_every_case_of_the_shared_table(self):
        with open(TABLE, encoding="utf-8") as f:
            cases = json.load(f)["cases"]
        self.assertTrue(cases)
        for case in cases:
            with self.subTest(**case):
                self.assertIs(in_scope(case["url"], case["home"], case["scope"],
                                       case["internal"]), case["inside"])

    def test_urls_are_compared_as_the_browser_writes_them(self):
        # What a pattern with "://" and the manifest scope are matched against.
        cases = [
            ("HTTPS://Docs.Example.ORG:443/a?b#c", "https://docs.example.org/a?b"),
            ("https://docs.example.org", "https://docs.example.org/"),
            ("https://docs.example.org?q", "https://docs.example.org/?q"),
            ("http://127.0.0.1:8080/x", "http://127.0.0.1:8080/x"),
            ("http://[::1]:80/", "http://[::1]/"),
            ("  https://a.example/\tp\n ", "https://a.example/p"),
            ("https:\\\\a.example\\p?\\q", "https://a.example/p?\\q"),
            ("https://user:pw@a.example/", "https://user:pw@a.example/"),
            ("https://bücher.example/", "https://xn--bcher-kva.example/"),
        ]
        for text, whole in cases:
            with self.subTest(text):
                self.assertEqual(parse(text).whole, whole)
        for text in ("https://", "https://a b/", "https://a.example:99999/", "file:///etc/x",
                     "ftp://a.example/", "mailto:x@a.example", "//a.example/", "", None):
            with self.subTest(text):
                self.assertIsNone(parse(text))

    def test_the_scope_of_an_app_from_its_configuration(self):
        cases = [
            ({"HOME_URL": "https://mail.example/", "LINKS": "browser"},
             {"home": "https://mail.example/", "scope": "", "internal": [], "links": "browser"}),
            ({"HOME_URL": "https://mail.example/", "APP_SCOPE": "https://mail.example/m/",
              "INTERNAL_PATTERNS": ["*.example.org"], "LINKS": "app"},
             {"home": "https://mail.example/", "scope": "https://mail.example/m/",
              "internal": ["*.example.org"], "links": "app"}),
            # Made before links could open in the browser: every link stays in the app.
            ({"HOME_URL": "https://mail.example/"},
             {"home": "https://mail.example/", "scope": "", "internal": [], "links": "app"}),
        ]
        for config, scope in cases:
            with self.subTest(config):
                self.assertEqual(app_scope(config), scope)


if __name__ == "__main__":
    unittest.main()
