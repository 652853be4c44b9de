"""How the tool refuses input: a BadInput carries the message, and `fail`
prints it and gives the exit status (2 for bad input)."""

import os
import sys

PROG = os.path.basename(sys.argv[0]) or "make-bundle"


class BadInput(Exception):
    pass


def fail(message, status=2):
    print(f"{PROG}: {message}", file=sys.stderr)
    return status
