"""Bringing apps made earlier up to date (--update): the files the tool
copies into a bundle (the launcher, the Dock plug-in, the app's extension)
are replaced where they differ from what the runtime would copy now. The
links (dockface, badgehost) follow the runtime by themselves. The session's
Dock host runs this at its start and whenever an app quits."""

import os
import plistlib
import stat
import sys

from .apps import bundle_config, find_app, records, running_browser
from .assembly import INFO_PLIST, find_plugin, plist_bytes
from .badge import extension_files
from .errors import BadInput, fail
from .files import write_atomically
from .names import (BADGE_EXTENSION, DOCKFACE, LAUNCHER, PLUGIN_BUNDLE, PLUGIN_SUFFIX,
                    bundle_executable, contents_dir, resources_dir)


class NotUpdated(Exception):
    pass


def read_bytes(path):
    with open(path, "rb") as f:
        return f.read()


def plugin_files(bundle_id, plugin):
    """(path inside the plug-in bundle, bytes, mode) of each file a copy made
    now would hold; its Info.plist carries the app's identity."""
    files = []
    for root, _, names in os.walk(plugin):
        for name in sorted(names):
            path = os.path.join(root, name)
            st = os.lstat(path)
            if not stat.S_ISREG(st.st_mode):
                continue
            rel = os.path.relpath(path, plugin)
            data = read_bytes(path)
            if rel == os.path.join("Contents", INFO_PLIST):
                info = plistlib.loads(data)
                info["CFBundleIdentifier"] = bundle_id + PLUGIN_SUFFIX
                data = plist_bytes(info)
            files.append((rel, data, stat.S_IMODE(st.st_mode)))
    return files


def copied_files(record, config, bin_dir, plugin):
    """(path in the bundle, bytes, mode for a new file) of every file the tool
    copies into this app's bundle. The plug-in and the app's extension count
    when the bundle has them: the tool made them with the app. The extension's
    manifest and scope are made again from the bundle's launcher.json."""
    bundle = record["bundle"]
    files = [(bundle_executable(bundle), read_bytes(os.path.join(bin_dir, LAUNCHER)), 0o755)]
    plugin_dir = os.path.join(contents_dir(bundle), "PlugIns", PLUGIN_BUNDLE)
    if is_real_dir(plugin_dir):
        files += [(os.path.join(plugin_dir, rel), data, mode)
                  for rel, data, mode in plugin_files(record["bundleId"], plugin)]
    extension = os.path.join(resources_dir(bundle), BADGE_EXTENSION)
    if is_real_dir(extension):
        files += [(os.path.join(extension, name), data, 0o644)
                  for name, data in extension_files(config)]
    return files


def is_real_dir(path):
    try:
        return stat.S_ISDIR(os.lstat(path).st_mode)
    except OSError:
        return False


def check_inside(bundle, path):
    """Every directory from the bundle down to `path` is a directory of the
    bundle, no link leading elsewhere; `path` itself, if there, a regular file."""
    rel = os.path.relpath(os.path.dirname(path), bundle)
    at = bundle
    for part in [] if rel == "." else rel.split(os.sep):
        at = os.path.join(at, part)
        if not os.path.lexists(at):
            return None  # a directory the runtime's copy has new
        if not is_real_dir(at):
            raise NotUpdated(f"{at!r} is not a directory of the bundle; left alone")
    try:
        st = os.lstat(path)
    except FileNotFoundError:
        return None
    if not stat.S_ISREG(st.st_mode):
        raise NotUpdated(f"{path!r} is not a file the tool made; left alone")
    return st


def update_bundle(record, config, bin_dir, plugin):
    """The paths replaced or added, relative to the bundle."""
    bundle = record["bundle"]
    changes = []
    for path, data, new_mode in copied_files(record, config, bin_dir, plugin):
        st = check_inside(bundle, path)
        if st is not None and st.st_size == len(data) and read_bytes(path) == data:
            continue
        changes.append((path, data, new_mode if st is None else stat.S_IMODE(st.st_mode)))
    for path, data, mode in changes:
        os.makedirs(os.path.dirname(path), exist_ok=True)
        write_atomically(path, data, mode)
    return [os.path.relpath(path, bundle) for path, _, _ in changes]


def runtime_of(bundle):
    """The runtime the bundle was made with: where its dockface link leads."""
    resources = resources_dir(bundle)
    try:
        return os.path.dirname(os.path.join(resources, os.readlink(os.path.join(resources,
                                                                                DOCKFACE))))
    except OSError:
        return None


def update_app(record, bin_dir, plugin):
    """One line on the app; NotUpdated when it could not be brought up to date."""
    name = record["name"]
    pid = running_browser(record)
    if pid:
        return (f"{name}: skipped, it is running (process {pid}); it will be updated "
                "once it has quit, before its next start")
    config = bundle_config(record["bundle"], record["bundleId"])
    if config is None:
        raise NotUpdated(f"its bundle is missing at {record['bundle']!r} (make the app again)")
    # An app made with another runtime (a checkout's build, say) links to
    # that one's programs: the launcher it carries goes with them.
    made_with = runtime_of(record["bundle"])
    if made_with and os.path.realpath(made_with) != os.path.realpath(bin_dir):
        return f"{name}: left as it is, made with the runtime in {made_with}"
    try:
        changed = update_bundle(record, config, bin_dir, plugin)
    except (OSError, ValueError) as e:  # ValueError: the runtime's Info.plist or manifest
        raise NotUpdated(str(e)) from e
    if not changed:
        return f"{name}: already current"
    return f"{name}: updated {', '.join(changed)}"


def update_apps(which, bin_dir):
    """--update [APP]: every app of the user without APP. The exit status."""
    try:
        bin_dir = os.path.abspath(bin_dir)
        if not os.access(os.path.join(bin_dir, LAUNCHER), os.X_OK):
            raise BadInput(f"{LAUNCHER} not found in {bin_dir}")
        plugin = find_plugin(bin_dir)
        if plugin is None:
            raise BadInput(f"{PLUGIN_BUNDLE} not found next to {bin_dir}")
        apps = [find_app(which)] if which else records()
    except BadInput as e:
        return fail(e)
    status = 0
    for record in apps:
        try:
            print(update_app(record, bin_dir, plugin))
        except NotUpdated as e:
            status = fail(f"{record['name']}: not updated: {e}", 1)
        sys.stdout.flush()
    return status
