"""What the new-app and change dialogs both show: the app's icon and name,
and its options, on a preferences page."""

from gi.repository import Adw, Gtk

from .a11y import name
from .icons import texture_of


class AppForm:
    def __init__(self, page, window, badge=False, notifications=True, links_in_browser=True,
                 autostart=False):
        self.window = window
        self.icon_path = None  # an icon the user chose
        group = Adw.PreferencesGroup(title="App")
        self.icon = name(Gtk.Image(pixel_size=64, icon_name="application-x-executable"),
                         "The app's icon")
        choose = name(Gtk.Button(label="Choose Icon…", valign=Gtk.Align.CENTER),
                      "Choose another icon")
        choose.connect("clicked", self._on_choose_icon)
        icon_row = Adw.ActionRow(title="Icon")
        icon_row.add_prefix(self.icon)
        icon_row.add_suffix(choose)
        group.add(icon_row)
        self.name = name(Gtk.Entry(hexpand=True, valign=Gtk.Align.CENTER, activates_default=True),
                         "App name")
        name_row = Adw.ActionRow(title="Name")
        name_row.add_suffix(self.name)
        group.add(name_row)
        page.add(group)

        options = Adw.PreferencesGroup(title="Options")
        self.badge = _switch(options, "Unread badge",
                             "Show the count in the page title, like (3), on the app", badge)
        self.notifications = _switch(options, "Notifications",
                                     "The site may show notifications", notifications)
        self.links = _switch(options, "Open other sites in your browser",
                             "Links to other sites open in your web browser; "
                             "off keeps every link in the app", links_in_browser)
        self.autostart = _switch(options, "Start at login", "Open the app when you log in",
                                 autostart)
        page.add(options)

    def show_icon(self, data):
        texture = texture_of(data) if data else None
        if texture:
            self.icon.set_from_paintable(texture)

    def options(self):
        return dict(badge=self.badge.get_active(), notifications=self.notifications.get_active(),
                    links_in_browser=self.links.get_active(),
                    autostart=self.autostart.get_active())

    def _on_choose_icon(self, *_):
        chooser = Gtk.FileChooserNative(title="Choose an Icon", transient_for=self.window,
                                        action=Gtk.FileChooserAction.OPEN, modal=True)
        images = Gtk.FileFilter(name="Images")
        images.add_pixbuf_formats()
        chooser.add_filter(images)
        chooser.connect("response", self._on_icon_chosen)
        self._chooser = chooser  # a native dialog is not kept alive by GTK
        chooser.show()

    def _on_icon_chosen(self, chooser, response):
        if response == Gtk.ResponseType.ACCEPT and chooser.get_file():
            self.icon_path = chooser.get_file().get_path()
            try:
                with open(self.icon_path, "rb") as f:
                    self.show_icon(f.read())
            except OSError:
                pass  # the tool says what is wrong with it on Create or Save
        self._chooser = None


def _switch(group, title, subtitle, active):
    # The row names its switch for assistive technologies.
    switch = Gtk.Switch(active=active, valign=Gtk.Align.CENTER)
    row = Adw.ActionRow(title=title, subtitle=subtitle)
    row.add_suffix(switch)
    row.set_activatable_widget(switch)
    group.add(row)
    return switch
