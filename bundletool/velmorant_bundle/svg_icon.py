"""SVG icons from sites: refused when they could run or load anything (a
script, an entity, a reference outside the document), otherwise rendered
from memory by GdkPixbuf's SVG loader, which has no base file to load from."""

import re

SVG_SIZE = 512

# Anything but a reference into the document itself ("#id") or inline data.
_FOREIGN_REFERENCE = re.compile(
    rb"""(?:href\s*=\s*["']\s*(?!#|data:)[^"'\s]"""
    rb"""|url\s*\(\s*["']?\s*(?!#|data:)[^"')\s]"""
    rb"""|@import|<script|<!ENTITY|<foreignObject|<iframe)""", re.IGNORECASE)


class SvgError(Exception):
    pass


def looks_like_svg(data, mime=""):
    head = data[:1024].lstrip().lower()
    return "svg" in mime.lower() or head.startswith(b"<svg") or (
        head.startswith(b"<?xml") and b"<svg" in data[:4096].lower())


def check_svg(data):
    # Compressed (svgz), it would hide its references and could be a bomb.
    if not data.lstrip(b"\xef\xbb\xbf \t\r\n").startswith(b"<"):
        raise SvgError("the SVG icon is not SVG text: not drawn")
    match = _FOREIGN_REFERENCE.search(data)
    if match:
        raise SvgError("the SVG icon refers to something outside itself or holds a script "
                       f"({match.group(0)[:40].decode('ascii', 'replace')}...): not drawn")


def render_svg(data, size=SVG_SIZE):
    """PNG bytes of the SVG drawn to fit size x size."""
    check_svg(data)
    try:
        import gi
        gi.require_version("GdkPixbuf", "2.0")
        from gi.repository import GdkPixbuf, GLib
    except (ImportError, ValueError):
        raise SvgError("no SVG renderer (Debian: apt install python3-gi gir1.2-gdkpixbuf-2.0 "
                       "librsvg2-common)")

    def fit(loader, width, height):
        scale = size / max(width, height, 1)
        loader.set_size(max(1, round(width * scale)), max(1, round(height * scale)))

    try:
        loader = GdkPixbuf.PixbufLoader.new_with_type("svg")
        loader.connect("size-prepared", fit)
        loader.write(data)
        loader.close()
        pixbuf = loader.get_pixbuf()
        if pixbuf is None:
            raise SvgError("the SVG icon draws nothing")
        ok, png = pixbuf.save_to_bufferv("png", [], [])
    except GLib.Error as e:
        raise SvgError(f"the SVG icon cannot be drawn ({e.message})")
    if not ok:
        raise SvgError("the SVG icon cannot be drawn")
    return png
