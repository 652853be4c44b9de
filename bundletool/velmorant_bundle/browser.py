"""The browser an app runs: finding the executable, and the wrapper the
bundle carries in its place (the inner app's executable)."""

import os
import re
import shlex
import shutil

from .errors import BadInput
from .names import desktop_file_id

DEFAULT_BROWSER = "/usr/bin/chromium"

# Flags the browser needs on every start when it runs as root: the launcher's
# own start passes --no-sandbox, but the hand-off start does not, and without
# the others Chromium keeps reaching for a network that is not there.
ROOT_FLAGS = ["--no-sandbox", "--disable-gpu", "--disable-background-networking",
              "--disable-component-update", "--disable-sync"]


def find_browser(value):
    path = value if "/" in value else shutil.which(value)
    if not path or not os.path.exists(path):
        raise BadInput(f"browser {value!r} not found")
    path = os.path.abspath(path)
    if not os.path.isfile(path) or not os.access(path, os.X_OK):
        raise BadInput(f"browser {path!r} is not an executable file")
    return path


# Debian's /usr/bin/chromium is a script that names chromium.desktop in every
# notification (CHROME_DESKTOP), whatever its caller set. An app's wrapper
# does what the script does with its settings and starts the browser itself.
DEBIAN_SCRIPT = "/usr/bin/chromium"
DEBIAN_BROWSER = "/usr/lib/chromium/chromium"
DEBIAN_SETTINGS = "/etc/chromium.d"


def debian_script_text(browser):
    """The text of Debian's script when `browser` is it (and the browser it
    starts is there), else None."""
    if os.path.realpath(browser) != os.path.realpath(DEBIAN_SCRIPT) or \
            not os.access(DEBIAN_BROWSER, os.X_OK):
        return None
    try:
        with open(DEBIAN_SCRIPT, "rb") as f:
            text = f.read(1 << 20).decode("utf-8", "replace")
    except OSError:
        return None
    return text if DEBIAN_SETTINGS in text and DEBIAN_BROWSER.rsplit("/", 1)[1] in text else None


def debian_settings(script):
    """Shell lines doing what Debian's script does before it starts the browser:
    the settings of /etc/chromium.d (most add to CHROMIUM_FLAGS), the helper
    generated launchers name, the About dialog's text, and the extension
    allow-list it makes unless remote extensions are on."""
    extra = re.search(r'^export CHROME_VERSION_EXTRA="([^"$`\\\n]*)"$', script, re.MULTILINE)
    lines = ["CHROMIUM_FLAGS=\"\"",
             f"for file in {shlex.quote(DEBIAN_SETTINGS)}/*; do",
             "  case $file in",
             "    */README | *.dpkg*) ;;",
             "    *) [ -f \"$file\" ] && . \"$file\" ;;",
             "  esac",
             "done",
             "if [ -z \"$CHROME_WRAPPER\" ]; then",
             f"  export CHROME_WRAPPER={shlex.quote(DEBIAN_SCRIPT)}",
             "fi"]
    if extra:
        lines.append(f"export CHROME_VERSION_EXTRA={shlex.quote(extra.group(1))}")
    lines += ["case \" $CHROMIUM_FLAGS \" in",
              "  *\" --enable-remote-extensions \"*) ;;",
              "  *) CHROMIUM_FLAGS=\"$CHROMIUM_FLAGS --disable-background-networking\"",
              "     CHROMIUM_FLAGS=\"$CHROMIUM_FLAGS --disable-extensions-except=$(echo $CHROMIUM_FLAGS"
              " | tr ' ' \\\\n | grep \\\\-\\\\-load-extension | cut -d= -f2 | tr \\\\n ,)\" ;;",
              "esac"]
    return "".join(line + "\n" for line in lines)


def browser_wrapper(browser, bundle_id):
    # exec keeps the process id and the argument vector, which the launcher's
    # lock file and instance test rely on. `[ -O / ]` holds exactly for root.
    # Chromium needs --no-sandbox only as root; for anyone else the launcher's
    # --no-sandbox is dropped so that renderers keep their sandbox.
    # --class gives every window the X11 class that the desktop entry's
    # StartupWMClass names, so docks group the windows with the app. In a
    # Wayland session only X11 keeps that class (and dockface's icons): a native
    # window's app_id cannot be chosen, so the browser runs on XWayland.
    # CHROME_DESKTOP names the app's entry in its notifications.
    script = debian_script_text(browser)
    setup = debian_settings(script) if script is not None else ""
    program = shlex.quote(DEBIAN_BROWSER) + " $CHROMIUM_FLAGS" if script is not None \
        else shlex.quote(browser)
    q = program + " " + shlex.quote("--class=" + bundle_id) + " --ozone-platform=x11"
    return ("#!/bin/sh\n"
            "# Runs the installed browser in place of this program (same pid, same arguments;\n"
            "# --no-sandbox only for root, whose Chromium has no sandbox).\n"
            + setup +
            f"export CHROME_DESKTOP={shlex.quote(desktop_file_id(bundle_id))}\n"
            "if [ -O / ]; then\n"
            f"  exec {q} {' '.join(ROOT_FLAGS)} \"$@\"\n"
            "fi\n"
            "for arg do\n"
            "  shift\n"
            "  [ \"$arg\" = --no-sandbox ] || set -- \"$@\" \"$arg\"\n"
            "done\n"
            f"exec {q} \"$@\"\n")
