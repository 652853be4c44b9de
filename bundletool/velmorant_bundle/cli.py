"""The command line: make an app, or list, remove, update or autostart the
apps made for this user, or open a URL in the app that owns it (open URL).
Bad input ends with a message on standard error and exit status 2; a failure
of the system with status 1."""

import argparse
import os

from .apps import autostart_app, list_apps, remove_app
from .browser import DEFAULT_BROWSER
from .change import change_app
from .errors import PROG, BadInput, fail
from .icons import ICON_FORMATS
from .link_scope import LINKS_MODES
from .make import make_app
from .open_url import open_url
from .paths import default_runtime_dir
from .site import DEFAULT_TIMEOUT, MAX_TIMEOUT
from .update import update_apps


# What --change cannot change: the app made again keeps its own.
CHANGE_KEEPS = (("url", "the address"), ("config", "--config"), ("out_dir", "--out-dir"),
                ("app_name", "--app-name"), ("bundle_id", "--bundle-id"),
                ("profile_dir", "--profile-dir"), ("chrome_binary_name", "--chrome-binary-name"),
                ("browser", "--browser"), ("force", "--force"),
                ("remote_control", "--remote-control"), ("offline_ok", "--offline-ok"),
                ("desktop_entry", "--no-desktop-entry"), ("remove_profile", "--remove-profile"))


