"""Desktop entries: the tool knows its own entries by the bundle it wrote
into them, so what it writes must read back the same; and the account
actions the menu offers."""

import os
import subprocess
import tempfile
import unittest

from velmorant_bundle.autostart import autostart_entry_text
from velmorant_bundle.desktop import (account_actions, desktop_entry_text,
                                      desktop_escape_value, desktop_unescape_value,
                                      entry_bundle, menu_entry_text)
from velmorant_bundle.errors import BadInput

VALIDATE = "/usr/bin/desktop-file-validate"


def entry_lines(text, group="[Desktop Entry]"):
    """key=value lines of one group of an entry."""
    lines, at = [], None
    for line in text.splitlines():
        if line.startswith("["):
            at = line
        elif at == group and "=" in line:
            lines.append(line)
    return lines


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


@unittest.skipUnless(os.access(VALIDATE, os.X_OK), "needs desktop-file-validate")
class MenuEntryTest(unittest.TestCase):
    """The menu entry hands the URLs it is given to the app (%U) and names
    the schemes the app handles; the entries of the accounts and of the start
    at login take no URLs."""

    def validate(self, text):
        with tempfile.NamedTemporaryFile("w", suffix=".desktop", encoding="utf-8") as f:
            f.write(text)
            f.flush()
            r = subprocess.run([VALIDATE, f.name], capture_output=True, text=True)
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr + text)

    def test_urls_and_schemes_in_entries_that_validate(self):
        cases = [
            ("/apps/Mail.app/Contents/MacOS/Mail", {}, None),
            ("/apps/Mail.app/Contents/MacOS/Mail",
             {"mailto": "https://mail.example/compose?to=%s"},
             "MimeType=x-scheme-handler/mailto;"),
            ("/apps 100%/Mail.app/Contents/MacOS/Mail",
             {"mailto": "https://mail.example/?to=%s", "web+notes": "https://n.example/?u=%s"},
             "MimeType=x-scheme-handler/mailto;x-scheme-handler/web+notes;"),
        ]
        with tempfile.TemporaryDirectory() as profile:
            for executable, handlers, mime in cases:
                with self.subTest(executable=executable, handlers=handlers):
                    config = {"APP_NAME": "Mail", "BUNDLE_ID": "com.example.mail",
                              "PROFILE_DIR": profile, "URL_HANDLERS": handlers}
                    bundle = executable.split("/Contents/")[0]
                    text = menu_entry_text(bundle, executable, config)
                    self.validate(text)
                    main = entry_lines(text)
                    exec_line = [line for line in main if line.startswith("Exec=")]
                    self.assertEqual(len(exec_line), 1)
                    self.assertTrue(exec_line[0].endswith(" %U"), exec_line)
                    self.assertEqual([line for line in main if line.startswith("MimeType=")],
                                     [mime] if mime else [])
                    actions = [line for line in text.splitlines()
                               if line.startswith("Exec=") and line not in exec_line]
                    self.assertEqual(len(actions), 2)  # the account and a new one
                    self.assertFalse([a for a in actions if "%U" in a], actions)
                    autostart = autostart_entry_text(bundle, executable, config)
                    self.validate(autostart)
                    self.assertNotIn("%U", autostart)
                    self.assertNotIn("MimeType", autostart)


if __name__ == "__main__":
    unittest.main()
