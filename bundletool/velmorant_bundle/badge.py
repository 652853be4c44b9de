"""The app's extension, which the bundle carries when the app shows the
unread count (ENABLE_BADGE) or opens links to other sites in the default
browser (LINKS "browser"): it reads "(N) ..." from the page title and sends
the links on, both to the native messaging host, made known to the app's
browser by a manifest in its profile."""

import base64
import hashlib
import json
import os
import plistlib
import urllib.parse

from .errors import BadInput
from .files import link_program, write_file
from .link_scope import DEFAULT_PORTS, LINKS_IN_BROWSER, app_scope, links_mode
from .names import BADGE_EXTENSION, BADGE_HOST, BADGE_HOST_PROGRAM, resources_dir
from .paths import shipped_file
from .profile_dir import open_hosts_dir, write_in_dir

MANIFEST = "manifest.json"
SCRIPTS = ("title.js", "worker.js", "links.js", "page_open.js", "scope_rule.js")
# The content script entry of the title; every other entry serves the links.
TITLE_SCRIPT = "title.js"
# Written for each app: its scope, read by the links' content scripts.
SCOPE_SCRIPT = "scope.js"


def badge_enabled(config):
    return config.get("ENABLE_BADGE") in (True, 1)


def extension_enabled(config):
    return badge_enabled(config) or links_mode(config) == LINKS_IN_BROWSER


def badge_extension_source():
    return shipped_file(BADGE_EXTENSION)


def extension_id(manifest):
    """The id Chromium gives an extension whose manifest has a "key": the first
    32 hex digits of the key's SHA-256, 0-f written as a-p."""
    digest = hashlib.sha256(base64.b64decode(manifest["key"])).hexdigest()[:32]
    return "".join(chr(ord("a") + int(c, 16)) for c in digest)


def site_pattern(url):
    """The match pattern of the site's origin (scheme, host and port)."""
    parts = urllib.parse.urlsplit(url)
    host = parts.hostname or ""
    if ":" in host:
        host = "[" + host + "]"
    scheme = parts.scheme.lower()
    port = f":{parts.port}" if parts.port and parts.port != DEFAULT_PORTS.get(scheme) else ""
    return f"{scheme}://{host}{port}/*"


def site_patterns(urls):
    """The match patterns of the origins of `urls`, each once."""
    patterns = []
    for url in urls:
        if site_pattern(url) not in patterns:
            patterns.append(site_pattern(url))
    return patterns


def extension_manifest(config):
    """The shipped manifest with the content scripts the app uses, each on
    the sites it needs: the title's on the app's address, the links' on the
    origins of its address and of its manifest scope."""
    with open(os.path.join(badge_extension_source(), MANIFEST), "rb") as f:
        manifest = json.load(f)
    scope = app_scope(config)
    links = scope["links"] == LINKS_IN_BROWSER
    entries = []
    for entry in manifest["content_scripts"]:
        if TITLE_SCRIPT in entry["js"]:
            if badge_enabled(config):
                entries.append(dict(entry, matches=[site_pattern(scope["home"])]))
        elif links:
            entries.append(dict(entry, matches=site_patterns(
                [scope["home"]] + ([scope["scope"]] if scope["scope"] else []))))
    manifest["content_scripts"] = entries
    return manifest


def scope_script(config):
    # ASCII alone: no character of a URL can end the statement or the script.
    return ("// This app's scope, written by the bundle tool.\n"
            f"var VELMORANT_SCOPE = {json.dumps(app_scope(config), ensure_ascii=True)};\n")


def extension_files(config):
    """(name, bytes) of every file of the app's extension: the shipped
    scripts, and the manifest and scope made for the app."""
    source = badge_extension_source()
    files = []
    for script in SCRIPTS:
        with open(os.path.join(source, script), "rb") as f:
            files.append((script, f.read()))
    manifest = json.dumps(extension_manifest(config), indent=2) + "\n"
    return files + [(MANIFEST, manifest.encode("utf-8")),
                    (SCOPE_SCRIPT, scope_script(config).encode("ascii"))]


def extension_rel_path(config, bundle):
    """The entry of EXTENSION_REL_PATHS that names the bundle's extension."""
    extension = os.path.join(resources_dir(bundle), BADGE_EXTENSION)
    return os.path.relpath(os.path.realpath(extension), os.path.realpath(config["PROFILE_DIR"]))


