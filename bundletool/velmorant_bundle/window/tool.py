"""The bundle tool's functions as the window calls them: the tool reports on
standard output and error, and its refusals carry their message, so each call
here captures what it says and turns it into a result or a ToolError."""

import contextlib
import io
import json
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


def _app_args(name, icon_path, **options):
    """The command line's options for a name, an icon and the options given
    (True, False, or None for not given)."""
    # "--option=value": a value that starts with "-" stays a value.
    argv = []
    if name:
        argv.append("--name=" + name)
    if icon_path:
        argv.append("--icon=" + icon_path)
    for key, on, off in (("badge", "--badge", "--no-badge"),
                         ("notifications", "--notifications", "--no-notifications"),
                         ("autostart", "--autostart", "--no-autostart")):
        if options.get(key) is not None:
            argv.append(on if options[key] else off)
    if options.get("links_in_browser") is not None:
        argv += ["--links", "browser" if options["links_in_browser"] else "app"]
    return argv


def _command_line(argv, failed):
    """Runs `velmorant ARGV` here, as the command line would; its standard
    output, or ToolError with the last thing it said (`failed` when nothing)."""
    from .. import cli

    def run():
        try:
            return cli.main(argv)
        except SystemExit as e:  # a refusal of the argument parser
            return e.code if isinstance(e.code, int) else 2
    status, out, err = _captured(run)
    if status != 0:
        raise ToolError(_last_message(err) or failed)
    return out


def make_app(url, name=None, icon_path=None, badge=False, notifications=True,
             links_in_browser=True, autostart=False):
    """Makes the app as `velmorant URL ...` does; returns the bundle's path."""
    options = dict(badge=badge, notifications=notifications, links_in_browser=links_in_browser,
                   autostart=autostart)
    out = _command_line(["--url=" + url] + _app_args(name, icon_path, **options),
                        "the app could not be made")
    lines = out.splitlines()
    return lines[-1] if lines else None


def app_options(record):
    """The app's options as the window shows them; None when its bundle is gone."""
    from .. import apps, badge, link_scope, notifications
    config = apps.bundle_config(record["bundle"], record["bundleId"])
    if config is None:
        return None
    try:
        notify = notifications.profile_may_notify(record["profileDir"], record["url"])
    except (BadInput, OSError):
        notify = None
    if notify is None:  # no account has run yet: what its first start will take
        try:
            notify = notifications.site_may_notify(json.loads(config.get("PREFS_JSON", "{}")),
                                                   record["url"])
        except (TypeError, json.JSONDecodeError):
            notify = False
    return dict(badge=badge.badge_enabled(config), notifications=notify,
                links_in_browser=link_scope.links_mode(config) == link_scope.LINKS_IN_BROWSER,
                autostart=starts_at_login(record))


def change_app(record, name=None, icon_path=None, **options):
    """Changes the app as `velmorant --change APP ...` does, with what is
    given (options: badge, notifications, links_in_browser, autostart)."""
    _command_line(["--change", record["bundleId"]] + _app_args(name, icon_path, **options),
                  "the app could not be changed")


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
