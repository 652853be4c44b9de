"""Checking the way to a browser profile before writing into it or deleting it.

The browser runs programs named in its profile (native messaging hosts,
extensions), so no other account may be able to swap any directory on the
way to it. The path is walked one descriptor at a time, each entry checked on
what was actually opened, so a rename after the check changes nothing."""

import errno
import grp
import os
import pwd
import shutil
import stat

from .errors import BadInput
from .names import HOSTS_DIR, PROFILE_MARKERS

MAX_LINKS = 40
DIR_FLAGS = os.O_RDONLY | os.O_DIRECTORY | os.O_NOFOLLOW | os.O_CLOEXEC


class Unsafe(BadInput):
    pass


def check_visited(fd, shown, own):
    """An entry on the way must be this user's or root's, and a directory that
    others may write must be sticky and this user's or root's; `own` asks for
    the stricter rule of the profile itself: this user's, written by no one else."""
    st = os.fstat(fd)
    me = os.geteuid()
    writable = st.st_mode & (stat.S_IWGRP | stat.S_IWOTH)
    if own and st.st_uid != me:
        raise Unsafe(f"{shown!r} belongs to another account")
    if st.st_uid not in (me, 0):
        raise Unsafe(f"{shown!r} belongs to another account, which could replace what lies in it")
    if writable and (own or not (st.st_mode & stat.S_ISVTX or own_private_group(st))):
        raise Unsafe(f"{shown!r} can be written by other accounts (group or others)")


def own_private_group(st):
    """Only this user's private group may write it (systems with umask 002):
    the primary group, of the user's name, listing no other member."""
    if st.st_mode & stat.S_IWOTH or st.st_gid != os.getegid():
        return False
    try:
        user = pwd.getpwuid(os.geteuid()).pw_name
        group = grp.getgrgid(st.st_gid)
    except KeyError:
        return False
    return group.gr_name == user and all(m == user for m in group.gr_mem)


def open_step(parent, name, shown, own, create):
    """Opens directory `name` in `parent` without following a link, made 0700
    when missing and `create`. Returns the descriptor, or None when missing."""
    try:
        fd = os.open(name, DIR_FLAGS, dir_fd=parent)
    except FileNotFoundError:
        if not create:
            return None
        try:
            os.mkdir(name, 0o700, dir_fd=parent)
        except FileExistsError:
            pass  # someone made it meanwhile: checked like any other
        fd = os.open(name, DIR_FLAGS, dir_fd=parent)
    except OSError as e:
        if e.errno in (errno.ELOOP, errno.ENOTDIR):
            try:
                link = stat.S_ISLNK(os.stat(name, dir_fd=parent, follow_symlinks=False).st_mode)
            except OSError:
                link = False
            raise Unsafe(f"{shown!r} is a link, which is not followed here" if link else
                         f"{shown!r} is not a directory")
        raise Unsafe(f"{shown!r} cannot be opened: {e.strerror}")
    try:
        check_visited(fd, shown, own)
    except BaseException:
        os.close(fd)
        raise
    return fd


def walk_to_dir(path, create=False, own=True):
    """The descriptor of directory `path` (absolute) after checking every entry
    on the way from "/", links and their targets included; missing directories
    are made 0700 when `create`; None when something is missing and not
    `create`. `own`: `path` must be this user's alone (the profile), not only
    safe (its parent). Raises Unsafe."""
    pending = [c for c in path.split("/") if c not in ("", ".")]
    pending.reverse()
    stack = [(os.open("/", DIR_FLAGS), "")]
    links = 0
    try:
        check_visited(stack[0][0], "/", False)
        while pending:
            name = pending.pop()
            if name in ("", "."):
                continue
            if name == "..":
                if len(stack) > 1:
                    os.close(stack.pop()[0])
                continue
            parent, parent_shown = stack[-1]
            shown = parent_shown + "/" + name
            try:
                st = os.stat(name, dir_fd=parent, follow_symlinks=False)
            except FileNotFoundError:
                st = None
            except OSError as e:
                raise Unsafe(f"{shown!r} cannot be read: {e.strerror}")
            if st is not None and stat.S_ISLNK(st.st_mode):
                # A link is an entry on the way too: its owner could repoint it.
                if st.st_uid not in (os.geteuid(), 0):
                    raise Unsafe(f"the link {shown!r} belongs to another account")
                links += 1
                if links > MAX_LINKS:
                    raise Unsafe(f"{path!r} leads through more than {MAX_LINKS} links")
                target = os.readlink(name, dir_fd=parent)
                if target.startswith("/"):
                    while len(stack) > 1:
                        os.close(stack.pop()[0])
                pending.extend(reversed([c for c in target.split("/") if c not in ("", ".")]))
                continue
            fd = open_step(parent, name, shown, own and not pending, create)
            if fd is None:
                return None
            stack.append((fd, shown))
        # `path` may end in ".." or be "/": its rule still holds.
        check_visited(stack[-1][0], stack[-1][1] or "/", own)
        return stack.pop()[0]
    finally:
        for fd_, _ in stack:
            os.close(fd_)


