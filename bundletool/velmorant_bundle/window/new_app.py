"""The new-app dialog: an address, the name and icon the site offers as a
preview (editable), the app's options, and Create, which makes the app as
`velmorant URL` does. Fetching and making run off the main loop."""


from gi.repository import Adw, Gtk

from ..icons import png_of
from . import tool, worker
from .a11y import name
from .icons import texture_of
from .messages import explain

PREVIEW_SIZE = 128


class NewAppDialog(Adw.Window):
    def __init__(self, parent, on_made, url=""):
        super().__init__(transient_for=parent, modal=True, title="New App",
                         default_width=480, default_height=620)
        self.on_made = on_made
        self.job = None
        self.site = None         # what the site offered, for the address looked up
        self.looked_up = None    # that address
        self.icon_path = None    # an icon the user chose instead
        self.connect("close-request", self._on_close)
        escape = Gtk.ShortcutController()
        escape.add_shortcut(Gtk.Shortcut.new(Gtk.ShortcutTrigger.parse_string("Escape"),
                                             Gtk.ShortcutAction.parse_string(
                                                 "action(window.close)")))
        self.add_controller(escape)

        header = Adw.HeaderBar(show_end_title_buttons=False, show_start_title_buttons=False)
        cancel = name(Gtk.Button(label="Cancel"), "Cancel")
        cancel.connect("clicked", lambda *_: self.close())
        header.pack_start(cancel)
        self.create = name(Gtk.Button(label="Create", sensitive=False), "Create")
        self.create.add_css_class("suggested-action")
        self.create.connect("clicked", self._on_create)
        header.pack_end(self.create)
        self.spinner = name(Gtk.Spinner(), "Working")
        header.pack_end(self.spinner)

        page = Adw.PreferencesPage()
        site_group = Adw.PreferencesGroup(
            title="Website", description="The address of the site to make into an app")
        self.address = name(Gtk.Entry(placeholder_text="https://mail.example/",
                                      input_purpose=Gtk.InputPurpose.URL, hexpand=True,
                                      valign=Gtk.Align.CENTER, activates_default=False),
                            "Website address")
        self.address.set_text(url)
        self.address.connect("activate", lambda *_: self.look_up())
        self.address.connect("changed", self._on_address_changed)
        self.look = name(Gtk.Button(label="Look Up", valign=Gtk.Align.CENTER),
                         "Look up the site's name and icon")
        self.look.connect("clicked", lambda *_: self.look_up())
        row = Adw.ActionRow(title="Address")
        row.add_suffix(self.address)
        row.add_suffix(self.look)
        site_group.add(row)
        self.error = name(Gtk.Label(wrap=True, xalign=0, visible=False, selectable=True),
                          "Error")
        self.error.add_css_class("error")
        site_group.add(self.error)
        page.add(site_group)

        app_group = Adw.PreferencesGroup(title="App")
        self.icon = name(Gtk.Image(pixel_size=64, icon_name="application-x-executable"),
                         "The app's icon")
        choose = name(Gtk.Button(label="Choose Icon…", valign=Gtk.Align.CENTER),
                      "Choose another icon")
        choose.connect("clicked", self._on_choose_icon)
        icon_row = Adw.ActionRow(title="Icon")
        icon_row.add_prefix(self.icon)
        icon_row.add_suffix(choose)
        app_group.add(icon_row)
        self.app_name = name(Gtk.Entry(hexpand=True, valign=Gtk.Align.CENTER), "App name")
        name_row = Adw.ActionRow(title="Name")
        name_row.add_suffix(self.app_name)
        app_group.add(name_row)
        page.add(app_group)

        options = Adw.PreferencesGroup(title="Options")
        self.badge = self._switch(options, "Unread badge",
                                  "Show the count in the page title, like (3), on the app",
                                  False)
        self.notifications = self._switch(options, "Notifications",
                                          "The site may show notifications", True)
        self.links = self._switch(options, "Open other sites in your browser",
                                  "Links to other sites open in your web browser; "
                                  "off keeps every link in the app", True)
        self.autostart = self._switch(options, "Start at login",
                                      "Open the app when you log in", False)
        page.add(options)

        box = Gtk.Box(orientation=Gtk.Orientation.VERTICAL)
        box.append(header)
        box.append(page)
        self.set_content(box)
        self.address.grab_focus()
        if url:
            self.look_up()

    def _switch(self, group, title, subtitle, active):
        # The row names its switch for assistive technologies.
        switch = Gtk.Switch(active=active, valign=Gtk.Align.CENTER)
        row = Adw.ActionRow(title=title, subtitle=subtitle)
        row.add_suffix(switch)
        row.set_activatable_widget(switch)
        group.add(row)
        return switch

    def url(self):
        return self.address.get_text().strip()

    def _busy(self, busy):
        self.spinner.set_spinning(busy)
        self.look.set_sensitive(not busy)
        self.create.set_sensitive(not busy and self.site is not None and
                                  self.looked_up == self.url())

    def _show_error(self, text):
        self.error.set_label(text or "")
        self.error.set_visible(bool(text))

    def _on_address_changed(self, *_):
        if self.job:
            self.job.cancel()
            self.job = None
        self._busy(False)

    def look_up(self):
        url = self.url()
        if not url:
            self._show_error("Enter the address of a website, such as https://mail.example/.")
            return
        if self.job:
            self.job.cancel()
        self._show_error(None)
        self.job = worker.run(_fetch_preview, (url,), lambda r: self._on_site(url, r),
                              self._on_failed)
        self._busy(True)

    def _on_site(self, url, result):
        self.job = None
        site, png = result
        self.site, self.looked_up, self.icon_path = site, url, None
        self.app_name.set_text(site.name)
        texture = texture_of(png) if png else None
        if texture:
            self.icon.set_from_paintable(texture)
        self._busy(False)
        self.create.grab_focus()

    def _on_failed(self, error):
        self.job = None
        self.address.set_sensitive(True)
        self._show_error(explain(error))
        self._busy(False)

    def _on_choose_icon(self, *_):
        chooser = Gtk.FileChooserNative(title="Choose an Icon", transient_for=self,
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
            texture = texture_of(open(self.icon_path, "rb").read()) if self.icon_path else None
            if texture:
                self.icon.set_from_paintable(texture)
        self._chooser = None

    def _on_create(self, *_):
        if self.site is None:
            return
        given = self.app_name.get_text().strip()
        args = dict(url=self.looked_up,
                    name=given if given and given != self.site.name else None,
                    icon_path=self.icon_path, badge=self.badge.get_active(),
                    notifications=self.notifications.get_active(),
                    links_in_browser=self.links.get_active(),
                    autostart=self.autostart.get_active())
        self._show_error(None)
        self.job = worker.run(lambda: tool.make_app(**args), (), self._on_created,
                              self._on_failed)
        self._busy(True)
        self.address.set_sensitive(False)

    def _on_created(self, bundle):
        self.job = None
        self._busy(False)
        self.on_made(bundle)
        self.destroy()

    def _on_close(self, *_):
        if self.job:
            self.job.cancel()
        return False


def _fetch_preview(url):
    site = tool.fetch_site(url)
    try:
        png = png_of(site.icon, PREVIEW_SIZE) if site.icon else None
    except Exception:
        png = None  # the app keeps its icon; the preview goes without
    return site, png
