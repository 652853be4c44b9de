"""Whether a URL belongs to an app: the rule the app's extension applies to
the links of its pages (badge-extension/scope_rule.js), here for the tool,
which opens a URL in the app that owns it. Both answer the cases of
tests/data/link_scope.json.

  - only http and https URLs belong to an app;
  - the origin of the app's address (HOME_URL), default ports resolved;
  - URLs that start with the site's manifest scope (APP_SCOPE);
  - the user's patterns (INTERNAL_PATTERNS): with "://", matched against the
    whole URL without its fragment; without, against the host; "*" stands
    for any run of characters, nothing else is special."""

import re

DEFAULT_PORTS = {"http": 80, "https": 443}
LINKS_IN_BROWSER = "browser"
LINKS_IN_APP = "app"
LINKS_MODES = (LINKS_IN_BROWSER, LINKS_IN_APP)

# What the browser's URL parser strips or drops before it reads a URL.
_OUTER = "".join(chr(c) for c in range(0x21))
_INNER = re.compile(r"[\t\n\r]")
_SCHEME = re.compile(r"([A-Za-z][A-Za-z0-9+.-]*):")
# Characters no host may hold (the URL standard's forbidden host code points).
_BAD_HOST = re.compile(r"[\x00-\x20#%/:<>?@\[\\\]^|\x7f]")


class Url:
    """An http(s) URL read as a browser reads it: `whole` is its serialised
    form without the fragment (scheme and host lower-cased, the default port
    left out, an empty path made "/")."""

    def __init__(self, scheme, host, port, whole):
        self.scheme, self.host, self.port, self.whole = scheme, host, port, whole

    def origin(self):
        return (self.scheme, self.host, self.port)


def parse(text):
    """The Url of an http or https address; None for anything else."""
    if not isinstance(text, str):
        return None
    text = _INNER.sub("", text.strip(_OUTER))
    # Before the query, a backslash of an http(s) URL is read as a slash.
    before, mark, query = text.partition("?")
    text = before.replace("\\", "/") + mark + query
    m = _SCHEME.match(text)
    if not m or m.group(1).lower() not in DEFAULT_PORTS:
        return None
    scheme = m.group(1).lower()
    rest = text[m.end():].split("#", 1)[0].lstrip("/")
    end = len(re.match(r"[^/?]*", rest).group())
    authority, tail = rest[:end], rest[end:]
    userinfo, _, hostport = authority.rpartition("@")
    host_m = re.fullmatch(r"(\[[0-9A-Fa-f:.]+\]|[^:]*)(?::([0-9]*))?", hostport)
    if not host_m:
        return None
    host, port_text = host_m.group(1).lower(), host_m.group(2)
    if not host.isascii():
        try:
            host = host.encode("idna").decode("ascii")
        except UnicodeError:
            return None
    if not host or (not host.startswith("[") and _BAD_HOST.search(host)):
        return None
    port = int(port_text) if port_text else DEFAULT_PORTS[scheme]
    if port > 65535:
        return None
    shown_port = "" if port == DEFAULT_PORTS[scheme] else f":{port}"
    if not tail.startswith("/"):
        tail = "/" + tail
    whole = f"{scheme}://{userinfo + '@' if userinfo else ''}{host}{shown_port}{tail}"
    return Url(scheme, host.strip("[]"), port, whole)


def glob(pattern, text):
    """`pattern` matches all of `text`, each "*" standing for any run of characters."""
    parts = pattern.split("*")
    if len(parts) == 1:
        return pattern == text
    first, last = parts[0], parts[-1]
    if not text.startswith(first) or len(text) < len(first) + len(last):
        return False
    at = len(first)
    for part in parts[1:-1]:
        found = text.find(part, at)
        if found < 0:
            return False
        at = found + len(part)
    return len(text) - len(last) >= at and text.endswith(last)


def pattern_matches(pattern, url):
    """`url`: a parsed Url."""
    if "://" in pattern:
        return glob(pattern, url.whole)
    return glob(pattern.lower(), url.host)


def in_scope(url, home, scope, internal):
    """Whether `url` belongs to the app of address `home`, manifest scope
    `scope` ("" for none) and patterns `internal`."""
    parsed = parse(url)
    if parsed is None:
        return False
    home_url = parse(home)
    if home_url is not None and home_url.origin() == parsed.origin():
        return True
    if scope and parsed.whole.startswith(scope):
        return True
    return any(pattern_matches(p, parsed) for p in internal)


def links_mode(config):
    """Where the app's links to other sites open. An app made before the
    choice existed has no LINKS and keeps every link in the app."""
    return LINKS_IN_BROWSER if config.get("LINKS") == LINKS_IN_BROWSER else LINKS_IN_APP


def app_scope(config):
    """What the app's extension is told of its scope (scope.js), from the
    app's launcher.json: {"home", "scope", "internal", "links"}."""
    def text(key):
        value = config.get(key)
        return value if isinstance(value, str) else ""
    internal = config.get("INTERNAL_PATTERNS")
    return {"home": text("HOME_URL"), "scope": text("APP_SCOPE"),
            "internal": [p for p in internal if isinstance(p, str)]
            if isinstance(internal, list) else [],
            "links": links_mode(config)}
