"""The main window: the user's apps, kept current as apps are made and
removed (by this window or `velmorant` elsewhere), and what can be done with
each."""

import os

from gi.repository import Adw, Gio, GLib, Gtk

from ..names import LOCK_FILE
from . import tool, worker
from .a11y import name
from .app_row import AppRow
from .change_app import ChangeAppDialog
from .display import scrub_launch_context
from .icons import icon_stamp
from .messages import explain
from .new_app import NewAppDialog
from .remove_dialog import ask_remove

# Records change in bursts (a make writes several files); one reload after.
RELOAD_DELAY_MS = 100


class MainWindow(Adw.ApplicationWindow):
    def __init__(self, app):
        super().__init__(application=app, title="Velmorant", default_width=640,
                         default_height=560)
        self.records = {}
        self.shown = None
        self.reload_source = 0

        header = Adw.HeaderBar()
        new_button = name(Gtk.Button(icon_name="list-add-symbolic",
                                     tooltip_text="New App (Ctrl+N)"), "New App")
        new_button.set_action_name("win.new-app")
        header.pack_start(new_button)

        self.list = Gtk.ListBox(selection_mode=Gtk.SelectionMode.NONE, valign=Gtk.Align.START)
        self.list.add_css_class("boxed-list")
        name(self.list, "Apps")
        self.empty = Adw.StatusPage(
            title="No Apps Yet", icon_name="application-x-executable",
            description="Make a website into an app with the + button.")
        clamp = Adw.Clamp(maximum_size=720, margin_top=18, margin_bottom=18,
                          margin_start=12, margin_end=12, child=self.list)
        self.scroller = Gtk.ScrolledWindow(vexpand=True, child=clamp)
        # One of the two is shown; a hidden one leaves the accessibility tree.
        self.empty.set_vexpand(True)
        content = Gtk.Box(orientation=Gtk.Orientation.VERTICAL)
        content.append(self.scroller)
        content.append(self.empty)

        self.toasts = Adw.ToastOverlay(child=content)
        box = Gtk.Box(orientation=Gtk.Orientation.VERTICAL)
        box.append(header)
        box.append(self.toasts)
        self.set_content(box)

        for action, handler, kind in (("new-app", self._on_new_app, None),
                                      ("open-account", self._on_open_account, "as"),
                                      ("show-app", self._on_show_app, "as"),
                                      ("change-app", self._on_change_app, "as"),
                                      ("remove-app", self._on_remove_app, "as"),
                                      ("start-at-login", self._on_start_at_login, "as")):
            a = Gio.SimpleAction.new(action, GLib.VariantType(kind) if kind else None)
            a.connect("activate", handler)
            self.add_action(a)
        app.set_accels_for_action("win.new-app", ["<Control>n"])

        self.monitors = {}
        self.profile_monitors = {}
        self._watch_records()
        self.reload()

    # --- the list --------------------------------------------------------------

    def _watch_records(self):
        """Monitors on the records' directory and each app's directory under
        it (where its record lies), or on the directory above until the
        records' directory exists; and on where the unread counts are kept
        (GIO follows a directory that is not there yet)."""
        home = tool.records_dir()
        parent = os.path.dirname(home)
        os.makedirs(parent, exist_ok=True)
        if os.path.isdir(home):
            wanted = {home} | {os.path.join(home, d) for d in tool.app_dirs()}
        else:
            wanted = {parent}
        wanted.add(tool.badge_dir())
        _follow(self.monitors, wanted, self._on_records_changed)

    def _watch_profiles(self, records):
        """Monitors on each app's profile, where the launcher's lock record
        comes and goes with its browser: the list shows whether it runs."""
        _follow(self.profile_monitors, {r["profileDir"] for r in records},
                self._on_profile_changed)

    def _on_profile_changed(self, _, file, other, _event, profile):
        # The browser writes in its profile all the time; only the record
        # counts, and the profile itself appearing (GIO follows a directory
        # not there yet, and says when it comes, maybe after the record).
        if any(f is not None and (f.get_basename() == LOCK_FILE or f.get_path() == profile)
               for f in (file, other)):
            self._on_records_changed()

    def _on_records_changed(self, *_):
        if not self.reload_source:
            self.reload_source = GLib.timeout_add(RELOAD_DELAY_MS, self._reload_later)

    def _reload_later(self):
        self.reload_source = 0
        self._watch_records()
        self.reload()
        return GLib.SOURCE_REMOVE

    def reload(self):
        records = sorted(tool.list_apps(), key=lambda r: r["name"].casefold())
        self.records = {r["bundleId"]: r for r in records}
        self._watch_profiles(records)
        # The same apps with the same icons: their rows are updated in place,
        # so that a reload does not close a menu the user has open.
        shown = [(r, icon_stamp(r)) for r in records]
        if shown != self.shown:
            self.shown = shown
            while (row := self.list.get_row_at_index(0)) is not None:
                self.list.remove(row)
            for record in records:
                self.list.append(AppRow(record, self))
        else:
            i = 0
            while (row := self.list.get_row_at_index(i)) is not None:
                row.show_state(tool.is_running(row.record), tool.has_bundle(row.record),
                               tool.unread_count(row.record))
                i += 1
        self.scroller.set_visible(bool(records))
        self.empty.set_visible(not records)

    def toast(self, text):
        toast = Adw.Toast(title=GLib.markup_escape_text(text), timeout=8)
        self.toasts.add_toast(toast)

    # --- actions ---------------------------------------------------------------

    def _on_new_app(self, *_):
        self.new_app()

    def new_app(self, url=""):
        NewAppDialog(self, self._on_made, url).present()

    def _on_made(self, bundle):
        self.reload()
        self.toast(f"Made {os.path.basename(bundle or '')}")

    def _record(self, param):
        return self.records.get(param.unpack()[0])

    def open_app(self, record, account=None):
        try:
            tool.open_app(record, account)
        except OSError as e:
            self.toast(f"Cannot open {record['name']}: {e.strerror or e}. "
                       "Make the app again if its files are gone.")
            return

    def _on_open_account(self, _, param):
        record = self._record(param)
        if record:
            self.open_app(record, param.unpack()[1])

    def _on_show_app(self, _, param):
        record = self._record(param)
        if not record:
            return
        uri = Gio.File.new_for_path(record["bundle"]).get_uri()
        try:
            Gio.AppInfo.launch_default_for_uri(uri, scrub_launch_context(
                self.get_display().get_app_launch_context()))
        except GLib.Error as e:
            self.toast(f"No file manager could show {record['bundle']}: {e.message}")

    def _on_start_at_login(self, _, param):
        record = self._record(param)
        if not record:
            return
        on = param.unpack()[1] == "on"

        def failed(error):
            self.toast(f"{record['name']}: {explain(error)}")
        worker.run(tool.set_start_at_login, (record, on), lambda _: self.reload(), failed)

    def _on_change_app(self, _, param):
        record = self._record(param)
        if not record:
            return
        options = tool.app_options(record)
        if options is None:
            self.toast(f"The files of {record['name']} are gone: make the app again.")
            return

        def changed(_):
            self.reload()
            self.toast(f"Changed {self.records.get(record['bundleId'], record)['name']}")
        ChangeAppDialog(self, record, options, changed).present()

    def _on_remove_app(self, _, param):
        record = self._record(param)
        if record:
            ask_remove(self, record, self._remove)

    def _remove(self, record, with_profile):
        def done(_):
            self.reload()
            self.toast(f"Removed {record['name']}")

        def failed(error):
            self.toast(f"{record['name']} was not removed: {explain(error)}")
        worker.run(tool.remove_app, (record["bundleId"], with_profile), done, failed)


def _follow(monitors, wanted, on_changed):
    """Directory monitors (path: monitor) on the paths `wanted` and no
    others; `on_changed` takes the monitor's arguments and the path."""
    for path in set(monitors) - wanted:
        monitors.pop(path).cancel()
    for path in wanted - set(monitors):
        try:
            monitor = Gio.File.new_for_path(path).monitor_directory(
                Gio.FileMonitorFlags.WATCH_MOVES, None)
        except GLib.Error:
            continue  # gone meanwhile; the next change looks again
        monitor.connect("changed", on_changed, path)
        monitors[path] = monitor
