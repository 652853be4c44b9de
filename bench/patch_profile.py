#!/usr/bin/env python3
"""The reference for the warm-launch benchmark: python3 preparing and patching
a profile the way the launcher does, with the same edits and the same atomic
writes (the file synced before the rename, the directory not).

  patch_profile.py LAUNCHER_JSON        prepare and patch PROFILE_DIR
  patch_profile.py --same DIR_A DIR_B   exit 0 when both profiles hold the same
                                        Preferences and Local State documents

There are no screens here, as there are none for a launcher without a display:
a saved window placement is checked and left as it is.
"""

import json
import os
import re
import shutil
import sys
import tempfile


def write_atomically(path, data):
    directory, name = os.path.split(path)
    fd, tmp = tempfile.mkstemp(prefix="." + name + ".", dir=directory)
    try:
        os.write(fd, data)
        os.fsync(fd)
    finally:
        os.close(fd)
    os.rename(tmp, path)


def child(doc, key):
    value = doc.get(key)
    return value if isinstance(value, dict) else {}


def patch_file(path, patch):
    try:
        with open(path, "rb") as f:
            data = f.read()
        doc = json.loads(data)
    except (OSError, ValueError):
        return
    if not isinstance(doc, dict):
        return
    patch(doc)
    out = json.dumps(doc, ensure_ascii=False, separators=(",", ":")).encode()
    if out != data:
        write_atomically(path, out)


def placement_visible(browser, screens):
    placement = browser.get("window_placement")
    if not isinstance(placement, dict):
        return True
    edges = [placement.get(k) for k in ("left", "top", "right", "bottom")]
    if not all(isinstance(e, (int, float)) and not isinstance(e, bool) for e in edges):
        return True
    return not screens  # with no screens the placement stays


def patch_preferences(doc, homepage):
    browser = child(doc, "browser")
    browser["has_seen_welcome_page"] = True
    browser["check_default_browser"] = False
    doc["browser"] = browser
    bar = child(doc, "bookmark_bar")
    bar["show_on_all_tabs"] = True
    doc["bookmark_bar"] = bar
    profile = child(doc, "profile")
    profile["exit_type"] = "Normal"
    profile["exited_cleanly"] = True
    doc["profile"] = profile
    signin = child(doc, "signin")
    signin["allowed"] = True
    signin["allowed_on_next_startup"] = True
    doc["signin"] = signin
    profile["cookie_controls_mode"] = 0
    if homepage:
        session = doc.get("session")
        if isinstance(session, dict):
            session.pop("restore_on_startup", None)
            session.pop("startup_urls", None)
        doc["homepage"] = homepage
        doc["homepage_is_newtabpage"] = False
    placement_visible(browser, [])


def patch_local_state(doc, confirm):
    browser = child(doc, "browser")
    browser["confirm_to_quit"] = confirm
    doc["browser"] = browser
    profile = child(doc, "profile")
    profile["picker_availability_on_startup"] = 1
    doc["profile"] = profile
    guide = child(doc, "optimization_guide")
    guide["on_device_foundational_model_user_settings"] = False
    doc["optimization_guide"] = guide


def remove_if_stale(path):
    if not os.path.exists(path):
        return
    if not os.path.islink(path):
        shutil.rmtree(path, ignore_errors=True) if os.path.isdir(path) else os.unlink(path)
        return
    parts = [p for p in os.readlink(path).split("-") if p]
    if not parts or not re.fullmatch(r"\+?[0-9]+", parts[-1]) or int(parts[-1]) > 2**31 - 1:
        return
    try:
        os.kill(int(parts[-1]), 0)
    except OSError:
        os.unlink(path)


def accounts(profile_dir):
    names = [n for n in os.listdir(profile_dir) if re.fullmatch(r"Profile [+-]?[0-9]+", n)]
    return ["Default"] + sorted(names)


def prepare(config):
    profile_dir = config.get("PROFILE_DIR", "")
    homepage = config.get("PREFS_PATCH_HOMEPAGE") or None
    for name in ("SingletonLock", "SingletonSocket", "SingletonCookie"):
        remove_if_stale(os.path.join(profile_dir, name))
    os.makedirs(os.path.join(profile_dir, "Default"), exist_ok=True)
    if config.get("RESTORE_SESSION") is not True:
        for account in accounts(profile_dir):
            sessions = os.path.join(profile_dir, account, "Sessions")
            try:
                names = os.listdir(sessions)
            except OSError:
                continue
            for name in names:
                path = os.path.join(sessions, name)
                if os.path.isdir(path) and not os.path.islink(path):
                    shutil.rmtree(path, ignore_errors=True)
                else:
                    os.unlink(path)
    for account in accounts(profile_dir):
        patch_file(os.path.join(profile_dir, account, "Preferences"),
                   lambda doc: patch_preferences(doc, homepage))
    patch_file(os.path.join(profile_dir, "Local State"),
               lambda doc: patch_local_state(doc, config.get("CONFIRM_TO_QUIT") is True))


def same(dir_a, dir_b):
    def load(path):
        with open(path, "rb") as f:
            return json.loads(f.read())
    files = ["Local State"] + [os.path.join(a, "Preferences") for a in accounts(dir_a)]
    for name in files:
        if load(os.path.join(dir_a, name)) != load(os.path.join(dir_b, name)):
            print(f"differs: {name}", file=sys.stderr)
            return 1
    return 0


def main(argv):
    if len(argv) == 4 and argv[1] == "--same":
        return same(argv[2], argv[3])
    if len(argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    with open(argv[1], "rb") as f:
        prepare(json.loads(f.read()))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
