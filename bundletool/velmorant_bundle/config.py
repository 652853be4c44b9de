"""The app's configuration (launcher.json): read from --config, completed
from the command line, and checked before anything is made."""

import json
import os
import re

from .browser import find_browser
from .errors import BadInput
from .link_scope import LINKS_IN_BROWSER, LINKS_MODES, parse
from .names import check_bundle_id, check_component, default_bundle_id
from .notifications import set_notifications
from .paths import default_profile_dir

# launcher.json keys are written in the order the launcher reads them.
KEY_ORDER = ["APP_NAME", "CHROME_BINARY_NAME", "PROFILE_DIR", "HOME_URL", "BUNDLE_ID"]

# Start pages reach the browser as arguments of their own: only absolute URLs
# of these schemes, so that none can be read as a switch.
URL_SCHEMES = ("http", "https", "file")
URL_RE = re.compile(r"(?:%s)://[^\s\x00-\x1f\x7f]+" % "|".join(URL_SCHEMES), re.IGNORECASE)

# INTERNAL_PATTERNS: what the extension and the launcher can both read
# literally, with no quoting to get wrong.
PATTERN_RE = re.compile(r"[\x21-\x7e]{1,2048}")
SCHEME_RE = re.compile(r"[a-z][a-z0-9+.-]*")
# Schemes the browser itself opens, or that run or show code: never an app's.
BROWSER_SCHEMES = ("http", "https", "file", "javascript", "data", "about", "blob", "chrome",
                   "chrome-extension", "view-source", "ftp", "ws", "wss")
TEMPLATE_RE = re.compile(r"https?://[^\s\x00-\x1f\x7f-\x9f]+", re.IGNORECASE)

REMOTE_CONTROL_NOTE = (
    "make-bundle: remote control is on: the browser opens a DevTools port on 127.0.0.1 that "
    "every local account can use, with no password, to read this app's pages and cookies, "
    "read your files through file:// pages and run code as you. Use it only on a machine "
    "where you are the only user.")


def check_url(what, value):
    if not isinstance(value, str) or not URL_RE.fullmatch(value):
        raise BadInput(f"{what} {value!r} must be an absolute URL "
                       f"({', '.join(s + '://' for s in URL_SCHEMES)}...)")
    return value


def check_start_pages(config):
    check_url("URL", config["HOME_URL"])
    urls = config.get("QUICK_SETUP_URLS", [])
    if not isinstance(urls, list):
        raise BadInput("QUICK_SETUP_URLS in the configuration is not a list")
    for url in urls:
        check_url("QUICK_SETUP_URLS entry", url)
    services = config.get("SPACE_SERVICES", [])
    if not isinstance(services, list):
        raise BadInput("SPACE_SERVICES in the configuration is not a list")
    for service in services:
        if isinstance(service, dict) and "url" in service:
            check_url("SPACE_SERVICES url", service["url"])


def check_internal_pattern(what, pattern):
    if not isinstance(pattern, str) or not PATTERN_RE.fullmatch(pattern):
        raise BadInput(f"{what} {pattern!r} must be 1 to 2048 printable ASCII characters "
                       "without spaces (a host such as accounts.example.org or *.example.org, "
                       "or a URL with '*' such as https://docs.example.org/mail/*)")
    return pattern


def check_handler(what, scheme, template):
    """(scheme lower-cased, template) of one URL handler."""
    if not isinstance(scheme, str) or not scheme.isascii() or \
            not SCHEME_RE.fullmatch(scheme.lower()):
        raise BadInput(f"{what}: the scheme {scheme!r} must be a letter, then letters, digits, "
                       "'+', '.' or '-' (such as mailto)")
    scheme = scheme.lower()
    if scheme in BROWSER_SCHEMES:
        raise BadInput(f"{what}: {scheme}: URLs are the browser's own; an app cannot take them")
    if not isinstance(template, str) or not TEMPLATE_RE.fullmatch(template) or \
            "%s" not in template or parse(template.replace("%s", "x")) is None:
        raise BadInput(f"{what}: the page {template!r} must be an http:// or https:// URL "
                       "holding %s (where the opened URL goes), without spaces or control "
                       "characters, such as https://mail.example/compose?to=%s")
    return scheme, template


def checked_handlers(entries):
    """URL_HANDLERS from (what to call it in an error, scheme, template)."""
    handlers = {}
    for what, scheme, template in entries:
        scheme, template = check_handler(what, scheme, template)
        if scheme in handlers:
            raise BadInput(f"{what}: {scheme} is named twice")
        handlers[scheme] = template
    return handlers


def handler_option(value):
    """(what, scheme, template) of one --handles SCHEME=TEMPLATE."""
    scheme, equals, template = value.partition("=")
    if not equals:
        raise BadInput(f"--handles {value!r} must be SCHEME=TEMPLATE, such as "
                       "'mailto=https://mail.example/compose?to=%s'")
    return f"--handles {value!r}", scheme, template


