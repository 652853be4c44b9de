"""The pictures the window shows: an app's installed icon, or the bytes of
an icon the site offers."""

from gi.repository import Gdk, GLib, Gtk

from ..icons import THEME_SIZES
from ..paths import theme_icon_path

LIST_SIZE = 48


def app_image(record):
    image = Gtk.Image(pixel_size=LIST_SIZE)
    size = 128 if 128 in THEME_SIZES else LIST_SIZE
    try:
        image.set_from_paintable(Gdk.Texture.new_from_filename(
            theme_icon_path(size, record["bundleId"])))
    except GLib.Error:
        image.set_from_icon_name("application-x-executable")
    return image


def texture_of(data):
    """A texture of image bytes (PNG, JPEG, ...), or None."""
    try:
        return Gdk.Texture.new_from_bytes(GLib.Bytes.new(data))
    except GLib.Error:
        return None
