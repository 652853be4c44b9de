"""The app's desktop entry and menu files: the entry format (values and Exec
lines quoted as freedesktop.org desktop entries require), the entry that puts
the app into the menu with an action for each of its accounts, and the
entries and icons that belong to an app."""

import os
import re
import shutil
import stat
import subprocess
import sys

from .errors import PROG, BadInput
from .files import write_atomically
from .icons import theme_sizes
from .names import (ACCOUNT_RE, DEFAULT_ACCOUNT, DESKTOP_SUFFIX, account_name, account_number,
                    desktop_file_id)
from .paths import (applications_dir, autostart_dir, desktop_entry_path, icon_theme_dir,
                    theme_icon_path)

MAIN_GROUP = "[Desktop Entry]"
# The bundle an entry starts: how the tool tells its own entries from others'.
BUNDLE_KEY = "X-Velmorant-Bundle"
# The profile whose accounts the entry's actions open. The Dock host rewrites
# the actions as accounts come and go, from the profile the entry names.
PROFILE_KEY = "X-Velmorant-Profile"
ACCOUNT_OPTION = "--velmorant-account="
NEW_ACCOUNT_ACTION = ("new-account", "New account window")
# The launcher takes the URLs to open as arguments; the menu entry passes them.
URLS_FIELD = "%U"
SCHEME_HANDLER_TYPE = "x-scheme-handler/"

DESKTOP_RESERVED = set(" \t\n\"'\\><~|&;$*?#()`")


# --- the format ----------------------------------------------------------------

def desktop_escape_value(text):
    """A string value: readers drop the spaces around it unless written \\s."""
    if any((ord(c) < 0x20 and c not in "\t\n\r") or ord(c) == 0x7f for c in text):
        raise BadInput(f"{text!r} cannot be written into a desktop entry (control character)")
    try:
        text.encode("utf-8")
    except UnicodeEncodeError:
        raise BadInput(f"{text!r} cannot be written into a desktop entry (not UTF-8)")
    text = (text.replace("\\", "\\\\").replace("\n", "\\n")
            .replace("\t", "\\t").replace("\r", "\\r"))
    return re.sub(r"^ +| +$", lambda m: "\\s" * len(m.group()), text)


def desktop_unescape_value(text):
    return re.sub(r"\\(.)", lambda m: {"s": " ", "n": "\n", "t": "\t", "r": "\r"}.get(
        m.group(1), m.group(1)), text)


def desktop_exec_arg(arg):
    """One Exec argument, quoted as desktop entries require."""
    if "\n" in arg or "\r" in arg:
        raise BadInput(f"path {arg!r} cannot be written into a desktop entry")
    arg = arg.replace("%", "%%")
    if any(c in DESKTOP_RESERVED for c in arg):
        arg = '"' + re.sub(r'(["`$\\])', r"\\\1", arg) + '"'
    return desktop_escape_value(arg)


def desktop_exec(argv):
    """An Exec value. GLib looks the program up before it turns "%%" back
    into "%", so a program whose path holds a "%" is started by the shell."""
    if "%" in argv[0]:
        argv = ["/bin/sh", "-c", 'exec "$0" "$@"'] + argv
    return " ".join(desktop_exec_arg(a) for a in argv)


# --- the app's entries -----------------------------------------------------------

def desktop_entry_text(bundle, executable, config, extra="", opens_urls=False):
    """The app's entry; BadInput for what an entry cannot hold."""
    urls = " " + URLS_FIELD if opens_urls else ""
    return (f"{MAIN_GROUP}\n"
            "Type=Application\n"
            "Version=1.0\n"
            f"Name={desktop_escape_value(config['APP_NAME'])}\n"
            f"Exec={desktop_exec([executable])}{urls}\n"
            f"Icon={config['BUNDLE_ID']}\n"
            f"StartupWMClass={config['BUNDLE_ID']}\n"
            "Terminal=false\n"
            "Categories=Network;WebBrowser;\n"
            f"{BUNDLE_KEY}={desktop_escape_value(bundle)}\n" + extra)


def entry_bundle(path):
    """The bundle a desktop entry names, or None."""
    try:
        with open(path, "rb") as f:
            text = f.read(1 << 20).decode("utf-8", "replace")
    except OSError:
        return None
    group = None
    prefix = BUNDLE_KEY + "="
    for line in text.splitlines():
        if line.startswith("["):
            group = line.strip()
        elif group == MAIN_GROUP and line.startswith(prefix):
            return desktop_unescape_value(line[len(prefix):])
    return None


def remove_desktop_entries(bundle):
    """The app's desktop entry, its aliases and its start at login: every
    entry naming the bundle."""
    removed = []
    for directory in (applications_dir(), autostart_dir()):
        try:
            names = sorted(os.listdir(directory))
        except OSError:
            continue
        for name in names:
            path = os.path.join(directory, name)
            if name.endswith(DESKTOP_SUFFIX) and entry_bundle(path) == bundle:
                os.unlink(path)
                removed.append(path)
    return removed


