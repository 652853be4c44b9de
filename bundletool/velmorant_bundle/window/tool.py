"""The bundle tool's functions as the window calls them: the tool reports on
standard output and error, and its refusals carry their message, so each call
here captures what it says and turns it into a result or a ToolError."""

import contextlib
import io
import os
import subprocess
import threading

from .. import apps, autostart, badge, desktop, names
from ..errors import BadInput
from .display import child_environment

# The tool reports through sys.stdout and sys.stderr, which are global: one
# call at a time, so that two workers' messages do not mix.
_capture_lock = threading.Lock()


class ToolError(Exception):
    pass


def _captured(fn, *args):
    out, err = io.StringIO(), io.StringIO()
    with _capture_lock, contextlib.redirect_stdout(out), contextlib.redirect_stderr(err):
        result = fn(*args)
    return result, out.getvalue(), err.getvalue()


def _last_message(text):
    lines = [line.split(": ", 1)[-1] for line in text.splitlines() if line.strip()]
    return lines[-1] if lines else ""


def list_apps():
    """The apps made for this user, as `velmorant --list` lists them."""
    return apps.records()


def records_dir():
    """The directory whose entries hold the apps' records."""
    from ..paths import velmorant_home
    return velmorant_home()


def app_dirs():
    """The per-app directories under the records' directory."""
    try:
        return [d for d in os.listdir(records_dir()) if names.BUNDLE_ID_RE.fullmatch(d)]
    except OSError:
        return []


def is_running(record):
    return apps.running_browser(record) is not None


def has_bundle(record):
    return os.path.isdir(record["bundle"])


def unread_count(record):
    return badge.stored_badge_count(record["bundleId"])


def badge_dir():
    return badge.badge_store_dir()


def fetch_site(url, timeout=None):
    """The name and icon the site offers, as `velmorant URL` reads them."""
    # Imported when first needed: the list shows sooner without them.
    from .. import site, site_app
    timeout = site.DEFAULT_TIMEOUT if timeout is None else timeout
    try:
        found, _, err = _captured(site_app.read_site, url, timeout, False)
    except BadInput as e:
        raise ToolError(str(e)) from e
    except site.SiteError as e:
        raise ToolError(str(e)) from e
    return found


def make_app(url, name=None, icon_path=None, badge=False, notifications=True,
             links_in_browser=True, autostart=False):
    """Makes the app as `velmorant URL ...` does; returns the bundle's path."""
    from .. import cli
    argv = [url]
    if name:
        argv += ["--name", name]
    if icon_path:
        argv += ["--icon", icon_path]
    if badge:
        argv.append("--badge")
    if not notifications:
        argv.append("--no-notifications")
    argv += ["--links", "browser" if links_in_browser else "app"]
    if autostart:
        argv.append("--autostart")
    try:
        args = cli.parse_args(argv)
    except SystemExit as e:
        raise ToolError("the address or name is not accepted") from e
    from ..make import make_app as make
    status, out, err = _captured(make, args)
    if status != 0:
        raise ToolError(_last_message(err) or "the app could not be made")
    lines = out.splitlines()
    return lines[-1] if lines else None


def remove_app(bundle_id, remove_profile):
    try:
        _captured(apps.remove_app, bundle_id, remove_profile)
    except BadInput as e:
        raise ToolError(str(e)) from e
    except OSError as e:
        raise ToolError(f"cannot remove it: {e.strerror or e}") from e


def starts_at_login(record):
    return autostart.autostart_is_ours(record["bundleId"], {record["bundle"]})


def set_start_at_login(record, on):
    """As `velmorant --autostart APP` (or --no-autostart APP)."""
    try:
        _captured(apps.autostart_app, record["bundleId"], on)
    except BadInput as e:
        raise ToolError(str(e)) from e
    except OSError as e:
        raise ToolError(f"cannot change it: {e.strerror or e}") from e


def accounts(record):
    """(label, account) of each browser account of the app, and a new one."""
    found = desktop.account_actions(desktop.profile_accounts(record["profileDir"]))
    return [(label, account) for _, label, account in found]


def open_app(record, account=None):
    """Starts the app's executable, detached from this window."""
    argv = [names.bundle_executable(record["bundle"])]
    if account:
        argv.append(desktop.ACCOUNT_OPTION + account)
    proc = subprocess.Popen(argv, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL, start_new_session=True,
                            env=child_environment())
    # The launcher hands over to a running instance and exits, or stays as
    # the app: either way reaped here, never left a zombie.
    threading.Thread(target=proc.wait, daemon=True).start()
