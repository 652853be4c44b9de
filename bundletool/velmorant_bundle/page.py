"""What a site's page says about itself as an app: its title, its manifest
and its icon links, read from the page's head."""

import html.parser
import urllib.parse

from .site import is_web_url

MAX_LINKS = 50
MAX_TITLE = 200
ICON_RELS = ("icon", "apple-touch-icon", "apple-touch-icon-precomposed")


class IconLink:
    """An icon the site names, with the sizes and type it claims."""

    def __init__(self, url, sizes="", mime="", purpose="any", source="page"):
        self.url, self.sizes, self.mime = url, sizes, mime
        self.purpose, self.source = purpose, source

    def __repr__(self):
        return f"IconLink({self.url!r}, {self.sizes!r}, {self.mime!r}, {self.purpose!r})"


class _EndOfHead(Exception):
    pass


class _HeadParser(html.parser.HTMLParser):
    def __init__(self, url):
        super().__init__(convert_charrefs=True)
        self.base = url
        self.title = None
        self.in_title = False
        self.title_parts = []
        self.manifest = None
        self.icons = []

    def resolve(self, href):
        try:
            url = urllib.parse.urljoin(self.base, href.strip())
        except ValueError:
            return None
        return url if is_web_url(url) else None

    def handle_starttag(self, tag, attrs):
        if tag == "body":
            raise _EndOfHead()
        a = {k: (v or "") for k, v in attrs}
        if tag == "title" and self.title is None:
            self.in_title = True
        elif tag == "base" and a.get("href") and self.resolve(a["href"]):
            self.base = self.resolve(a["href"])
        elif tag == "link" and a.get("href"):
            rels = a.get("rel", "").lower().split()
            url = self.resolve(a["href"])
            if url is None:
                return
            if "manifest" in rels and self.manifest is None:
                self.manifest = url
            if any(r in ICON_RELS for r in rels) and len(self.icons) < MAX_LINKS:
                self.icons.append(IconLink(url, a.get("sizes", ""), a.get("type", ""),
                                           source="apple-touch-icon"
                                           if "apple-touch-icon" in " ".join(rels) else "icon"))

    def handle_endtag(self, tag):
        if tag == "title" and self.in_title:
            self.in_title = False
            self.title = " ".join("".join(self.title_parts).split())[:MAX_TITLE]
        elif tag == "head":
            raise _EndOfHead()

    def handle_data(self, data):
        if self.in_title and sum(map(len, self.title_parts)) < MAX_TITLE * 4:
            self.title_parts.append(data)


class Page:
    def __init__(self, title, manifest, icons):
        self.title, self.manifest, self.icons = title, manifest, icons


def read_page(text, url):
    """The head of the page at `url` (its final address)."""
    parser = _HeadParser(url)
    try:
        parser.feed(text)
        parser.close()
    except _EndOfHead:
        pass
    except (AssertionError, ValueError):
        pass  # html.parser gives up on some broken markup: what it read stands
    title = parser.title
    if title is None and parser.title_parts:  # never closed
        title = " ".join("".join(parser.title_parts).split())[:MAX_TITLE]
    return Page(title or None, parser.manifest, parser.icons)


def decode_page(data, charset):
    for encoding in (charset, "utf-8"):
        if encoding:
            try:
                return data.decode(encoding, "replace")
            except LookupError:
                continue
    return data.decode("utf-8", "replace")
