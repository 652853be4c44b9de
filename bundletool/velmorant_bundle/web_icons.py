"""Choosing a site's icon: the manifest's, then the page's links, then
/favicon.ico; each candidate fetched and decoded in turn, the first that is
usable taken. A maskable icon is cut to its safe zone, so that none of the
picture is lost to the mask and the padding around it is not kept."""

import io
import re
import struct
import urllib.parse

from .errors import BadInput
from .icons import Icon, decode_icon, imaging
from .page import IconLink
from .site import SiteError, TimedOut
from .svg_icon import SVG_SIZE, SvgError, looks_like_svg, render_svg

ICON_LIMIT = 10 << 20
USABLE = 128          # the smallest side that makes a good app icon
MAX_ATTEMPTS = 8      # fetches, so that a long list cannot hold the tool up
SAFE_ZONE = 0.8       # a maskable icon's picture lies in the centre circle of this diameter
APPLE_TOUCH_SIZE = 180
PNG_SIGNATURE = b"\x89PNG\r\n\x1a\n"
ICO_HEADER = b"\0\0\1\0"
MAX_ICO_SIDE = 256
SIZE_RE = re.compile(r"([0-9]{1,5})x([0-9]{1,5})")  # ASCII digits: int() takes others too


def declared_size(link):
    """The largest side the link claims (an SVG counts as drawn), and whether
    it claims a square."""
    if kind_of(link) == "svg":
        return SVG_SIZE, True
    best = (APPLE_TOUCH_SIZE, True) if link.source == "apple-touch-icon" else (0, True)
    for token in link.sizes.lower().split():
        match = SIZE_RE.fullmatch(token)
        if match:
            w, h = int(match[1]), int(match[2])
            if min(w, h) > best[0]:
                best = (min(w, h), w == h)
    return best


def kind_of(link):
    mime = link.mime.lower()
    path = urllib.parse.urlsplit(link.url).path.lower()
    if "svg" in mime or path.endswith(".svg"):
        return "svg"
    if mime == "image/png" or path.endswith(".png"):
        return "png"
    return "other"


def ranked(manifest_icons, page_icons, page_url):
    """Candidates, best first: the manifest's pictures of a usable size, its
    maskable ones, then every other by size, /favicon.ico last."""
    def key(link):
        size, square = declared_size(link)
        if link.source == "manifest" and link.purpose == "any" and size >= USABLE:
            tier = 0
        elif link.purpose == "maskable":
            tier = 1
        else:
            tier = 2
        return (tier, not square, -size, ("png", "svg", "other").index(kind_of(link)))

    links = sorted(manifest_icons + page_icons, key=key)
    links.append(IconLink(urllib.parse.urljoin(page_url, "/favicon.ico"), source="favicon"))
    seen = set()
    return [link for link in links
            if (link.url, link.purpose) not in seen and not seen.add((link.url, link.purpose))]


def largest_ico_entry(data):
    """The largest image of an ICO file: its PNG, or its bitmap as an ICO of
    one entry; sizes are checked before anything is decoded."""
    if len(data) < 6:
        raise BadInput("damaged ICO file")
    count = struct.unpack("<H", data[4:6])[0]
    best = None
    for i in range(min(count, 256)):
        entry = data[6 + 16 * i:22 + 16 * i]
        if len(entry) < 16:
            break
        w, h, _, _, _, bpp, size, offset = struct.unpack("<BBBBHHII", entry)
        image = data[offset:offset + size]
        if len(image) != size or size < 24:  # too short for a PNG's size or a bitmap's header
            continue
        if image.startswith(PNG_SIGNATURE):
            w, h = struct.unpack(">II", image[16:24])
        else:
            w, h = struct.unpack("<ii", image[4:12])
            w, h = abs(w), abs(h) // 2
            if max(w, h) > MAX_ICO_SIDE:
                continue
        rank = (min(w, h), bpp)
        if best is None or rank > best[0]:
            best = (rank, entry, image)
    if best is None:
        raise BadInput("the ICO file holds no image")
    _, entry, image = best
    if image.startswith(PNG_SIGNATURE):
        return image
    return ICO_HEADER + struct.pack("<H", 1) + entry[:12] + struct.pack("<I", 22) + image


def safe_zone(icon):
    img = icon.image
    side = min(img.size)
    inner = round(side * SAFE_ZONE)
    left, top = (img.width - inner) // 2, (img.height - inner) // 2
    cropped = img.crop((left, top, left + inner, top + inner))
    out = io.BytesIO()
    cropped.save(out, format="PNG")
    return Icon(out.getvalue(), "PNG", cropped)


def decode_web_icon(data, link):
    imaging()
    if looks_like_svg(data, link.mime):
        data = render_svg(data)
    elif data.startswith(ICO_HEADER):
        data = largest_ico_entry(data)
    icon = decode_icon(data)
    return safe_zone(icon) if link.purpose == "maskable" else icon


def choose_icon(fetcher, candidates, note):
    """(icon, its address) of the first usable candidate, else of the largest
    small one; (None, None) when none could be read. `note` takes a line for
    each candidate passed over."""
    fallback = (None, None)
    for link in candidates[:MAX_ATTEMPTS]:
        try:
            response = fetcher.fetch(link.url, ICON_LIMIT, "icon")
            icon = decode_web_icon(response.data, link)
        except TimedOut:
            raise
        except (SiteError, SvgError, BadInput) as e:
            note(f"icon {link.url} passed over: {e}")
            continue
        if icon.largest_side() >= USABLE:
            return icon, response.url
        if fallback[0] is None or icon.largest_side() > fallback[0].largest_side():
            fallback = (icon, response.url)
    return fallback
