"""Work off the main loop: a function runs in a thread and its result comes
back on the main loop, unless the caller cancelled it meanwhile."""

import threading

from gi.repository import GLib


class Job:
    def __init__(self):
        self.cancelled = False

    def cancel(self):
        # A fetch under way cannot be interrupted; its result is dropped.
        self.cancelled = True


def run(fn, args, on_done, on_error):
    job = Job()

    def deliver(callback, value):
        if not job.cancelled:
            callback(value)
        return GLib.SOURCE_REMOVE

    def work():
        try:
            value = fn(*args)
        except Exception as e:  # shown to the user, whatever it was
            GLib.idle_add(deliver, on_error, e)
        else:
            GLib.idle_add(deliver, on_done, value)

    threading.Thread(target=work, daemon=True).start()
    return job
