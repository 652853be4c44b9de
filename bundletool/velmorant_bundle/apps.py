"""The apps made for this user: each has a record (app.json in its own
directory under ~/.local/share/velmorant) naming its bundle, profile and menu
files, through which it is listed, removed or put into the autostart."""

import json
import os
import shutil

from .autostart import check_autostart, set_autostart
from .desktop import (entry_bundle, is_desktop_entry, is_menu_file, refresh_desktop_database,
                      remove_desktop_entries)
from .errors import BadInput
from .files import write_atomically
from .icons import LARGE_THEME_SIZE, THEME_SIZES
from .lock_record import recorded_pid
from .names import APP_SUFFIX, BUNDLE_ID_RE, CONFIG_FILE, bundle_executable, resources_dir
from .paths import (app_home, applications_dir, default_profile_dir, desktop_entry_path,
                    make_velmorant_home, theme_icon_path, velmorant_home)
from .profile_dir import check_safe_dir, is_removable_profile, remove_profile_dir

RECORD_FILE = "app.json"
MIME_CACHE = "mimeinfo.cache"  # update-desktop-database's


def record_path(bundle_id):
    return os.path.join(app_home(bundle_id), RECORD_FILE)


def write_record(target, config, desktop_entry, installed, profile_made, browser):
    """`installed`: the menu files made for the app, which --remove may delete;
    `profile_made`: the profile directory did not exist before the app, so
    --remove-profile may delete it; `browser`: the browser it was made for,
    which --change keeps."""
    record = {"bundleId": config["BUNDLE_ID"], "name": config["APP_NAME"],
              "url": config["HOME_URL"], "bundle": target,
              "profileDir": config["PROFILE_DIR"], "desktopEntry": desktop_entry,
              "installed": installed, "profileMade": profile_made, "browser": browser}
    if config.get("APP_SCOPE"):
        record["scope"] = config["APP_SCOPE"]
    path = record_path(config["BUNDLE_ID"])
    make_velmorant_home()
    os.makedirs(os.path.dirname(path), mode=0o700, exist_ok=True)
    write_atomically(path, (json.dumps(record, ensure_ascii=False, indent=2) + "\n").encode(),
                     0o600)


def read_record(path):
    try:
        with open(path, "rb") as f:
            record = json.loads(f.read(1 << 20).decode("utf-8"))
    except (OSError, UnicodeDecodeError, json.JSONDecodeError):
        return None
    keys = ("bundleId", "name", "url", "bundle", "profileDir")
    if not isinstance(record, dict) or not all(isinstance(record.get(k), str) for k in keys):
        return None
    if record_path(record["bundleId"]) != path:
        return None
    return record


def records():
    try:
        names = sorted(os.listdir(velmorant_home()))
    except OSError:
        return []
    found = []
    for name in names:
        if BUNDLE_ID_RE.match(name):
            record = read_record(record_path(name))
            if record:
                found.append(record)
    return found


def find_app(which):
    apps = records()
    path = os.path.abspath(which)
    matches = [r for r in apps if which in (r["bundleId"], r["name"]) or r["bundle"] == path]
    if not matches:
        raise BadInput(f"no app {which!r} (velmorant --list shows them)")
    if len(matches) > 1:
        raise BadInput(f"{which!r} names several apps; give the identifier: " +
                       ", ".join(r["bundleId"] for r in matches))
    return matches[0]


def bundle_config(path, bundle_id):
    """The launcher.json of the app's bundle at `path`; None when `path` is
    no bundle of the app."""
    if os.path.islink(path) or not os.path.isdir(path) or not path.endswith(APP_SUFFIX):
        return None
    try:
        with open(os.path.join(resources_dir(path), CONFIG_FILE), "rb") as f:
            config = json.loads(f.read(16 << 20).decode("utf-8"))
    except (OSError, UnicodeDecodeError, json.JSONDecodeError):
        return None
    return config if isinstance(config, dict) and config.get("BUNDLE_ID") == bundle_id else None


def is_app_bundle(path, bundle_id):
    return bundle_config(path, bundle_id) is not None


