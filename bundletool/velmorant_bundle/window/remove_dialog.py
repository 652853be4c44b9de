"""Asks before an app is removed, and whether its browser profile goes too."""

from gi.repository import Adw, Gtk

from .a11y import name


def ask_remove(parent, record, on_remove):
    dialog = Adw.MessageDialog(
        transient_for=parent, modal=True, heading=f"Remove {record['name']}?",
        body="The app leaves the menu and this list. Its browser profile, with its "
             "logins, cookies and saved data, is kept unless you tick the box below.")
    keep = name(Gtk.CheckButton(label="Also remove the profile: you will be signed out "
                                      "and its saved data is lost for good"),
                "Also remove the profile")
    dialog.set_extra_child(keep)
    dialog.add_response("cancel", "Cancel")
    dialog.add_response("remove", "Remove")
    dialog.set_response_appearance("remove", Adw.ResponseAppearance.DESTRUCTIVE)
    dialog.set_default_response("cancel")
    dialog.set_close_response("cancel")

    def on_response(_, response):
        if response == "remove":
            on_remove(record, keep.get_active())
    dialog.connect("response", on_response)
    dialog.present()
    return dialog