# --- the menu entry's account actions ----------------------------------------------

def profile_accounts(profile):
    """"Default", then every "Profile N" directory of the profile, by number."""
    try:
        names = os.listdir(profile)
    except OSError:
        names = []

    def is_dir(name):
        try:
            return stat.S_ISDIR(os.lstat(os.path.join(profile, name)).st_mode)
        except OSError:
            return False  # gone meanwhile
    numbers = sorted(account_number(n) for n in names if ACCOUNT_RE.fullmatch(n) and is_dir(n))
    return [DEFAULT_ACCOUNT] + [account_name(n) for n in numbers]


def account_actions(accounts):
    """(action id, name, account) of each account and of a new one, numbered
    after the highest ("Profile 2" next to "Default" alone)."""
    numbers = [account_number(a) for a in accounts if a != DEFAULT_ACCOUNT]
    actions = [("account-" + (str(account_number(a)) if a != DEFAULT_ACCOUNT else "default"),
                a, a) for a in accounts]
    return actions + [NEW_ACCOUNT_ACTION + (account_name(max(numbers + [1]) + 1),)]


def menu_entry_text(bundle, executable, config):
    actions = account_actions(profile_accounts(config["PROFILE_DIR"]))
    schemes = url_handler_schemes(config)
    types = (f"MimeType={''.join(SCHEME_HANDLER_TYPE + s + ';' for s in schemes)}\n"
             if schemes else "")
    text = desktop_entry_text(bundle, executable, config,
                              f"{PROFILE_KEY}={desktop_escape_value(config['PROFILE_DIR'])}\n"
                              f"{types}Actions={''.join(a[0] + ';' for a in actions)}\n",
                              opens_urls=True)
    for action, name, account in actions:
        text += (f"\n[Desktop Action {action}]\nName={name}\n"
                 f"Exec={desktop_exec([executable, ACCOUNT_OPTION + account])}\n")
    return text


def write_menu_entry(bundle, executable, config):
    entry = menu_entry_text(bundle, executable, config)
    target = desktop_entry_path(config["BUNDLE_ID"])
    os.makedirs(os.path.dirname(target), exist_ok=True)
    write_atomically(target, entry.encode("utf-8"), 0o644)
    return target


# --- the schemes the app opens --------------------------------------------------------

def url_handler_schemes(config):
    handlers = config.get("URL_HANDLERS")
    return list(handlers) if isinstance(handlers, dict) else []


def refresh_desktop_database():
    """The applications directory's cache of which entry opens which type,
    which some desktops read in place of the entries."""
    updater = shutil.which("update-desktop-database")
    if updater:
        subprocess.run([updater, "-q", applications_dir()], stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, check=False)


def register_url_handlers(config):
    """Makes the app, once its menu entry is written, the default of the
    schemes it handles: GIO writes the user's mimeapps.list, which xdg-open
    reads too. A scheme GIO would not take is a warning saying what to run."""
    schemes = url_handler_schemes(config)
    if not schemes:
        return
    refresh_desktop_database()
    entry = desktop_file_id(config["BUNDLE_ID"])
    for scheme in schemes:
        command = ["gio", "mime", SCHEME_HANDLER_TYPE + scheme, entry]
        try:
            r = subprocess.run(command, capture_output=True, text=True, errors="replace")
            why = (r.stderr.strip().splitlines() or [f"status {r.returncode}"])[0]
        except OSError as e:
            r, why = None, f"gio: {e.strerror}"
        if r is None or r.returncode != 0:
            print(f"{PROG}: warning: {config['APP_NAME']} was not made the default for "
                  f"{scheme}: links ({why}); to do it by hand: {' '.join(command)}",
                  file=sys.stderr)


# --- the menu files of an app -------------------------------------------------------

def menu_files(icon, bundle_id):
    """What puts an app into the menu: its desktop entry and its theme icons."""
    return [desktop_entry_path(bundle_id)] + [theme_icon_path(size, bundle_id)
                                              for size in theme_sizes(icon)]


def is_menu_file(path, bundle_id):
    """Where this tool puts menu files, so a damaged record names nothing else."""
    icons = icon_theme_dir() + "/"
    return path == desktop_entry_path(bundle_id) or (
        path.startswith(icons) and path.endswith("/apps/" + bundle_id + ".png"))


def is_desktop_entry(path):
    return path.endswith(DESKTOP_SUFFIX)


def refuse_foreign_menu_files(paths, bundles, ours):
    """A desktop entry or icon in the way must have been made for this app:
    listed in its record, or an entry naming one of its bundles."""
    for path in paths:
        if not os.path.lexists(path) or path in ours:
            continue
        if is_desktop_entry(path) and entry_bundle(path) in bundles:
            continue
        raise BadInput(f"{path!r} was not made for this app (use --force to replace it)")
