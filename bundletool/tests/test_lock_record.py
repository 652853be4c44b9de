"""The lock record rule, checked on the table the launcher's test reads too."""

import json
import os
import stat
import tempfile
import unittest

from velmorant_bundle.lock_record import parse_lock_record, recorded_pid
from velmorant_bundle.names import LOCK_FILE

TABLE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "data",
                     "lock_records.json")


def load_table():
    with open(TABLE, encoding="utf-8") as f:
        return json.load(f)


class ParseLockRecordTest(unittest.TestCase):
    def test_shared_table(self):
        cases = load_table()
        self.assertTrue(cases)
        for case in cases:
            record = bytes.fromhex(case["record"])
            with self.subTest(case["case"], record=record):
                self.assertEqual(parse_lock_record(record), case["pid"])


class RecordedPidTest(unittest.TestCase):
    """What --remove takes for the app's running process."""

    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.profile = self.dir.name
        self.lock = os.path.join(self.profile, LOCK_FILE)

    def tearDown(self):
        self.dir.cleanup()

    def write(self, data):
        with open(self.lock, "wb") as f:
            f.write(data)

    def test_a_process_is_a_number_above_zero(self):
        for data, pid in ((b" 4242\n", 4242), (b"0", None), (b"-1", None), (b"x", None)):
            with self.subTest(data=data):
                self.write(data)
                self.assertEqual(recorded_pid(self.profile), pid)

    def test_missing_record_is_none(self):
        self.assertIsNone(recorded_pid(self.profile))

    def test_record_that_is_no_regular_file_is_none_without_waiting(self):
        # A FIFO opened for reading would wait for a writer that never comes.
        os.mkfifo(self.lock)
        self.assertTrue(stat.S_ISFIFO(os.lstat(self.lock).st_mode))
        self.assertIsNone(recorded_pid(self.profile))
        os.unlink(self.lock)
        os.mkdir(self.lock)
        self.assertIsNone(recorded_pid(self.profile))


if __name__ == "__main__":
    unittest.main()
