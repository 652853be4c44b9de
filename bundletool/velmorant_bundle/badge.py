"""The unread-count badge (ENABLE_BADGE): the extension the bundle carries,
which reads "(N) ..." from the page title, and the native messaging host it
reports to, made known to the app's browser by a manifest in its profile."""

import base64
import hashlib
import json
import os
import shutil
import urllib.parse

from .errors import BadInput
from .files import link_program, write_file
from .names import BADGE_EXTENSION, BADGE_HOST, BADGE_HOST_PROGRAM, resources_dir
from .paths import shipped_file
from .profile_dir import open_hosts_dir, write_in_dir

MANIFEST = "manifest.json"
SCRIPTS = ("title.js", "worker.js")


def badge_enabled(config):
    return config.get("ENABLE_BADGE") in (True, 1)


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
    port = f":{parts.port}" if parts.port else ""
    return f"{parts.scheme}://{host}{port}/*"


def badge_manifest(config):
    with open(os.path.join(badge_extension_source(), MANIFEST), "rb") as f:
        manifest = json.load(f)
    manifest["content_scripts"][0]["matches"] = [site_pattern(config["HOME_URL"])]
    return manifest


def add_badge(config, target):
    """Loads the bundle's extension through the launcher's extension keys. Its
    id comes from the manifest's key, so it does not depend on where the bundle
    or the profile lie."""
    extension = os.path.join(resources_dir(target), BADGE_EXTENSION)
    profile = config["PROFILE_DIR"]
    rel = os.path.relpath(os.path.realpath(extension), os.path.realpath(profile))
    paths = config.get("EXTENSION_REL_PATHS", [])
    if not isinstance(paths, list) or not all(isinstance(p, str) for p in paths):
        raise BadInput("EXTENSION_REL_PATHS in the configuration is not a list of strings")
    if "," in rel:
        raise BadInput(f"with the badge, the path from the profile directory to the bundle "
                       f"{rel!r} must not contain ',' (the browser's extension list splits there)")
    if rel not in paths:
        paths = paths + [rel]
    config["EXTENSION_REL_PATHS"] = paths
    config["HAS_EXTENSIONS"] = True


def check_extension_paths(config):
    """The launcher joins the entries with "," into one switch: an entry with
    a "," would load a directory nobody named."""
    paths = config.get("EXTENSION_REL_PATHS")
    for path in paths if isinstance(paths, list) else []:
        if isinstance(path, str) and ("," in path or "\0" in path):
            raise BadInput(f"EXTENSION_REL_PATHS entry {path!r} must not contain ',' or NUL "
                           "(the browser's extension list splits there)")


def assemble_badge(resources, config, bin_dir):
    """The extension and a link to the host program, into the bundle's Resources."""
    source = badge_extension_source()
    extension = os.path.join(resources, BADGE_EXTENSION)
    os.makedirs(extension)
    for script in SCRIPTS:
        shutil.copyfile(os.path.join(source, script), os.path.join(extension, script))
    write_file(os.path.join(extension, MANIFEST),
               (json.dumps(badge_manifest(config), indent=2) + "\n").encode("utf-8"))
    link_program(os.path.join(bin_dir, BADGE_HOST_PROGRAM),
                 os.path.join(resources, BADGE_HOST_PROGRAM))


def install_badge_host(target, config):
    """The host manifest goes where the app's browser looks for it: the
    NativeMessagingHosts directory of its user-data directory."""
    host = {
        "name": BADGE_HOST,
        "description": "Velmorant unread count",
        "path": os.path.join(resources_dir(target), BADGE_HOST_PROGRAM),
        "type": "stdio",
        "allowed_origins": [f"chrome-extension://{extension_id(badge_manifest(config))}/"],
    }
    data = (json.dumps(host, ensure_ascii=False, indent=2) + "\n").encode("utf-8")
    # The browser runs the program this manifest names: it is written only
    # through directories checked on the way, none of them a link.
    hosts = open_hosts_dir(config["PROFILE_DIR"])
    try:
        write_in_dir(hosts, BADGE_HOST + ".json", data, 0o600)
    finally:
        os.close(hosts)