def refuse_unsafe(what, path, reason):
    return BadInput(f"{what} {path!r} is not safe to use: {reason}; choose a directory "
                    "that no other account can change")


def check_safe_dir(profile):
    """Refuses a profile directory that is not safe to delete, or has no name
    of its own in its parent."""
    parent, base = os.path.split(profile.rstrip("/"))
    if base in ("", ".", ".."):
        raise BadInput(f"{profile!r} names no directory of its own; left alone")
    try:
        for path, own in ((profile, True), (parent or "/", False)):
            fd = walk_to_dir(path, own=own)
            if fd is not None:
                os.close(fd)
    except Unsafe as e:
        raise refuse_unsafe("profile directory", profile, e)


def check_profile_dir(profile, hosts):
    """Before anything is made: every entry on the way to the profile (and to
    its NativeMessagingHosts when `hosts`) is safe, and an existing profile is
    empty or a browser's. True when it exists."""
    try:
        fd = walk_to_dir(profile)
        if fd is None:
            return False
        try:
            entries = set(os.listdir(fd))
            if hosts:
                hosts_fd = open_step(fd, HOSTS_DIR, os.path.join(profile, HOSTS_DIR), True, False)
                if hosts_fd is not None:
                    os.close(hosts_fd)
        finally:
            os.close(fd)
    except Unsafe as e:
        raise refuse_unsafe("profile directory", profile, e)
    if entries and not entries & PROFILE_MARKERS:
        raise BadInput(f"profile directory {profile!r} already holds files and is not a "
                       "browser profile; choose a new or empty directory")
    return True


def open_hosts_dir(profile):
    """The descriptor of the profile's NativeMessagingHosts, made when
    missing, reached only through directories checked on the way."""
    try:
        profile_fd = walk_to_dir(profile, create=True)
        try:
            return open_step(profile_fd, HOSTS_DIR, os.path.join(profile, HOSTS_DIR), True, True)
        finally:
            os.close(profile_fd)
    except Unsafe as e:
        raise refuse_unsafe("profile directory", profile, e)


def write_in_dir(dir_fd, name, data, mode):
    """Replaces `name` in the directory `dir_fd` with `data`, never following a link."""
    tmp = f".tmp-{name}-{os.getpid()}"
    fd = os.open(tmp, os.O_WRONLY | os.O_CREAT | os.O_EXCL | os.O_NOFOLLOW | os.O_CLOEXEC,
                 mode, dir_fd=dir_fd)
    try:
        with os.fdopen(fd, "wb") as f:
            os.fchmod(f.fileno(), mode)
            f.write(data)
            f.flush()
            os.fsync(f.fileno())
        os.replace(tmp, name, src_dir_fd=dir_fd, dst_dir_fd=dir_fd)
    except BaseException:
        try:
            os.unlink(tmp, dir_fd=dir_fd)
        except OSError:
            pass
        raise


def is_removable_profile(path):
    """Only a browser profile, never a home or system directory holding one."""
    real = os.path.realpath(path)
    home = os.path.realpath(os.path.expanduser("~"))
    if real == "/" or home == real or home.startswith(real.rstrip("/") + "/"):
        return False
    entries = set(os.listdir(real))
    return not entries or bool(entries & PROFILE_MARKERS)


def remove_profile_dir(profile):
    """Deletes the profile through its checked parent, so that no one can swap
    a directory on the way for another between the check and the deletion."""
    parent, base = os.path.split(profile.rstrip("/"))
    try:
        fd = walk_to_dir(parent or "/", own=False)
    except Unsafe as e:
        raise refuse_unsafe("profile directory", profile, e)
    if fd is None:
        return False
    try:
        shutil.rmtree(base, dir_fd=fd)
    finally:
        os.close(fd)
    return True
