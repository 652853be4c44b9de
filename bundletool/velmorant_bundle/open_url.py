"""velmorant open URL: the URL opens in the app of this user that owns it,
through that app's launcher, which hands it to the running app or starts it.
An http(s) URL belongs to the app whose scope holds it; a URL of another
scheme, to the app that handles the scheme (URL_HANDLERS)."""

import re
import subprocess

from .apps import bundle_config, records
from .errors import fail
from .link_scope import app_scope, in_scope, parse, pattern_matches
from .names import bundle_executable

USAGE = ("usage: velmorant open URL (such as https://mail.example/inbox or "
         "mailto:someone@example.org)")
# A scheme first, so that no URL reaches the launcher as one of its switches.
URL_RE = re.compile(r"([A-Za-z][A-Za-z0-9+.-]*):[^\s\x00-\x1f\x7f]+")


def apps_with_config():
    """(record, launcher.json) of each app whose bundle is there."""
    found = []
    for record in records():
        config = bundle_config(record["bundle"], record["bundleId"])
        if config is not None:
            found.append((record, config))
    return found


def web_owner(url, apps):
    """The app whose scope holds `url`: the longest manifest scope that it
    starts with first, then an app of its origin, then one of its patterns."""
    parsed = parse(url)
    ranked = []
    for record, config in apps:
        scope = app_scope(config)
        if not in_scope(url, scope["home"], scope["scope"], scope["internal"]):
            continue
        home = parse(scope["home"])
        ranked.append(((-len(scope["scope"]) if scope["scope"] and
                        parsed.whole.startswith(scope["scope"]) else 0,
                        not (home and home.origin() == parsed.origin()),
                        not any(pattern_matches(p, parsed) for p in scope["internal"]),
                        record["name"]), record))
    return min(ranked, key=lambda r: r[0])[1] if ranked else None


def scheme_owner(scheme, apps):
    owners = [record for record, config in apps
              if isinstance(config.get("URL_HANDLERS"), dict) and scheme in config["URL_HANDLERS"]]
    return min(owners, key=lambda r: r["name"]) if owners else None


def open_url(argv):
    """The exit status: the launcher's, or 1 when no app owns the URL."""
    if len(argv) != 1 or not URL_RE.fullmatch(argv[0]):
        return fail(USAGE if len(argv) != 1 else f"{argv[0]!r} is not a URL; {USAGE}")
    url = argv[0]
    scheme = URL_RE.fullmatch(url).group(1).lower()
    apps = apps_with_config()
    if scheme in ("http", "https"):
        if parse(url) is None:
            return fail(f"{url!r} is not a URL; {USAGE}")
        owner = web_owner(url, apps)
        if owner is None:
            return fail(f"no app opens {url}; make one with: velmorant {url}", 1)
    else:
        owner = scheme_owner(scheme, apps)
        if owner is None:
            return fail(f"no app opens {scheme}: links; make one with --handles "
                        f"'{scheme}=TEMPLATE' (velmorant https://mail.example/ --handles "
                        f"'{scheme}=https://mail.example/compose?to=%s')", 1)
    try:
        status = subprocess.run([bundle_executable(owner["bundle"]), url]).returncode
    except OSError as e:
        return fail(f"cannot start {owner['name']}: {e}", 1)
    return status if status >= 0 else 128 - status