def set_extension(config, target, bundles):
    """Loads the bundle's extension, when the app has one, through the
    launcher's extension keys; takes out the entries of the app's other
    bundles (`bundles`: the one replaced or renamed), which the launcher would
    otherwise make again as directories. The extension's id comes from the
    manifest's key, so it does not depend on where the bundle or the profile lie."""
    paths = config.get("EXTENSION_REL_PATHS", [])
    if not isinstance(paths, list) or not all(isinstance(p, str) for p in paths):
        raise BadInput("EXTENSION_REL_PATHS in the configuration is not a list of strings")
    enabled = extension_enabled(config)
    ours = {extension_rel_path(config, b) for b in bundles}
    rel = extension_rel_path(config, target)
    if enabled and "," in rel:
        raise BadInput(f"with the app's extension, the path from the profile directory to the "
                       f"bundle {rel!r} must not contain ',' (the browser's extension list "
                       "splits there): choose another --out-dir or --profile-dir, or make the "
                       "app with --links app and without --badge")
    # The app's own entry stays where it is; the others of its bundles go.
    gone = ours - {rel} if enabled else ours | {rel}
    kept = [p for p in paths if p not in gone]
    if enabled:
        config["EXTENSION_REL_PATHS"] = kept + ([rel] if rel not in kept else [])
        config["HAS_EXTENSIONS"] = True
    elif kept != paths:
        config["EXTENSION_REL_PATHS"] = kept
        if not kept:
            config["HAS_EXTENSIONS"] = False


def check_extension_paths(config):
    """The launcher joins the entries with "," into one switch: an entry with
    a "," would load a directory nobody named."""
    paths = config.get("EXTENSION_REL_PATHS")
    for path in paths if isinstance(paths, list) else []:
        if isinstance(path, str) and ("," in path or "\0" in path):
            raise BadInput(f"EXTENSION_REL_PATHS entry {path!r} must not contain ',' or NUL "
                           "(the browser's extension list splits there)")


def assemble_badge(resources, config, bin_dir):
    """The app's extension and a link to the host program, into the bundle's Resources."""
    extension = os.path.join(resources, BADGE_EXTENSION)
    os.makedirs(extension)
    for name, data in extension_files(config):
        write_file(os.path.join(extension, name), data)
    link_program(os.path.join(bin_dir, BADGE_HOST_PROGRAM),
                 os.path.join(resources, BADGE_HOST_PROGRAM))


def install_badge_host(target, config):
    """The host manifest goes where the app's browser looks for it: the
    NativeMessagingHosts directory of its user-data directory."""
    host = {
        "name": BADGE_HOST,
        "description": "Velmorant app: unread count and links",
        "path": os.path.join(resources_dir(target), BADGE_HOST_PROGRAM),
        "type": "stdio",
        "allowed_origins": [f"chrome-extension://{extension_id(extension_manifest(config))}/"],
    }
    data = (json.dumps(host, ensure_ascii=False, indent=2) + "\n").encode("utf-8")
    # The browser runs the program this manifest names: it is written only
    # through directories checked on the way, none of them a link.
    hosts = open_hosts_dir(config["PROFILE_DIR"])
    try:
        write_in_dir(hosts, BADGE_HOST + ".json", data, 0o600)
    finally:
        os.close(hosts)


# Where countwire and the badge host keep an app's count: the preference
# store's file of the bundle identifier's domain, key "badgeCount".
BADGE_STORE = os.path.join("Library", "Preferences")
BADGE_KEY = "badgeCount"


def badge_store_dir():
    return os.path.join(os.path.expanduser("~"), BADGE_STORE)


def stored_badge_count(bundle_id):
    """The app's unread count as last published; 0 when there is none or it
    cannot be read."""
    try:
        with open(os.path.join(badge_store_dir(), bundle_id + ".plist"), "rb") as f:
            count = plistlib.load(f).get(BADGE_KEY, 0)
    except (OSError, plistlib.InvalidFileException, ValueError, AttributeError):
        return 0
    return count if isinstance(count, int) and not isinstance(count, bool) and count > 0 else 0
