"""Starting an app at login: its entry in the user's XDG autostart directory."""

import os

from .desktop import desktop_entry_text, entry_bundle
from .errors import BadInput
from .files import write_atomically
from .paths import autostart_dir, autostart_entry_path


def autostart_entry_text(bundle, executable, config):
    return desktop_entry_text(bundle, executable, config, "X-GNOME-Autostart-enabled=true\n")


def autostart_is_ours(bundle_id, bundles):
    """Whether the app's autostart entry is there and names one of its bundles."""
    return entry_bundle(autostart_entry_path(bundle_id)) in bundles


def check_autostart(config, executable, target, bundles, force):
    """Before anything is made: the entry can be written and takes no one
    else's place."""
    autostart_entry_text(target, executable, config)
    path = autostart_entry_path(config["BUNDLE_ID"])
    if not force and os.path.lexists(path) and not autostart_is_ours(config["BUNDLE_ID"], bundles):
        raise BadInput(f"{path!r} was not made for this app (use --force to replace it)")


def set_autostart(bundle, executable, config, on):
    """Puts the app into the user's XDG autostart or takes its own entry out.
    Returns the entry's path when something changed."""
    path = autostart_entry_path(config["BUNDLE_ID"])
    if on:
        os.makedirs(autostart_dir(), exist_ok=True)
        write_atomically(path, autostart_entry_text(bundle, executable, config).encode("utf-8"),
                         0o644)
        return path
    if autostart_is_ours(config["BUNDLE_ID"], {bundle}):
        os.unlink(path)
        return path
    return None
