"""The change dialog of an app made earlier: its name, icon and options, as
`velmorant --change APP` changes them. Only what the user changed is passed
on, so the rest of the app stays exactly as it was."""

from gi.repository import Adw

from . import tool
from .app_form import AppForm
from .dialog import FormDialog
from .icons import app_icon_path


class ChangeAppDialog(FormDialog):
    def __init__(self, parent, record, options, on_changed):
        super().__init__(parent, f"Change {record['name']}", "Save")
        self.record, self.was, self.on_changed = record, options, on_changed
        group = Adw.PreferencesGroup(
            description=f"{record['url']}: the address, the profile and its accounts stay. "
                        "Quit the app before you save.")
        group.add(self.error)
        self.page.add(group)
        self.form = AppForm(self.page, self, **options)
        self.form.name.set_text(record["name"])
        try:
            with open(app_icon_path(record), "rb") as f:
                self.form.show_icon(f.read())
        except OSError:
            pass  # the placeholder stays; the app keeps its icon
        self.busy(False)

    def act(self):
        given = self.form.name.get_text().strip()
        changes = {key: value for key, value in self.form.options().items()
                   if value != self.was[key]}
        name = given if given and given != self.record["name"] else None
        if name is None and self.form.icon_path is None and not changes:
            self.destroy()
            return
        self.run(lambda: tool.change_app(self.record, name, self.form.icon_path, **changes),
                 (), self._on_changed)

    def _on_changed(self, _):
        self.on_changed(self.record)
        self.destroy()
