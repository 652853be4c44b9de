"""The session's Dock host, which shows every app's badge in the dock: the
program under ~/.local/lib/velmorant, an XDG autostart entry, and a systemd
user unit (enabled) where systemd runs."""

import os
import re
import sys

from .desktop import desktop_escape_value, desktop_exec
from .errors import BadInput
from .files import write_atomically
from .names import DOCK_HOST_PROGRAM, desktop_file_id
from .paths import autostart_dir, config_dir, dock_host_program, shipped_file

DOCK_HOST = "velmorant-dockhost"
UNIT = DOCK_HOST + ".service"
# The word in the session start's templates that becomes the program.
PLACEHOLDER = "@DOCKHOST@"


def systemd_exec_arg(arg):
    if "\n" in arg or "\r" in arg:
        raise BadInput(f"path {arg!r} cannot be written into a systemd unit")
    return '"' + re.sub(r'(["\\])', r"\\\1", arg).replace("%", "%%").replace("$", "$$") + '"'


def check_dock_host():
    """The entry and the unit can name the program; BadInput when not."""
    desktop_exec([dock_host_program()])
    systemd_exec_arg(dock_host_program())


def install_dock_host(bin_dir):
    # The session start's templates lie in a checkout; an installed runtime
    # brings its own session start (autostart entry and unit).
    templates = shipped_file(DOCK_HOST_PROGRAM)
    if not os.path.isdir(templates):
        return
    source = os.path.join(bin_dir, DOCK_HOST_PROGRAM)
    if not os.access(source, os.X_OK):
        print(f"make-bundle: no dockhost in {bin_dir}: badges will not reach the dock",
              file=sys.stderr)
        return
    program = dock_host_program()
    os.makedirs(os.path.dirname(program), exist_ok=True)
    with open(source, "rb") as f:
        write_atomically(program, f.read(), 0o755)

    def filled(name, value, try_exec=None):
        with open(os.path.join(templates, name), encoding="utf-8") as f:
            text = f.read()
        # TryExec names the file itself, never a command line.
        if try_exec is not None:
            text = text.replace("TryExec=" + PLACEHOLDER, "TryExec=" + try_exec)
        return text.replace(PLACEHOLDER, value).encode("utf-8")

    autostart = autostart_dir()
    os.makedirs(autostart, exist_ok=True)
    write_atomically(os.path.join(autostart, desktop_file_id(DOCK_HOST)),
                     filled(desktop_file_id(DOCK_HOST), desktop_exec([program]),
                            desktop_escape_value(program)), 0o644)
    if os.path.isdir("/run/systemd/system"):
        units = os.path.join(config_dir(), "systemd", "user")
        wants = os.path.join(units, "graphical-session.target.wants")
        os.makedirs(wants, exist_ok=True)
        unit = os.path.join(units, UNIT)
        write_atomically(unit, filled(UNIT, systemd_exec_arg(program)), 0o644)
        link = os.path.join(wants, UNIT)
        if not os.path.lexists(link):
            os.symlink(unit, link)
