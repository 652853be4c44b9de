"""Notifications: the site's own origin may show them without a prompt, as
web-app runtimes grant their apps; or the app denies them to every origin.
Given through the first-run Preferences, so a profile made earlier keeps its own."""

import json
import urllib.parse

from .errors import BadInput

# Chromium's content setting values in a profile's Preferences.
SETTING_ALLOW, SETTING_BLOCK = 1, 2
DEFAULT_PORTS = {"http": 80, "https": 443}


def origin_setting_key(url):
    """The key of a content setting exception for the URL's origin,
    "https://host:443,*"; None for an origin it cannot name (file://)."""
    parts = urllib.parse.urlsplit(url)
    scheme = parts.scheme.lower()
    if scheme not in DEFAULT_PORTS or not parts.hostname:
        return None
    host = f"[{parts.hostname}]" if ":" in parts.hostname else parts.hostname
    try:
        port = parts.port or DEFAULT_PORTS[scheme]
    except ValueError:
        return None
    return f"{scheme}://{host}:{port},*"


def object_at(prefs, path):
    """The object at a dotted path of the first-run Preferences, made when missing."""
    node = prefs
    for depth, key in enumerate(path, 1):
        node = node.setdefault(key, {})
        if not isinstance(node, dict):
            raise BadInput(f"PREFS_JSON in the configuration holds {'.'.join(path[:depth])} "
                           "that is not an object")
    return node


def set_notifications(config, allow):
    key = origin_setting_key(config["HOME_URL"])
    if allow and key is None:
        return
    try:
        prefs = json.loads(config["PREFS_JSON"])
    except json.JSONDecodeError as e:
        raise BadInput(f"PREFS_JSON in the configuration is not JSON: {e}")
    if not isinstance(prefs, dict):
        raise BadInput("PREFS_JSON in the configuration does not hold a JSON object")
    if not allow:
        object_at(prefs, ("profile", "default_content_setting_values"))["notifications"] = \
            SETTING_BLOCK
    if key is not None:
        exceptions = object_at(prefs, ("profile", "content_settings", "exceptions",
                                       "notifications"))
        if allow:
            # A setting of the configuration's own for the site stays.
            exceptions.setdefault(key, {"setting": SETTING_ALLOW})
        else:
            exceptions[key] = {"setting": SETTING_BLOCK}
    config["PREFS_JSON"] = json.dumps(prefs, ensure_ascii=False)
