"""The launcher's lock record: the file in the profile that names the
process of the app's running browser. Read by the launcher's rule, so that
the tool and the launcher agree on which records name a process."""

import errno
import fcntl
import os
import re
import stat
import time

from .names import CLAIM_FILE, LOCK_FILE

# How long a launch may hold the claim before the record is read without it.
CLAIM_WAIT = 20
# A record is a few bytes; anything larger than this is not one.
MAX_RECORD_BYTES = 64 << 20

# White space and line breaks in the Unicode sense: categories Z*, the C0
# controls tab to carriage return, and NEL. (str.isspace also takes the
# separators U+001C to U+001F, which the launcher does not.)
SPACE = frozenset("\t\n\v\f\r \x85\xa0\u1680\u2028\u2029\u202f\u205f\u3000" +
                  "".join(chr(c) for c in range(0x2000, 0x200B)))
INT_RE = re.compile(r"[+-]?[0-9]+")
INT32_MIN, INT32_MAX = -(1 << 31), (1 << 31) - 1


def parse_lock_record(data):
    """The number a record holds: well-formed UTF-8, white space around it
    allowed, an optional sign and ASCII digits, within a signed 32-bit int.
    None for anything else. Callers take only a number above 0 as a process."""
    try:
        text = data.decode("utf-8")
    except UnicodeDecodeError:
        return None
    start, end = 0, len(text)
    while start < end and text[start] in SPACE:
        start += 1
    while end > start and text[end - 1] in SPACE:
        end -= 1
    number = text[start:end]
    if not INT_RE.fullmatch(number):
        return None
    value = int(number)
    return value if INT32_MIN <= value <= INT32_MAX else None


def read_regular_file(path, limit):
    """The bytes of a regular file of at most `limit` bytes; OSError for
    anything else. Never waits on the open (a FIFO has no writer)."""
    fd = os.open(path, os.O_RDONLY | os.O_CLOEXEC | os.O_NONBLOCK)
    with os.fdopen(fd, "rb") as f:
        if not stat.S_ISREG(os.fstat(fd).st_mode):
            raise OSError(errno.EINVAL, os.strerror(errno.EINVAL), path)
        data = f.read(limit + 1)
    if len(data) > limit:
        raise OSError(errno.EFBIG, os.strerror(errno.EFBIG), path)
    return data


def read_lock_record(profile_dir):
    """The lock record's bytes, read under the bundle claim: a launch in
    progress holds the claim until the record names its browser. OSError when
    there is no record to read."""
    claim = None
    try:
        claim = os.open(os.path.join(profile_dir, CLAIM_FILE),
                        os.O_RDONLY | os.O_NOFOLLOW | os.O_NONBLOCK | os.O_CLOEXEC)
    except OSError:
        pass
    try:
        if claim is not None:
            deadline = time.monotonic() + CLAIM_WAIT
            while True:
                try:
                    fcntl.flock(claim, fcntl.LOCK_EX | fcntl.LOCK_NB)
                    break
                except BlockingIOError:
                    if time.monotonic() >= deadline:
                        break
                    time.sleep(0.005)
        return read_regular_file(os.path.join(profile_dir, LOCK_FILE), MAX_RECORD_BYTES)
    finally:
        if claim is not None:
            os.close(claim)


def recorded_pid(profile_dir):
    """The process the profile's lock record names, or None: no record, or a
    number of 0 or below (which would address process groups)."""
    try:
        pid = parse_lock_record(read_lock_record(profile_dir))
    except OSError:
        return None
    return pid if pid is not None and pid > 0 else None