def set_links(config, args):
    """LINKS, INTERNAL_PATTERNS and URL_HANDLERS: the command line's, else the
    configuration's, checked either way. A new app opens links to other sites
    in the default browser."""
    links = args.links if args.links is not None else config.get("LINKS", LINKS_IN_BROWSER)
    if links not in LINKS_MODES:
        raise BadInput(f"LINKS in the configuration must be one of {', '.join(LINKS_MODES)}, "
                       f"not {links!r}")
    config["LINKS"] = links
    if args.internal is not None:
        patterns = [check_internal_pattern("--internal", p) for p in args.internal]
    else:
        patterns = config.get("INTERNAL_PATTERNS", [])
        if not isinstance(patterns, list):
            raise BadInput("INTERNAL_PATTERNS in the configuration is not a list")
        patterns = [check_internal_pattern("INTERNAL_PATTERNS entry", p) for p in patterns]
    config["INTERNAL_PATTERNS"] = patterns
    if args.handles is not None:
        entries = [handler_option(value) for value in args.handles]
    else:
        handlers = config.get("URL_HANDLERS", {})
        if not isinstance(handlers, dict):
            raise BadInput("URL_HANDLERS in the configuration is not an object")
        entries = [(f"URL_HANDLERS entry {s!r}", s, t) for s, t in handlers.items()]
    config["URL_HANDLERS"] = checked_handlers(entries)


def read_config(args):
    config = {}
    if args.config:
        try:
            with open(args.config, "rb") as f:
                config = json.loads(f.read().decode("utf-8"))
        except OSError as e:
            raise BadInput(f"cannot read {args.config!r}: {e.strerror}")
        except (UnicodeDecodeError, json.JSONDecodeError) as e:
            raise BadInput(f"{args.config!r} is not JSON: {e}")
        if not isinstance(config, dict):
            raise BadInput(f"{args.config!r} does not hold a JSON object")
    return config


def string_key(config, key):
    value = config.get(key, "")
    if not isinstance(value, str):
        raise BadInput(f"{key} in the configuration is not a string")
    return value


def resolve(args, site=None):
    """(bundle name, configuration, browser path) from the command line and
    what the site says of itself (`site`, when it was asked)."""
    config = read_config(args)
    name = args.name if args.name is not None else string_key(config, "APP_NAME")
    if not name and site:
        name = site.name
    if args.name is None and not config and not site:
        raise BadInput("give --name (or --config with APP_NAME)")
    check_component("name", name)

    home_url = site.home_url if site else args.url
    for key, value in (("APP_NAME", args.app_name), ("HOME_URL", home_url),
                       ("APP_SCOPE", site and site.scope),
                       ("BUNDLE_ID", args.bundle_id), ("PROFILE_DIR", args.profile_dir),
                       ("CHROME_BINARY_NAME", args.chrome_binary_name)):
        if value is not None:
            config[key] = value
    config["APP_NAME"] = string_key(config, "APP_NAME") or name
    check_component("app name", config["APP_NAME"])
    if not string_key(config, "HOME_URL"):
        raise BadInput("no URL: give --url or HOME_URL in the configuration")
    check_start_pages(config)
    if args.badge is not None:
        config["ENABLE_BADGE"] = args.badge
    set_links(config, args)
    # Any local account can drive the browser through the DevTools port: it is
    # opened only when asked for.
    if args.remote_control:
        config["ENABLE_REMOTE_CONTROL"] = True
    elif "ENABLE_REMOTE_CONTROL" not in config:
        config["ENABLE_REMOTE_CONTROL"] = False
    config["BUNDLE_ID"] = string_key(config, "BUNDLE_ID") or default_bundle_id(name, config["HOME_URL"])
    check_bundle_id(config["BUNDLE_ID"])

    browser = find_browser(args.browser)
    config["CHROME_BINARY_NAME"] = (string_key(config, "CHROME_BINARY_NAME") or
                                    os.path.basename(browser))
    check_component("browser executable name", config["CHROME_BINARY_NAME"])

    profile = string_key(config, "PROFILE_DIR")
    if not profile:
        profile = default_profile_dir(config["BUNDLE_ID"])
    profile = os.path.expanduser(profile)
    if not os.path.isabs(profile):
        raise BadInput(f"profile directory {profile!r} is not an absolute path")
    config["PROFILE_DIR"] = profile
    # A zero-length Preferences or Local State makes Chromium report a profile error.
    for key in ("PREFS_JSON", "LOCAL_STATE_JSON"):
        if not string_key(config, key):
            config[key] = "{}"
    # A new app lets its site notify; a changed one keeps what it had unless told.
    if args.notifications is not None or args.replacing is None:
        set_notifications(config, args.notifications is not False,
                          replace=args.replacing is not None)
    return name, config, browser


def remote_control_enabled(config):
    return config["ENABLE_REMOTE_CONTROL"] in (True, 1)


def config_bytes(config):
    """launcher.json: the keys the launcher reads first, then the rest."""
    ordered = {k: config[k] for k in KEY_ORDER if k in config}
    ordered.update(config)
    return (json.dumps(ordered, ensure_ascii=False, indent=2) + "\n").encode("utf-8")
