"""The app's configuration (launcher.json): read from --config, completed
from the command line, and checked before anything is made."""

import json
import os
import re

from .browser import find_browser
from .errors import BadInput
from .names import check_bundle_id, check_component, default_bundle_id
from .notifications import set_notifications
from .paths import default_profile_dir

# launcher.json keys are written in the order the launcher reads them.
KEY_ORDER = ["APP_NAME", "CHROME_BINARY_NAME", "PROFILE_DIR", "HOME_URL", "BUNDLE_ID"]

# Start pages reach the browser as arguments of their own: only absolute URLs
# of these schemes, so that none can be read as a switch.
URL_SCHEMES = ("http", "https", "file")
URL_RE = re.compile(r"(?:%s)://[^\s\x00-\x1f\x7f]+" % "|".join(URL_SCHEMES), re.IGNORECASE)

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
    if args.badge:
        config["ENABLE_BADGE"] = True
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
    set_notifications(config, args.notifications)
    return name, config, browser


def remote_control_enabled(config):
    return config["ENABLE_REMOTE_CONTROL"] in (True, 1)


def config_bytes(config):
    """launcher.json: the keys the launcher reads first, then the rest."""
    ordered = {k: config[k] for k in KEY_ORDER if k in config}
    ordered.update(config)
    return (json.dumps(ordered, ensure_ascii=False, indent=2) + "\n").encode("utf-8")
