"""The names the tool gives and checks: app names, bundle identifiers, the
bundle's layout, the runtime's programs, and the entries of a browser profile
(its accounts and the launcher's files)."""

import os
import re
import urllib.parse

from .errors import BadInput

# --- the bundle ----------------------------------------------------------------

APP_SUFFIX = ".app"
CONFIG_FILE = "launcher.json"
ICNS_FILE = "icon.icns"
PNG_FILE = "icon.png"
PLUGIN_BUNDLE = "VelmorantDockPlugin.docktileplugin"
PLUGIN_SUFFIX = ".docktileplugin"
# The app's extension and its native messaging host, which serve the unread
# count (ENABLE_BADGE) and the links that open in the default browser (LINKS).
# Named for the badge, their first use: apps and profiles made earlier name them.
BADGE_EXTENSION = "badge-extension"
BADGE_HOST = "com.velmorant.badge"


def contents_dir(bundle):
    return os.path.join(bundle, "Contents")


def resources_dir(bundle):
    return os.path.join(contents_dir(bundle), "Resources")


def executable_path(bundle, name):
    """The app's executable, the bundle's copy of the launcher."""
    return os.path.join(contents_dir(bundle), "MacOS", name)


def bundle_executable(bundle):
    """The executable of a bundle made earlier: named like the bundle."""
    return executable_path(bundle, os.path.basename(bundle)[:-len(APP_SUFFIX)])


# --- the runtime's programs ------------------------------------------------------

LAUNCHER = "launcher"
DOCKFACE = "dockface"
BADGE_HOST_PROGRAM = "badgehost"  # the app extension's host: badge and links
DOCK_HOST_PROGRAM = "dockhost"

# --- a browser profile (user-data directory) ------------------------------------

CLAIM_FILE = ".launcher.claim"
LOCK_FILE = ".launcher.lock"
LOCAL_STATE = "Local State"
FIRST_RUN = "First Run"
HOSTS_DIR = "NativeMessagingHosts"
# Accounts: "Default", then "Profile 2", "Profile 3", ...
DEFAULT_ACCOUNT = "Default"
ACCOUNT_PREFIX = "Profile "
ACCOUNT_RE = re.compile(re.escape(ACCOUNT_PREFIX) + r"[1-9][0-9]{0,17}")

# Entries that tell a browser's user-data directory from any other directory.
PROFILE_MARKERS = {LOCAL_STATE, DEFAULT_ACCOUNT, FIRST_RUN, LOCK_FILE, CLAIM_FILE, HOSTS_DIR}


def account_name(number):
    return ACCOUNT_PREFIX + str(number)


def account_number(name):
    """N of "Profile N"; None for "Default"."""
    return None if name == DEFAULT_ACCOUNT else int(name[len(ACCOUNT_PREFIX):])


# --- names and identifiers ------------------------------------------------------

def check_component(what, value):
    """A name that becomes one path component."""
    if not value:
        raise BadInput(f"{what} is empty")
    if "/" in value:
        raise BadInput(f"{what} {value!r} contains '/'")
    if value in (".", "..") or "\0" in value or "\n" in value:
        raise BadInput(f"{what} {value!r} cannot be a file name")
    return value


BUNDLE_ID_RE = re.compile(r"[A-Za-z0-9_-]+(\.[A-Za-z0-9_-]+)*")


def check_bundle_id(value):
    # Also a desktop file id and a path component, hence the narrow alphabet.
    # fullmatch: "$" would also match before a trailing line feed.
    if not BUNDLE_ID_RE.fullmatch(value or ""):
        raise BadInput(f"bundle identifier {value!r} must be dot-separated words of "
                       "letters, digits, '-' and '_'")
    return value


def default_bundle_id(name, url=""):
    """From the name's ASCII letters and digits. A name with none (メール)
    takes the site's host instead, so that such apps do not all get one
    identifier."""
    def word(text):
        return re.sub(r"[^a-z0-9]+", "-", text.lower()).strip("-")
    host = urllib.parse.urlsplit(url).hostname or ""
    return "com.velmorant.app." + (word(name) or word(host) or "app")


DESKTOP_SUFFIX = ".desktop"


def desktop_file_id(bundle_id):
    return bundle_id + DESKTOP_SUFFIX
