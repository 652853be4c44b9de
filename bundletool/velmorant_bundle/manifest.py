"""A site's web app manifest: its names, start address, scope and icons.
Whatever has the wrong type or points elsewhere is left out, as browsers
leave it out."""

import json
import urllib.parse

from .page import IconLink
from .site import is_web_url

MAX_ICONS = 100
MAX_NAME = 100


class ManifestError(Exception):
    pass


class Manifest:
    def __init__(self, name, start_url, scope, icons):
        self.name, self.start_url, self.scope, self.icons = name, start_url, scope, icons


def origin(url):
    parts = urllib.parse.urlsplit(url)
    port = parts.port or {"http": 80, "https": 443}.get(parts.scheme.lower())
    return parts.scheme.lower(), (parts.hostname or "").lower(), port


def default_scope(start_url):
    """The start address's directory, as browsers take it."""
    parts = urllib.parse.urlsplit(start_url)
    return urllib.parse.urlunsplit(
        (parts.scheme, parts.netloc, parts.path[:parts.path.rfind("/") + 1] or "/", "", ""))


def within(url, scope):
    u, s = urllib.parse.urlsplit(url), urllib.parse.urlsplit(scope)
    return origin(url) == origin(scope) and u.path.startswith(s.path)


def text(value, limit=MAX_NAME):
    """A name from the manifest, spaces collapsed; None unless a non-empty string."""
    if not isinstance(value, str):
        return None
    value = " ".join(value.split())[:limit]
    return value or None


def resolve(base, value):
    if not isinstance(value, str) or not value.strip():
        return None
    try:
        url = urllib.parse.urljoin(base, value.strip())
    except ValueError:
        return None
    return url if is_web_url(url) else None


def read_icons(entries, base):
    icons = []
    if not isinstance(entries, list):
        return icons
    for entry in entries[:MAX_ICONS]:
        if not isinstance(entry, dict):
            continue
        url = resolve(base, entry.get("src"))
        if url is None:
            continue
        fields = [entry.get(k, "") for k in ("sizes", "type", "purpose")]
        if not all(isinstance(f, str) for f in fields):
            continue
        purposes = fields[2].lower().split() or ["any"]
        purpose = "any" if "any" in purposes else "maskable" if "maskable" in purposes else None
        if purpose:  # monochrome alone is a mask, not a picture
            icons.append(IconLink(url, fields[0], fields[1], purpose, "manifest"))
    return icons


def parse_manifest(data, manifest_url, page_url):
    """The manifest at `manifest_url`, linked from the page at `page_url`."""
    try:
        doc = json.loads(data.decode("utf-8-sig"))
    except (UnicodeDecodeError, ValueError, RecursionError) as e:
        raise ManifestError(f"the manifest {manifest_url} is not JSON ({e.__class__.__name__})")
    if not isinstance(doc, dict):
        raise ManifestError(f"the manifest {manifest_url} is not a JSON object")
    name = text(doc.get("short_name")) or text(doc.get("name"))
    # The start address counts only on the page's own origin.
    start = resolve(manifest_url, doc.get("start_url"))
    if start is None or origin(start) != origin(page_url):
        start = page_url
    scope = resolve(manifest_url, doc.get("scope"))
    if scope is None or not within(start, scope):
        scope = default_scope(start)
    return Manifest(name, start, scope, read_icons(doc.get("icons"), manifest_url))
