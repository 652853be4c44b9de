"""Where things lie: the files the runtime ships, and the places in the
user's home that the tool writes (XDG data and configuration directories)."""

import os

from .names import DOCK_HOST_PROGRAM, LAUNCHER, desktop_file_id


def tool_dir():
    """The directory of the tool itself (make-bundle), links resolved: the
    runtime directory when installed, else bundletool/ of a checkout."""
    return os.path.dirname(os.path.dirname(os.path.realpath(__file__)))


def shipped_file(name):
    """A file the runtime ships: beside this tool when installed (in the
    runtime directory), else at the top of the checkout it lies in."""
    here = tool_dir()
    beside = os.path.join(here, name)
    return beside if os.path.exists(beside) else os.path.join(os.path.dirname(here), name)


def default_runtime_dir():
    """The installed runtime when this tool is the installed one (it lies in
    the runtime directory), else build/bin of the checkout it lies in."""
    here = tool_dir()
    if os.access(os.path.join(here, LAUNCHER), os.X_OK):
        return here
    return os.path.join(os.path.dirname(here), "build", "bin")


def data_home():
    home = os.environ.get("XDG_DATA_HOME", "")
    if not os.path.isabs(home):
        home = os.path.join(os.path.expanduser("~"), ".local", "share")
    return home


def config_dir():
    config_home = os.environ.get("XDG_CONFIG_HOME", "")
    if not os.path.isabs(config_home):
        config_home = os.path.join(os.path.expanduser("~"), ".config")
    return config_home


def applications_dir():
    return os.path.join(data_home(), "applications")


def autostart_dir():
    return os.path.join(config_dir(), "autostart")


def desktop_entry_path(bundle_id):
    return os.path.join(applications_dir(), desktop_file_id(bundle_id))


def autostart_entry_path(bundle_id):
    return os.path.join(autostart_dir(), desktop_file_id(bundle_id))


def icon_theme_dir():
    return os.path.join(data_home(), "icons", "hicolor")


def theme_icon_path(size, bundle_id):
    return os.path.join(icon_theme_dir(), f"{size}x{size}", "apps", bundle_id + ".png")


def dock_host_program():
    """The session's Dock host, installed for this user under ~/.local/lib."""
    return os.path.normpath(os.path.join(os.path.dirname(applications_dir()), "..", "lib",
                                         "velmorant", DOCK_HOST_PROGRAM))


def velmorant_home():
    return os.path.join(data_home(), "velmorant")


def make_velmorant_home():
    # Private: default profiles lie below it, and no directory on the way to
    # a profile may be writable by others (makedirs would apply the umask).
    os.makedirs(velmorant_home(), mode=0o700, exist_ok=True)


def app_home(bundle_id):
    """Per-app directory: the app's record and, by default, its profile."""
    return os.path.join(velmorant_home(), bundle_id)


def default_profile_dir(bundle_id):
    return os.path.join(app_home(bundle_id), "profile")


def default_out_dir():
    return os.path.join(velmorant_home(), "apps")
