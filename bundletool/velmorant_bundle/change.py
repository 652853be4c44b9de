"""Changing an app made earlier in place (--change): its name, icon and
options. The app is made again as `velmorant` makes it, from its own
launcher.json, icon, browser and runtime, over its own bundle; its address,
identifier, profile and accounts stay."""

import copy
import os

from .apps import bundle_config, find_app, running_browser
from .browser import DEFAULT_BROWSER
from .errors import BadInput, fail
from .make import make_app
from .names import APP_SUFFIX, CONFIG_FILE, ICNS_FILE, LAUNCHER, PNG_FILE, resources_dir
from .notifications import set_profile_notifications
from .update import runtime_of


def bundle_icon(bundle):
    """The icon the bundle holds: the PNG it was made from when it kept one."""
    resources = resources_dir(bundle)
    png = os.path.join(resources, PNG_FILE)
    return png if os.path.isfile(png) else os.path.join(resources, ICNS_FILE)


def change_app(args):
    """The exit status."""
    try:
        record = find_app(args.change)
        # Its browser writes its Preferences as it quits, over a change made meanwhile.
        pid = running_browser(record)
        if pid:
            raise BadInput(f"{record['name']} is running (process {pid}): quit it, then "
                           "change it")
        bundle = record["bundle"]
        if bundle_config(bundle, record["bundleId"]) is None:
            raise BadInput(f"the bundle of {record['name']} is missing at {bundle!r}: "
                           "make the app again")
    except BadInput as e:
        return fail(e)
    made = copy.copy(args)
    made.config = os.path.join(resources_dir(bundle), CONFIG_FILE)
    made.name = args.name if args.name is not None else \
        os.path.basename(bundle)[:-len(APP_SUFFIX)]
    if args.name is not None:
        made.app_name = args.name
    made.icon = args.icon if args.icon is not None else bundle_icon(bundle)
    made.out_dir = os.path.dirname(bundle)
    made.browser = record.get("browser") or DEFAULT_BROWSER
    # The launcher it carries goes with the runtime whose programs it links to.
    runtime = runtime_of(bundle)
    if runtime and os.access(os.path.join(runtime, LAUNCHER), os.X_OK):
        made.bin_dir = runtime
    made.desktop_entry = record.get("desktopEntry") is not False
    made.replacing = bundle
    status = make_app(made)
    if status != 0 or args.notifications is None:
        return status
    try:
        set_profile_notifications(record["profileDir"], record["url"], args.notifications)
    except (BadInput, OSError) as e:
        return fail(f"{record['name']} changed, but its profile's notification setting was "
                    f"not: {e}", 1)
    return 0
