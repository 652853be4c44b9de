"""Accessible names for controls whose label is an icon or lies elsewhere."""

from gi.repository import Gtk


def name(widget, text):
    widget.update_property([Gtk.AccessibleProperty.LABEL], [text])
    return widget
