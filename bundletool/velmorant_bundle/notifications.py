"""Notifications: the site's own origin may show them without a prompt, as
web-app runtimes grant their apps; or the app denies them to every origin.
Given through the first-run Preferences, so a profile made earlier keeps its
own unless the app is changed (--change), which sets it in each account."""

import json
import os
import stat
import urllib.parse

from .desktop import profile_accounts
from .errors import BadInput
from .names import DEFAULT_ACCOUNT
from .profile_dir import walk_to_dir, write_in_dir

# Chromium's content setting values in a profile's Preferences.
SETTING_ALLOW, SETTING_BLOCK = 1, 2
DEFAULT_PORTS = {"http": 80, "https": 443}


def origin_setting_key(url):
    """The key of a content setting exception for the URL's origin,
    "https://host:443,*"; None for an origin it cannot name (file://)."""
    parts = urllib.parse.urlsplit(url)
    scheme = parts.scheme.lower()
    if scheme not in DEFAULT_PORTS or not parts.hostname:
        return None
    host = f"[{parts.hostname}]" if ":" in parts.hostname else parts.hostname
    try:
        port = parts.port or DEFAULT_PORTS[scheme]
    except ValueError:
        return None
    return f"{scheme}://{host}:{port},*"


def object_at(prefs, path):
    """The object at a dotted path of the first-run Preferences, made when missing."""
    node = prefs
    for depth, key in enumerate(path, 1):
        node = node.setdefault(key, {})
        if not isinstance(node, dict):
            raise BadInput(f"PREFS_JSON in the configuration holds {'.'.join(path[:depth])} "
                           "that is not an object")
    return node


def set_notifications(config, allow, replace=False):
    """The first-run Preferences' notification settings; `replace`: the
    site's own setting in the configuration gives way too."""
    key = origin_setting_key(config["HOME_URL"])
    if allow and key is None:
        return
    try:
        prefs = json.loads(config["PREFS_JSON"])
    except json.JSONDecodeError as e:
        raise BadInput(f"PREFS_JSON in the configuration is not JSON: {e}")
    if not isinstance(prefs, dict):
        raise BadInput("PREFS_JSON in the configuration does not hold a JSON object")
    if not allow:
        object_at(prefs, ("profile", "default_content_setting_values"))["notifications"] = \
            SETTING_BLOCK
    if key is not None:
        exceptions = object_at(prefs, ("profile", "content_settings", "exceptions",
                                       "notifications"))
        if allow and not replace:
            # A setting of the configuration's own for the site stays.
            exceptions.setdefault(key, {"setting": SETTING_ALLOW})
        elif allow:
            exceptions[key] = {"setting": SETTING_ALLOW}
        else:
            exceptions[key] = {"setting": SETTING_BLOCK}
    config["PREFS_JSON"] = json.dumps(prefs, ensure_ascii=False)


PREFERENCES = "Preferences"
MAX_PREFERENCES = 64 << 20


def site_may_notify(prefs, url):
    """Whether the site's origin may show notifications by these Preferences."""
    key = origin_setting_key(url)
    try:
        entry = prefs["profile"]["content_settings"]["exceptions"]["notifications"][key]
        return entry["setting"] == SETTING_ALLOW
    except (KeyError, TypeError):
        return False


def read_preferences(account_fd):
    """An account's Preferences as an object; None when it has none or it is
    not a JSON object (the browser then writes its own)."""
    try:
        # Not blocking: a FIFO there is no file to read.
        fd = os.open(PREFERENCES, os.O_RDONLY | os.O_NOFOLLOW | os.O_NONBLOCK | os.O_CLOEXEC,
                     dir_fd=account_fd)
    except FileNotFoundError:
        return None
    with os.fdopen(fd, "rb") as f:
        if not stat.S_ISREG(os.fstat(fd).st_mode):
            return None
        data = f.read(MAX_PREFERENCES + 1)
    try:
        prefs = json.loads(data.decode("utf-8")) if len(data) <= MAX_PREFERENCES else None
    except (UnicodeDecodeError, json.JSONDecodeError):
        return None
    return prefs if isinstance(prefs, dict) else None


def profile_may_notify(profile, url):
    """Whether the site may show notifications in the profile's first account;
    None when that account has no Preferences yet."""
    fd = walk_to_dir(os.path.join(profile, DEFAULT_ACCOUNT))
    if fd is None:
        return None
    try:
        prefs = read_preferences(fd)
    finally:
        os.close(fd)
    return None if prefs is None else site_may_notify(prefs, url)


def set_profile_notifications(profile, url, allow):
    """The site's permission in every account of a profile made earlier,
    whose first-run Preferences the browser has long replaced. Only while the
    app is not running: the browser writes its Preferences as it quits."""
    key = origin_setting_key(url)
    if key is None:
        return
    for account in profile_accounts(profile):
        fd = walk_to_dir(os.path.join(profile, account))
        if fd is None:
            continue
        try:
            prefs = read_preferences(fd)
            if prefs is None:
                continue
            exceptions = object_at(prefs, ("profile", "content_settings", "exceptions",
                                           "notifications"))
            exceptions[key] = {"setting": SETTING_ALLOW if allow else SETTING_BLOCK}
            st = os.stat(PREFERENCES, dir_fd=fd, follow_symlinks=False)
            write_in_dir(fd, PREFERENCES, json.dumps(prefs, ensure_ascii=False).encode("utf-8"),
                         stat.S_IMODE(st.st_mode))
        finally:
            os.close(fd)
