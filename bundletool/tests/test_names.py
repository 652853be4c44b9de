import unittest

from velmorant_bundle.names import default_bundle_id


class DefaultBundleIdTest(unittest.TestCase):
    def test_cases(self):
        cases = [
            ("Mail", "https://mail.example/", "com.velmorant.app.mail"),
            ("My Mail!", "https://mail.example/", "com.velmorant.app.my-mail"),
            # Names without ASCII letters would all share one identifier.
            ("メール", "https://mail.example/inbox", "com.velmorant.app.mail-example"),
            ("カレンダー", "https://cal.example:8443/", "com.velmorant.app.cal-example"),
            ("メール", "file:///srv/site/index.html", "com.velmorant.app.app"),
            ("メール", "", "com.velmorant.app.app"),
        ]
        for name, url, expected in cases:
            with self.subTest(name=name, url=url):
                self.assertEqual(default_bundle_id(name, url), expected)


if __name__ == "__main__":
    unittest.main()
