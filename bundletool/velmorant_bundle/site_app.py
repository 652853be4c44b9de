"""An app from a site's address alone: its name, start address, scope and
icon, read from the page, its manifest and its icons."""

import re
import sys

from .config import read_config
from .errors import PROG, BadInput
from .generated_icon import generated_icon
from .manifest import ManifestError, parse_manifest
from .page import decode_page, read_page
from .site import Fetcher, SiteError, TimedOut, Unreachable, host_of, is_web_url
from .web_icons import choose_icon, ranked

PAGE_LIMIT = 2 << 20
MANIFEST_LIMIT = 1 << 20
MAX_APP_NAME = 64
MAX_APP_NAME_BYTES = 200  # "Name.app" and the temporary name beside it stay a file name


class SiteApp:
    def __init__(self, name, home_url, scope, icon, icon_source):
        self.name, self.home_url, self.scope = name, home_url, scope
        self.icon, self.icon_source = icon, icon_source


def note(message):
    print(f"{PROG}: {message}", file=sys.stderr)


def app_name(text, host):
    """A site's name made fit for a bundle name: one line, no '/', not hidden."""
    text = re.sub(r"[\x00-\x1f\x7f\ud800-\udfff]", "", text or "").replace("/", "-")
    text = " ".join(text.split()).lstrip(". ")[:MAX_APP_NAME]
    while len(text.encode("utf-8")) > MAX_APP_NAME_BYTES:
        text = text[:-1]
    return text.strip() or host


def read_manifest(fetcher, url, page_url):
    """The page's manifest; None when there is none or it is of no use."""
    if not url:
        return None
    try:
        got = fetcher.fetch(url, MANIFEST_LIMIT, "manifest")
        return parse_manifest(got.data, got.url, page_url)
    except TimedOut:
        raise
    except (SiteError, ManifestError) as e:
        note(f"{e}; the page's own title and icons are used")
        return None


def read_site(url, timeout, offline_ok, want_icon=True):
    """What the site at `url` says it is as an app. Raises SiteError when the
    page cannot be had (with `offline_ok`, only when it answers wrongly)."""
    if not is_web_url(url):
        raise BadInput(f"only an http or https site can be asked for its name and icon, "
                       f"not {url!r}: give --name and --icon")
    host = host_of(url)
    fetcher = Fetcher(timeout)
    try:
        page = fetcher.fetch(url, PAGE_LIMIT, "page")
    except Unreachable as e:
        if not offline_ok:
            raise
        note(f"{e}; the app is made with the host's name and a generated icon (--offline-ok)")
        return SiteApp(host, url, None, generated_icon(host, host), "generated")
    if page.url != url:
        note(f"{url} redirects to {page.url}")
    head = read_page(decode_page(page.data, page.charset()), page.url)
    manifest, icon, source = None, None, None
    try:
        manifest = read_manifest(fetcher, head.manifest, page.url)
        if want_icon:
            icon, source = choose_icon(fetcher, ranked(manifest.icons if manifest else [],
                                                       head.icons, page.url), note)
    except TimedOut as e:
        if not offline_ok:
            raise
        note(f"{e}; what was read is used (--offline-ok)")
    name = app_name((manifest and manifest.name) or head.title, host)
    if want_icon and icon is None:
        icon, source = generated_icon(name, host), "generated"
    home = manifest.start_url if manifest else page.url
    note(f"{page.url}: the app {name!r}, its icon "
         f"{'generated' if source == 'generated' else 'from ' + source if source else 'given'}")
    return SiteApp(name, home, manifest.scope if manifest else None, icon, source)


def site_for(args):
    """What the site says of itself, when --name (or APP_NAME) or --icon
    leaves something to ask; None when nothing is left."""
    config = read_config(args)
    if (args.name is not None or config.get("APP_NAME")) and args.icon is not None:
        return None
    url = args.url if args.url is not None else config.get("HOME_URL")
    if not isinstance(url, str) or not url:
        raise BadInput("no URL: give the site's address or HOME_URL in the configuration")
    return read_site(url, args.timeout, args.offline_ok, want_icon=args.icon is None)
