"""One app in the list: its icon, name and address, whether it runs, and
what can be done with it."""

from gi.repository import Adw, Gio, Gtk

from . import tool
from .a11y import name
from .icons import app_image


class AppRow(Adw.ActionRow):
    def __init__(self, record, window):
        super().__init__(title=record["name"], title_lines=1, subtitle_lines=1)
        self.record, self.window = record, window
        self.set_title_selectable(False)
        self.add_prefix(app_image(record))

        self.open_button = name(Gtk.Button(label="Open", valign=Gtk.Align.CENTER),
                                f"Open {record['name']}")
        self.open_button.connect("clicked", lambda *_: self.window.open_app(self.record))
        self.add_suffix(self.open_button)

        menu_button = Gtk.MenuButton(icon_name="view-more-symbolic", valign=Gtk.Align.CENTER)
        menu_button.add_css_class("flat")
        name(menu_button, f"More actions for {record['name']}")
        self.menu_button = menu_button
        self.autostart = None
        self.add_suffix(menu_button)
        self.show_state(tool.is_running(record), tool.has_bundle(record), tool.unread_count(record))

    def show_state(self, running, has_bundle, unread):
        """In place, so that a menu open on the row stays open."""
        state = ("running" if running else "not running") if has_bundle else \
            "missing: make it again"
        if unread:
            state += f" · {unread} unread"
        self.set_subtitle(f"{self.record['url']} · {state}")
        # Named by its title; the address and state are its description.
        self.update_property([Gtk.AccessibleProperty.DESCRIPTION],
                             [f"{self.record['url']} · {state}"])
        self.open_button.set_sensitive(has_bundle)
        autostart = tool.starts_at_login(self.record)
        if autostart != self.autostart:
            self.autostart = autostart
            self.menu_button.set_menu_model(self._menu())

    def _menu(self):
        bundle_id = self.record["bundleId"]
        menu = Gio.Menu()
        accounts = Gio.Menu()
        for label, account in tool.accounts(self.record):
            item = Gio.MenuItem.new(f"Open as {label}" if label != "New account window"
                                    else "Open another account", None)
            item.set_action_and_target_value("win.open-account",
                                             _target(bundle_id, account))
            accounts.append_item(item)
        menu.append_section(None, accounts)
        rest = Gio.Menu()
        change = Gio.MenuItem.new("Change Name, Icon or Options…", None)
        change.set_action_and_target_value("win.change-app", _target(bundle_id))
        rest.append_item(change)
        login = Gio.MenuItem.new("Do Not Start at Login" if self.autostart else
                                 "Start at Login", None)
        login.set_action_and_target_value("win.start-at-login", _target(
            bundle_id, "off" if self.autostart else "on"))
        rest.append_item(login)
        show = Gio.MenuItem.new("Show in Files", None)
        show.set_action_and_target_value("win.show-app", _target(bundle_id))
        rest.append_item(show)
        remove = Gio.MenuItem.new("Remove…", None)
        remove.set_action_and_target_value("win.remove-app", _target(bundle_id))
        rest.append_item(remove)
        menu.append_section(None, rest)
        return menu


def _target(*values):
    from gi.repository import GLib
    return GLib.Variant("as", list(values))
