"""Opening the display: GTK is imported (which opens it) with GL off unless
the user chose a renderer. Starting EGL and Mesa took a third of the
window's start, and a list and a few dialogs draw in time with cairo. What
is set for that stays this process's: the apps the window opens get the
environment it was started with."""

import importlib
import os

RENDERER = "GSK_RENDERER"
_set_here = {}


def open_display():
    chosen = RENDERER in os.environ
    # GDK reads its debug flags once, as the display opens; the renderer is
    # looked up for every window.
    saved = os.environ.get("GDK_DEBUG")
    if not chosen:
        os.environ["GDK_DEBUG"] = ",".join(filter(None, (saved, "gl-disable")))
    try:
        importlib.import_module("gi.repository.Gtk")
    finally:
        if saved is None:
            os.environ.pop("GDK_DEBUG", None)
        else:
            os.environ["GDK_DEBUG"] = saved
    if not chosen:
        os.environ[RENDERER] = _set_here[RENDERER] = "cairo"


def child_environment():
    """The environment for a program the window starts."""
    env = dict(os.environ)
    for key, value in _set_here.items():
        if env.get(key) == value:
            del env[key]
    return env


def scrub_launch_context(context):
    """The same for programs started through GIO."""
    for key in _set_here:
        context.unsetenv(key)
    return context
