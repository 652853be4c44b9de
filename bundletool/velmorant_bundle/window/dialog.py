"""A dialog of the window: Cancel, the dialog's action and a spinner in its
header over a preferences page; its work runs off the main loop, closing
the dialog drops the result, and a failure is said in the dialog."""

from gi.repository import Adw, Gtk

from . import worker
from .a11y import name
from .messages import explain


class FormDialog(Adw.Window):
    def __init__(self, parent, title, action):
        super().__init__(transient_for=parent, modal=True, title=title,
                         default_width=480, default_height=620)
        self.job = None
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
        self.action = name(Gtk.Button(label=action, sensitive=False), action)
        self.action.add_css_class("suggested-action")
        self.action.connect("clicked", lambda *_: self.act())
        header.pack_end(self.action)
        self.set_default_widget(self.action)  # Enter in the name takes the action
        self.spinner = name(Gtk.Spinner(), "Working")
        header.pack_end(self.spinner)

        self.page = Adw.PreferencesPage()
        self.error = name(Gtk.Label(wrap=True, xalign=0, visible=False, selectable=True),
                          "Error")
        self.error.add_css_class("error")
        box = Gtk.Box(orientation=Gtk.Orientation.VERTICAL)
        box.append(header)
        box.append(self.page)
        self.set_content(box)

    # What a dialog gives: whether its action can be taken, and the action.
    def ready(self):
        return True

    def act(self):
        raise NotImplementedError

    def busy(self, busy):
        self.spinner.set_spinning(busy)
        self.action.set_sensitive(not busy and self.ready())

    def show_error(self, text):
        self.error.set_label(text or "")
        self.error.set_visible(bool(text))

    def run(self, fn, args, on_done):
        """`fn(*args)` off the main loop; `on_done` with its result, or its
        failure said in the dialog."""
        self.cancel()
        self.show_error(None)

        def done(value):
            self.job = None
            self.busy(False)
            on_done(value)
        self.job = worker.run(fn, args, done, self.failed)
        self.busy(True)

    def failed(self, error):
        self.job = None
        self.show_error(explain(error))
        self.busy(False)

    def cancel(self):
        if self.job:
            self.job.cancel()
            self.job = None

    def _on_close(self, *_):
        self.cancel()
        return False