def installed_files(record):
    """The menu files the app's record lists as made for it. A record of an
    earlier version lists none: its entry counts when it still names the
    bundle, and the icons of its identifier with it."""
    listed = record.get("installed")
    if isinstance(listed, list):
        return [p for p in listed if isinstance(p, str)]
    entry = desktop_entry_path(record["bundleId"])
    if record.get("desktopEntry") is not True or entry_bundle(entry) != record["bundle"]:
        return []
    return [entry] + [theme_icon_path(size, record["bundleId"])
                      for size in THEME_SIZES + (LARGE_THEME_SIZE,)]


def remove_menu_files(record):
    """The app's desktop entries (aliases included: every entry naming the
    bundle) and the icons its record lists; an entry listed that names
    another bundle now is someone else's."""
    removed = remove_desktop_entries(record["bundle"])
    for path in installed_files(record):
        if path in removed or not is_menu_file(path, record["bundleId"]) or \
                not os.path.lexists(path):
            continue
        if is_desktop_entry(path):
            continue  # still naming the bundle, it went above
        os.unlink(path)
        removed.append(path)
    return removed


def running_browser(record):
    """The pid of the app's running browser (or launcher), or None."""
    pid = recorded_pid(record["profileDir"])
    if pid is None:
        return None
    try:
        with open(f"/proc/{pid}/cmdline", "rb") as f:
            cmdline = f.read().decode("utf-8", "replace")
    except OSError:
        return None
    if record["profileDir"] in cmdline or record["bundle"] in cmdline:
        return pid
    return None


def profile_made_for(record):
    """The app's default profile, or one that did not exist before the app."""
    return (record["profileDir"] == default_profile_dir(record["bundleId"]) or
            record.get("profileMade") is True)


def remove_app(which, remove_profile):
    record = find_app(which)
    pid = running_browser(record)
    if pid:
        raise BadInput(f"{record['name']} is running (process {pid}); quit it first")
    bundle, profile = record["bundle"], record["profileDir"]
    if os.path.lexists(bundle) and not is_app_bundle(bundle, record["bundleId"]):
        raise BadInput(f"{bundle!r} is not the bundle of {record['bundleId']}; left alone")
    remove_profile = remove_profile and os.path.lexists(profile)
    if remove_profile:
        if not profile_made_for(record):
            raise BadInput(f"{profile!r} was there before the app was made: not removed "
                           "(leave out --remove-profile, and remove what you want of it yourself)")
        if not is_removable_profile(profile):
            raise BadInput(f"{profile!r} does not look like a browser profile; left alone")
        check_safe_dir(profile)
    removed = remove_menu_files(record)
    if os.path.exists(os.path.join(applications_dir(), MIME_CACHE)) and \
            any(p.startswith(applications_dir() + os.sep) for p in removed):
        refresh_desktop_database()  # it would name the entry gone
    if os.path.lexists(bundle):
        shutil.rmtree(bundle)
        removed.append(bundle)
    if remove_profile and remove_profile_dir(profile):
        removed.append(profile)
    os.unlink(record_path(record["bundleId"]))
    try:
        os.rmdir(app_home(record["bundleId"]))
    except OSError:
        pass  # the profile, or something of the user's, is still there
    for path in removed:
        print(f"removed {path}")


def list_apps():
    for r in records():
        missing = "" if os.path.isdir(r["bundle"]) else " (missing)"
        print(f"{r['bundleId']}\t{r['name']}\t{r['url']}\t{r['bundle']}{missing}")


def autostart_app(which, on):
    """--autostart APP, --no-autostart APP: for an app made earlier."""
    record = find_app(which)
    bundle = record["bundle"]
    if not is_app_bundle(bundle, record["bundleId"]):
        raise BadInput(f"the bundle of {record['bundleId']} is missing at {bundle!r} "
                       "(make the app again)")
    config = {"APP_NAME": record["name"], "BUNDLE_ID": record["bundleId"]}
    executable = bundle_executable(bundle)
    if on:
        check_autostart(config, executable, bundle, {bundle}, False)
    path = set_autostart(bundle, executable, config, on)
    if path:
        print(f"{'wrote' if on else 'removed'} {path}")