def parse_args(argv):
    p = argparse.ArgumentParser(
        prog=PROG,
        description="Make a website into a desktop app (Name.app), list or remove the apps "
                    "made for this user. \"velmorant open URL\" opens URL in the app that "
                    "owns it: the app whose site holds an http(s) URL, or the app that "
                    "handles its scheme (--handles).",
        epilog="Without --bin-dir the installed runtime is used, or the checkout's build/bin "
               "when this tool is run from a checkout. "
               "Accounts: an app holds one or more browser accounts, each a profile directory "
               "of its own (\"Default\", \"Profile 2\", ...) with its own cookies and logins. "
               "Right-click the app in the dock or menu for a window of an account, or \"New "
               "account window\", which makes the next one; the session's Dock host (dockhost) "
               "keeps that list current as accounts are made and removed. The app's executable "
               "takes --velmorant-account=NAME for the same.")
    p.add_argument("--list", action="store_true",
                   help="print the apps made for this user: identifier, name, URL, bundle")
    p.add_argument("--remove", metavar="APP",
                   help="remove an app (identifier, name or bundle path): bundle, desktop "
                        "entries and icons; the profile only with --remove-profile")
    p.add_argument("--remove-profile", action="store_true",
                   help="with --remove: remove the app's browser profile too (only its default "
                        "one, or one that did not exist before the app was made)")
    p.add_argument("--update", nargs="?", const="", metavar="APP",
                   help="bring the launcher, Dock plug-in and badge extension that apps carry "
                        "up to date with the runtime (of --bin-dir): every app of this user, "
                        "or APP (identifier, name or bundle path); a running app is skipped")
    p.add_argument("--change", metavar="APP",
                   help="change an app made earlier (identifier, name or bundle path) in "
                        "place: its name (--name), icon (--icon) and the options given "
                        "(--badge, --no-badge, --notifications, --no-notifications, --links, "
                        "--internal, --handles, --autostart, --no-autostart); what is not "
                        "given stays, and so do its address, identifier, profile and "
                        "accounts. A running app is left alone: quit it first")
    p.add_argument("--config", help="launcher.json to start from")
    p.add_argument("--name", help="bundle and executable name (default: APP_NAME)")
    p.add_argument("site", nargs="?", metavar="URL",
                   help="the site's address, the same as --url")
    p.add_argument("--url", help="the site's address (HOME_URL): an absolute http://, https:// "
                                 "or file:// URL. Without --name or --icon the site is asked "
                                 "for them: its manifest's name and start address, else its "
                                 "title; its largest icon, else a generated one")
    p.add_argument("--icon", help="the app's icon: " + ", ".join(ICON_FORMATS))
    p.add_argument("--timeout", type=float, default=DEFAULT_TIMEOUT, metavar="SECONDS",
                   help="the time limit for all that is fetched from the site "
                        "(default %(default)g)")
    p.add_argument("--offline-ok", action="store_true",
                   help="when the site cannot be reached, make the app all the same, with "
                        "the host's name and a generated icon")
    p.add_argument("--browser", default=DEFAULT_BROWSER,
                   help=f"browser executable (default {DEFAULT_BROWSER})")
    p.add_argument("--bin-dir", default=default_runtime_dir(),
                   help="directory of the runtime programs (default: %(default)s)")
    p.add_argument("--out-dir", help="where Name.app is made "
                   "(default ~/.local/share/velmorant/apps)")
    p.add_argument("--app-name", help="APP_NAME: display name and inner browser app name")
    p.add_argument("--bundle-id", help="BUNDLE_ID (default derived from the name)")
    p.add_argument("--profile-dir",
                   help="PROFILE_DIR (default ~/.local/share/velmorant/<bundle id>/profile): new, "
                        "empty or a browser profile, on a path no other account can change")
    p.add_argument("--chrome-binary-name",
                   help="CHROME_BINARY_NAME (default: the browser's file name)")
    p.add_argument("--force", action="store_true",
                   help="replace an existing bundle, the app of the same identifier, or a "
                        "desktop entry or icon of its name not made for this app")
    p.add_argument("--desktop-entry", action="store_true", default=True,
                   help="write ~/.local/share/applications/<bundle id>.desktop and the "
                        "icon theme's icons (the default)")
    p.add_argument("--no-desktop-entry", dest="desktop_entry", action="store_false",
                   help="make the bundle only: not in the menu")
    p.add_argument("--remote-control", action="store_true",
                   help="ENABLE_REMOTE_CONTROL: open the browser's DevTools port, which every "
                        "local account can use (off unless given or set in --config); needed "
                        "by the background mode that ends the browser after its last page")
    p.add_argument("--badge", action="store_const", const=True,
                   help="ENABLE_BADGE: show the unread count of the page title, \"(N) ...\", "
                        "as the app's badge (through an extension the bundle carries and a "
                        "native messaging host; no network port)")
    p.add_argument("--no-badge", dest="badge", action="store_const", const=False,
                   help="no unread count on the app (the default for a new app)")
    p.add_argument("--links", choices=LINKS_MODES,
                   help="where a link to another site opens: \"browser\", the default "
                        "browser (the default), or \"app\", the app itself. The app's own "
                        "site is its address's origin, the site's manifest scope and --internal")
    p.add_argument("--internal", action="append", metavar="PATTERN",
                   help="a site that belongs to the app, its links opening in the app "
                        "(repeatable): a host (accounts.example.org, *.example.org) or, with "
                        "://, a URL (https://docs.example.org/mail/*); '*' stands for any run "
                        "of characters")
    p.add_argument("--handles", action="append", metavar="SCHEME=TEMPLATE",
                   help="open SCHEME: links in the app, at the page TEMPLATE with %%s "
                        "replaced by the link (repeatable), and make the app their default "
                        "handler: --handles 'mailto=https://mail.example/compose?to=%%s'")
    p.add_argument("--autostart", nargs="?", const="", metavar="APP",
                   help="start the app at login (an XDG autostart entry); with APP, for an app "
                        "made earlier (identifier, name or bundle path)")
    p.add_argument("--no-autostart", nargs="?", const="", metavar="APP",
                   help="do not start the app at login (takes its autostart entry out); with APP, "
                        "for an app made earlier. Without either, a remade app keeps its choice")
    p.add_argument("--notifications", action="store_const", const=True,
                   help="the site's own origin (of --url) may show notifications without "
                        "asking (the default for a new app)")
    p.add_argument("--no-notifications", dest="notifications", action="store_const", const=False,
                   help="deny notifications to every site; with --change, to the app's site")
    # Set by --change: the app's own bundle, which the app made again replaces.
    p.set_defaults(replacing=None)
    args = p.parse_args(argv)
    if args.site is not None:
        if args.url is not None and args.url != args.site:
            p.error("give the site's address once (URL or --url)")
        args.url = args.site
    if not 0 < args.timeout <= MAX_TIMEOUT:
        p.error(f"--timeout must be a number of seconds above 0, at most {MAX_TIMEOUT}")
    if args.autostart is not None and args.no_autostart is not None:
        p.error("give --autostart or --no-autostart, not both")
    args.autostart_app = args.autostart or args.no_autostart or None
    actions = [a for a in (args.list, args.remove is not None, args.autostart_app,
                           args.update is not None, args.change is not None) if a]
    if actions:
        if len(actions) > 1:
            p.error("give one of --list, --remove, --update, --change and --autostart APP "
                    "(or --no-autostart APP)")
        if args.change is not None:
            fixed = [option for dest, option in CHANGE_KEEPS
                     if getattr(args, dest) != p.get_default(dest)]
            if fixed:
                p.error(f"{fixed[0]} does not go with --change: an app keeps its address, "
                        "identifier, profile and browser (make a new app for another)")
        return args
    if args.remove_profile:
        p.error("--remove-profile goes with --remove")
    if not args.config and args.url is None:
        p.error("give the site's address (velmorant https://mail.example/), or --config")
    return args


def main(argv):
    # Directories this tool makes may lie on the way to a profile, where
    # nothing may be writable by others.
    os.umask(os.umask(0o022) | 0o022)
    if argv[:1] == ["open"]:
        return open_url(argv[1:])
    args = parse_args(argv)
    if args.list:
        list_apps()
        return 0
    if args.remove is not None:
        try:
            remove_app(args.remove, args.remove_profile)
        except BadInput as e:
            return fail(e)
        except OSError as e:
            return fail(f"cannot remove {args.remove!r}: {e}", 1)
        return 0
    if args.update is not None:
        return update_apps(args.update, args.bin_dir)
    if args.change is not None:
        return change_app(args)
    if args.autostart_app:
        try:
            autostart_app(args.autostart_app, args.autostart is not None)
        except BadInput as e:
            return fail(e)
        except OSError as e:
            return fail(f"cannot change the autostart of {args.autostart_app!r}: {e}", 1)
        return 0
    return make_app(args)
