"""Writing the files the tool makes."""

import os
import tempfile


def write_atomically(path, data, mode):
    """Replaces `path`: readers see the old file or the whole new one."""
    fd, tmp = tempfile.mkstemp(dir=os.path.dirname(path), prefix=".tmp-")
    try:
        with os.fdopen(fd, "wb") as f:
            f.write(data)
            f.flush()
            os.fsync(f.fileno())
        os.chmod(tmp, mode)
        os.replace(tmp, path)
    except BaseException:
        if os.path.exists(tmp):
            os.unlink(tmp)
        raise


def write_file(path, data, mode=0o644):
    """A file of a bundle under construction, which no one sees until it is
    renamed into place."""
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)
    os.chmod(path, mode)


def copy_program(src, dst):
    with open(src, "rb") as f:
        write_file(dst, f.read(), 0o755)


def link_program(src, dst):
    # dockface finds its library beside the link's target ($ORIGIN).
    os.makedirs(os.path.dirname(dst), exist_ok=True)
    os.symlink(src, dst)
