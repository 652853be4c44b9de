"""The app's icon: reading the given image, and the ICNS and PNG forms that
the bundle and the desktop's icon theme take."""

import io
import os
import struct

from .errors import BadInput
from .files import write_atomically
from .paths import icon_theme_dir, theme_icon_path

# The icns entries the runtime reads (dockface loads the icns through
# gdk-pixbuf): PNG-embedded ic08 always, ic09 and ic10 when the image is large
# enough for them.
ICNS_SIZE = 256
ICNS_LARGE = ((512, b"ic09"), (1024, b"ic10"))
# Sizes installed into the user's hicolor icon theme (48 is the one every
# desktop looks for); 512 only from images at least that large.
THEME_SIZES = (16, 24, 32, 48, 64, 128, 256)
LARGE_THEME_SIZE = 512
ICON_FORMATS = ("PNG", "ICNS", "ICO", "JPEG", "GIF", "WEBP", "BMP")
MAX_ICON_PIXELS = 4096 * 4096
MAX_ICON_BYTES = 64 << 20


class Icon:
    """The given icon: its file bytes, format and decoded RGBA image."""

    def __init__(self, data, fmt, image):
        self.data, self.format, self.image = data, fmt, image

    def is_square_png(self, size):
        return self.format == "PNG" and self.image.size == (size, size)

    def largest_side(self):
        return max(self.image.size)


def imaging():
    try:
        from PIL import Image
    except ImportError:
        raise BadInput("the Python imaging library is missing (Debian: apt install python3-pil)")
    return Image


def fit_square(icon, size):
    """The image fitted into a size x size square, centred on transparency."""
    Image = imaging()
    img = icon.image
    scale = size / max(img.size)
    w, h = max(1, round(img.width * scale)), max(1, round(img.height * scale))
    # Resampled premultiplied, so transparent pixels do not darken the edges.
    scaled = img.convert("RGBa").resize((w, h), Image.Resampling.LANCZOS).convert("RGBA")
    canvas = Image.new("RGBA", (size, size), (0, 0, 0, 0))
    canvas.paste(scaled, ((size - w) // 2, (size - h) // 2))
    return canvas


def png_of(icon, size):
    """PNG bytes of the icon at size x size; a PNG of exactly that size as it is."""
    if icon.is_square_png(size):
        return icon.data
    out = io.BytesIO()
    fit_square(icon, size).save(out, format="PNG")
    return out.getvalue()


def icns_container(entries):
    body = b"".join(kind + struct.pack(">I", len(data) + 8) + data for kind, data in entries)
    return b"icns" + struct.pack(">I", len(body) + 8) + body


def check_icns(data):
    if len(data) < 8 or data[:4] != b"icns":
        raise BadInput("not an ICNS file")
    total = struct.unpack(">I", data[4:8])[0]
    if total != len(data):
        raise BadInput("damaged ICNS file (length)")
    pos, count = 8, 0
    while pos < total:
        if pos + 8 > total:
            raise BadInput("damaged ICNS file (entry header)")
        length = struct.unpack(">I", data[pos + 4:pos + 8])[0]
        if length < 8 or pos + length > total:
            raise BadInput("damaged ICNS file (entry length)")
        pos += length
        count += 1
    if count == 0:
        raise BadInput("ICNS file holds no image")


def icns_of(icon):
    """A given ICNS as it is; otherwise ic08 plus the large entries the image fills."""
    if icon.format == "ICNS":
        return icon.data
    entries = [(b"ic08", png_of(icon, ICNS_SIZE))]
    entries += [(kind, png_of(icon, size)) for size, kind in ICNS_LARGE
                if icon.largest_side() >= size]
    return icns_container(entries)


def theme_sizes(icon):
    large = icon.largest_side() >= LARGE_THEME_SIZE
    return THEME_SIZES + ((LARGE_THEME_SIZE,) if large else ())


def decode_icon(data):
    Image = imaging()
    try:
        img = Image.open(io.BytesIO(data), formats=ICON_FORMATS)
    except Image.UnidentifiedImageError:
        raise BadInput("is not an image this tool reads (" + ", ".join(ICON_FORMATS) + ")")
    except Image.DecompressionBombError as e:
        raise BadInput(f"too large for an icon ({e})")
    except (OSError, SyntaxError, ValueError) as e:
        raise BadInput(f"damaged image ({e})")
    fmt = img.format
    if fmt == "ICNS":
        check_icns(data)
    if img.width * img.height > MAX_ICON_PIXELS:
        raise BadInput(f"{img.width}x{img.height} pixels is too large for an icon")
    try:
        img.load()
        rgba = img.convert("RGBA")
    except (OSError, SyntaxError, ValueError, EOFError, struct.error) as e:
        raise BadInput(f"damaged {fmt} file ({e})")
    return Icon(data, fmt, rgba)


def load_icon(path):
    try:
        with open(path, "rb") as f:
            data = f.read(MAX_ICON_BYTES + 1)
    except OSError as e:
        raise BadInput(f"cannot read the icon {path!r}: {e.strerror}")
    if len(data) > MAX_ICON_BYTES:
        raise BadInput(f"icon {path!r} is larger than {MAX_ICON_BYTES >> 20} MiB")
    try:
        return decode_icon(data)
    except BadInput as e:
        raise BadInput(f"icon {path!r}: {e}")


def install_theme_icons(icon, bundle_id):
    for size in theme_sizes(icon):
        path = theme_icon_path(size, bundle_id)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        write_atomically(path, png_of(icon, size), 0o644)
    # Icon theme caches notice new icons by the theme directory's time.
    os.utime(icon_theme_dir())
