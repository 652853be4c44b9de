"""The application: one window, which `velmorant-window URL` opens with the
new-app dialog for that address; `--measure-startup` prints the time to the
first frame that shows the list, then exits."""

import os
import sys
import time

import gi

gi.require_version("Gtk", "4.0")
gi.require_version("Adw", "1")

from .display import open_display  # noqa: E402

open_display()
from gi.repository import Adw, Gdk, Gio, GLib  # noqa: E402

from .main_window import MainWindow  # noqa: E402

APP_ID = "com.velmorant.Velmorant"


class Application(Adw.Application):
    def __init__(self, measure_startup):
        super().__init__(application_id=APP_ID,
                         flags=Gio.ApplicationFlags.HANDLES_COMMAND_LINE |
                         (Gio.ApplicationFlags.NON_UNIQUE if measure_startup else 0))
        self.measure_startup = measure_startup
        # Light or dark with the desktop.
        self.connect("startup", lambda *_: Adw.StyleManager.get_default().set_color_scheme(
            Adw.ColorScheme.DEFAULT))

    def window(self):
        window = self.get_active_window()
        if window is None:
            window = MainWindow(self)
            if self.measure_startup:
                window.connect("map", self._on_map)
        return window

    def do_command_line(self, command_line):
        args = command_line.get_arguments()[1:]
        urls = [a for a in args if not a.startswith("--")]
        window = self.window()
        window.present()
        if urls:
            window.new_app(urls[0])
        return 0

    def _on_map(self, window):
        clock = window.get_frame_clock()
        handler = []

        def after_paint(*_):
            clock.disconnect(handler[0])
            print(f"first frame with the list: {since_process_start():.3f} s "
                  f"({len(window.records)} apps)", flush=True)
            GLib.idle_add(self.quit)
        handler.append(clock.connect("after-paint", after_paint))


def since_process_start():
    """Seconds since this process started (to the kernel's clock tick)."""
    with open("/proc/self/stat") as f:
        start_ticks = int(f.read().rsplit(")", 1)[1].split()[19])
    return time.clock_gettime(time.CLOCK_BOOTTIME) - start_ticks / os.sysconf("SC_CLK_TCK")


def main(argv):
    # As the command line: nothing made here is writable by others.
    os.umask(os.umask(0o022) | 0o022)
    measure = "--measure-startup" in argv
    if Gdk.Display.get_default() is None:
        print("velmorant-window: cannot open the display (is DISPLAY or WAYLAND_DISPLAY set?)",
              file=sys.stderr)
        return 1
    return Application(measure).run([sys.argv[0]] + argv)
