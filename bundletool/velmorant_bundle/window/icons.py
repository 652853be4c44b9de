"""The pictures the window shows: an app's installed icon, or the bytes of
an icon the site offers."""

import os

from gi.repository import Gdk, GLib, Gtk

from ..icons import THEME_SIZES
from ..paths import theme_icon_path

LIST_SIZE = 48


def app_icon_path(record):
    """The installed icon the window shows for the app (sharp at 2x)."""
    return theme_icon_path(128 if 128 in THEME_SIZES else LIST_SIZE, record["bundleId"])


def icon_stamp(record):
    """What changes when the app's icon does."""
    try:
        return os.stat(app_icon_path(record)).st_mtime_ns
    except OSError:
        return None


def app_image(record):
    image = Gtk.Image(pixel_size=LIST_SIZE)
    try:
        image.set_from_paintable(Gdk.Texture.new_from_filename(app_icon_path(record)))
    except GLib.Error:
        image.set_from_icon_name("application-x-executable")
    return image


def texture_of(data):
    """A texture of image bytes (PNG, JPEG, ...), or None."""
    try:
        return Gdk.Texture.new_from_bytes(GLib.Bytes.new(data))
    except GLib.Error:
        return None
