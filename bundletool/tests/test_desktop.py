"""Desktop entries: the tool knows its own entries by the bundle it wrote
into them, so what it writes must read back the same; and the account
actions the menu offers."""

import os
import tempfile
import unittest

from velmorant_bundle.desktop import (account_actions, desktop_entry_text,
                                      desktop_escape_value, desktop_unescape_value,
                                      entry_bundle)
from velmorant_bundle.errors import BadInput


class EscapeTest(unittest.TestCase):
    def test_values_read_back_as_written(self):
        for text in ("plain", " leading", "trailing  ", "back\\slash", "two\nlines",
                     "tab\there", "\\s literal", "日本語 アプリ", "100% \"quoted\" $HOME"):
            with self.subTest(text=text):
                self.assertEqual(desktop_unescape_value(desktop_escape_value(text)), text)

    def test_control_characters_are_refused(self):
        for text in ("bell\a", "nul\0", "esc\x1b", "del\x7f"):
            with self.subTest(text=text), self.assertRaises(BadInput):
                desktop_escape_value(text)

    def test_entry_names_the_bundle_it_was_written_for(self):
        config = {"APP_NAME": "Mail", "BUNDLE_ID": "com.example.mail"}
        with tempfile.TemporaryDirectory() as d:
            for bundle in ("/apps/Mail.app", "/apps/ spaced \\ odd.app ", "/a\nb.app"):
                with self.subTest(bundle=bundle):
                    path = os.path.join(d, "entry.desktop")
                    # A key of the same name in an action group is not the entry's.
                    text = desktop_entry_text(bundle, "/apps/x", config) + \
                        "\n[Desktop Action a]\nX-Velmorant-Bundle=/elsewhere.app\n"
                    with open(path, "w", encoding="utf-8") as f:
                        f.write(text)
                    self.assertEqual(entry_bundle(path), bundle)
            self.assertIsNone(entry_bundle(os.path.join(d, "missing.desktop")))


class AccountActionsTest(unittest.TestCase):
    def test_each_account_then_a_new_one_after_the_highest(self):
        cases = [
            (["Default"], ["account-default", "new-account"], "Profile 2"),
            (["Default", "Profile 3"], ["account-default", "account-3", "new-account"],
             "Profile 4"),
            (["Default", "Profile 1", "Profile 7"],
             ["account-default", "account-1", "account-7", "new-account"], "Profile 8"),
        ]
        for accounts, ids, new in cases:
            with self.subTest(accounts=accounts):
                actions = account_actions(accounts)
                self.assertEqual([a[0] for a in actions], ids)
                self.assertEqual([a[2] for a in actions[:-1]], accounts)
                self.assertEqual(actions[-1][2], new)


if __name__ == "__main__":
    unittest.main()
