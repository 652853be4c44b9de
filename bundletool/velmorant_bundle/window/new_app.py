"""The new-app dialog: an address, the name and icon the site offers as a
preview (editable), the app's options, and Create, which makes the app as
`velmorant URL` does."""

from gi.repository import Adw, Gtk

from ..icons import png_of
from . import tool
from .a11y import name
from .app_form import AppForm
from .dialog import FormDialog

PREVIEW_SIZE = 128


class NewAppDialog(FormDialog):
    def __init__(self, parent, on_made, url=""):
        super().__init__(parent, "New App", "Create")
        self.on_made = on_made
        self.site = None         # what the site offered, for the address looked up
        self.looked_up = None    # that address

        group = Adw.PreferencesGroup(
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
        group.add(row)
        group.add(self.error)
        self.page.add(group)
        self.form = AppForm(self.page, self)

        self.address.grab_focus()
        if url:
            self.look_up()

    def url(self):
        return self.address.get_text().strip()

    def ready(self):
        return self.site is not None and self.looked_up == self.url()

    def busy(self, busy):
        super().busy(busy)
        self.look.set_sensitive(not busy)
        self.address.set_sensitive(not busy or self.site is None or
                                   self.looked_up != self.url())

    def _on_address_changed(self, *_):
        self.cancel()
        self.busy(False)

    def look_up(self):
        url = self.url()
        if not url:
            self.show_error("Enter the address of a website, such as https://mail.example/.")
            return
        self.run(_fetch_preview, (url,), lambda result: self._on_site(url, result))

    def _on_site(self, url, result):
        site, png = result
        self.site, self.looked_up, self.form.icon_path = site, url, None
        self.form.name.set_text(site.name)
        self.form.show_icon(png)
        self.busy(False)
        self.action.grab_focus()

    def act(self):
        if not self.ready():
            return
        given = self.form.name.get_text().strip()
        args = dict(url=self.looked_up,
                    name=given if given and given != self.site.name else None,
                    icon_path=self.form.icon_path, **self.form.options())
        self.run(lambda: tool.make_app(**args), (), self._on_created)

    def _on_created(self, bundle):
        self.on_made(bundle)
        self.destroy()


def _fetch_preview(url):
    site = tool.fetch_site(url)
    try:
        png = png_of(site.icon, PREVIEW_SIZE) if site.icon else None
    except Exception:
        png = None  # the app keeps its icon; the preview goes without
    return site, png
