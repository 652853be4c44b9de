#!/usr/bin/env python3
"""Writes the benchmark fixtures, the same bytes on every run:

  OUT/profile/Local State                     ~300 KiB, with a variations seed
  OUT/profile/<account>/Preferences           ~1 MiB each, as a browser leaves it
                                              after an unclean exit
  OUT/profile/<account>/Bookmarks             ~150 KiB, indented as the browser writes it
  OUT/profile/<account>/Sessions/*            saved sessions, to be cleared
  OUT/icon.icns                               a 256x256 icon

The accounts are "Default" and "Profile 1" .. "Profile N-1".
"""

import argparse
import base64
import json
import os
import random
import struct
import zlib

EPOCH_1601 = 13344473600000000  # a browser time stamp: microseconds since 1601

HOSTS = [
    "www.example.com", "mail.example.org", "docs.example.net", "例え.テスト", "münchen.example",
    "пример.испытание", "café.example.fr", "news.example.co.jp", "música.example.es",
    "δοκιμή.example", "shop.example.de", "video.example.com", "中文.example.cn",
]
WORDS = ["alpha", "ブラウザ", "設定", "über", "naïve", "garçon", "東京", "Zürich", "données",
         "ёлка", "ωμέγα", "inbox", "calendar", "drive", "notes", "日本語", "señal", "søk"]


def stamp(rng):
    """A 17-digit browser time stamp, as the browser keeps it: in a string."""
    return str(EPOCH_1601 + rng.randrange(10**12))


def url(rng):
    path = "/".join(rng.choice(WORDS) for _ in range(rng.randrange(1, 4)))
    return f"https://{rng.choice(HOSTS)}/{path}?q={rng.choice(WORDS)}&n={rng.randrange(10**6)}"


def origin(rng, i):
    host = rng.choice(HOSTS)
    return f"https://{i}.{host}:443,*"


def size_of(value):
    return len(json.dumps(value, ensure_ascii=False, separators=(",", ":")).encode())


def exception(rng, kind):
    entry = {"expiration": "0", "last_modified": stamp(rng), "model": rng.choice([0, 1, 2])}
    if kind == "site_engagement":
        entry["setting"] = {"lastEngagementTime": float(EPOCH_1601 + rng.randrange(10**12)),
                            "lastShortcutLaunchTime": 0.0,
                            "pointsAddedToday": round(rng.uniform(0, 15), 6),
                            "rawScore": rng.uniform(0, 100)}
    elif kind == "media_engagement":
        entry["setting"] = {"hasHighScore": rng.random() < 0.3, "lastMediaPlaybackTime": rng.uniform(1.3e16, 1.4e16),
                            "mediaPlaybacks": rng.randrange(50), "visits": rng.randrange(400)}
    elif kind == "client_hints":
        entry["setting"] = {"client_hints": sorted(rng.sample(range(30), 6))}
    else:
        entry["setting"] = rng.choice([1, 2, {"decision": rng.random() < 0.5, "url": url(rng)}])
    return entry


def preferences(rng, index, target):
    doc = {
        "account_id_migration_state": 2,
        "account_tracker_service_last_update": stamp(rng),
        "autocomplete": {"retention_policy_last_version": 120},
        "autofill": {"last_version_deduped": 120, "orphan_rows_removed": True},
        "bookmark_bar": {"show_on_all_tabs": False},
        "browser": {
            "has_seen_welcome_page": False,
            "window_placement": {"bottom": 1002, "left": 22, "maximized": False, "right": 1302,
                                 "top": 44, "work_area_bottom": 1080, "work_area_left": 0,
                                 "work_area_right": 1920, "work_area_top": 27},
            "app_window_placement": {f"_crx_{i:032x}": {"bottom": 900, "left": 10, "right": 810, "top": 100}
                                     for i in range(3)},
        },
        "countryid_at_install": 21843,
        "default_search_provider": {"guid": "", "synced_guid": ""},
        "homepage": "https://www.example.com/",
        "intl": {"selected_languages": "ja,en-US,en"},
        "profile": {
            "avatar_index": 26, "created_by_version": "120.0.6099.71",
            "creation_time": stamp(rng), "exit_type": "Crashed", "exited_cleanly": False,
            "last_engagement_time": stamp(rng), "managed_user_id": "",
            "name": f"Person {index + 1} – プロフィール",
            "password_account_storage_settings": {},
            "content_settings": {"exceptions": {}, "pref_version": 1},
        },
        "protection": {"macs": {}},
        "session": {"restore_on_startup": 1, "startup_urls": [url(rng) for _ in range(4)],
                    "event_log": []},
        "signin": {"allowed": False},
        "translate_site_blocklist_with_time": {},
        "extensions": {"settings": {}, "last_chrome_version": "120.0.6099.71"},
    }
    exceptions = doc["profile"]["content_settings"]["exceptions"]
    kinds = ["site_engagement", "media_engagement", "client_hints", "notifications",
             "cookie_controls_metadata", "app_banner", "important_site_info", "sound"]
    for k in kinds:
        exceptions[k] = {}
    size, i = size_of(doc), 0
    while size < target:
        kind = kinds[i % len(kinds)]
        if i % 17 == 0:
            ext_id = "".join(rng.choice("abcdefghijklmnop") for _ in range(32))
            value = {"active_permissions": {"api": ["storage", "tabs"], "explicit_host": [url(rng)]},
                     "creation_flags": 38, "from_webstore": rng.random() < 0.5,
                     "install_time": stamp(rng), "location": 5, "path": f"{ext_id}/1.0.{i}_0",
                     "state": 1, "was_installed_by_default": False}
            doc["extensions"]["settings"][ext_id] = value
            doc["protection"]["macs"][ext_id] = "%064X" % rng.getrandbits(256)
            size += size_of(value) + 110
        elif i % 11 == 0:
            event = {"crashed": rng.random() < 0.1, "time": stamp(rng), "type": rng.randrange(5)}
            doc["session"]["event_log"].append(event)
            size += size_of(event) + 1
        else:
            key = origin(rng, i)
            value = exception(rng, kind)
            exceptions[kind][key] = value
            size += size_of(value) + len(key.encode()) + 4
        i += 1
    return doc


def local_state(rng, accounts):
    seed = rng.randbytes(180 * 1024)
    return {
        "browser": {"enabled_labs_experiments": [], "last_redirect_origin": "",
                    "shortcut_migration_version": "120.0.6099.71"},
        "hardware_acceleration_mode_previous": True,
        "legacy": {"profile": {"name": {"migrated": True}}},
        "os_crypt": {"encrypted_key": base64.b64encode(rng.randbytes(61)).decode()},
        "profile": {
            "info_cache": {a: {"active_time": float(1.7e9 + rng.random() * 1e6), "avatar_icon":
                               "chrome://theme/IDR_PROFILE_AVATAR_26", "is_ephemeral": False,
                               "name": f"Person {n + 1} – プロフィール", "user_name": ""}
                           for n, a in enumerate(accounts)},
            "last_used": "Default", "profiles_order": accounts,
        },
        "uninstall_metrics": {"installation_date2": "1700000000"},
        "user_experience_metrics": {"low_entropy_source3": 4711, "session_id": 57,
                                    "stability": {"browser_last_live_timestamp": stamp(rng)}},
        "variations_compressed_seed": base64.b64encode(seed).decode(),
        "variations_seed_signature": base64.b64encode(rng.randbytes(72)).decode(),
        "was": {"restarted": False},
    }


def bookmarks(rng):
    def node(i):
        return {"date_added": stamp(rng), "date_last_used": "0",
                "guid": "%08x-0000-4000-8000-%012x" % (rng.getrandbits(32), rng.getrandbits(48)),
                "id": str(i), "meta_info": {"power_bookmark_meta": ""},
                "name": " ".join(rng.choice(WORDS) for _ in range(3)), "type": "url", "url": url(rng)}
    children = [node(i) for i in range(4, 400)]
    folder = lambda name, i, kids: {"children": kids, "date_added": stamp(rng), "date_modified": "0",
                                    "guid": "0bc5d13f-2cba-5d74-951f-3f233fe6c90%d" % i, "id": str(i),
                                    "name": name, "type": "folder"}
    return {"checksum": "%032x" % rng.getrandbits(128),
            "roots": {"bookmark_bar": folder("Bookmarks bar", 1, children),
                      "other": folder("Other bookmarks", 2, []),
                      "synced": folder("Mobile bookmarks", 3, [])},
            "version": 1}


def png(width, height):
    rows = b"".join(b"\0" + bytes((x * 255 // width, y * 255 // height, 160, 255)[c]
                                  for x in range(width) for c in range(4))
                    for y in range(height))

    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b""))


def icns(png_bytes):
    entry = b"ic08" + struct.pack(">I", len(png_bytes) + 8) + png_bytes
    return b"icns" + struct.pack(">I", len(entry) + 8) + entry


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


def compact(doc):
    # The browser writes its JSON files compact, keys sorted, UTF-8 unescaped.
    return json.dumps(doc, ensure_ascii=False, sort_keys=True, separators=(",", ":")).encode()


def main():
    p = argparse.ArgumentParser(description=__doc__)
    p.add_argument("out")
    p.add_argument("--accounts", type=int, default=5)
    p.add_argument("--prefs-size", type=int, default=1 << 20)
    args = p.parse_args()
    rng = random.Random(20240611)
    accounts = ["Default"] + [f"Profile {n}" for n in range(1, args.accounts)]
    profile = os.path.join(args.out, "profile")
    for n, account in enumerate(accounts):
        base = os.path.join(profile, account)
        write(os.path.join(base, "Preferences"), compact(preferences(rng, n, args.prefs_size)))
        write(os.path.join(base, "Bookmarks"),
              json.dumps(bookmarks(rng), ensure_ascii=False, indent=3).encode())
        for kind, size in (("Session", 192 << 10), ("Tabs", 48 << 10)):
            for k in range(2):
                write(os.path.join(base, "Sessions", f"{kind}_{EPOCH_1601 + 10**9 * (k + 1)}"),
                      rng.randbytes(size))
    write(os.path.join(profile, "Local State"), compact(local_state(rng, accounts)))
    write(os.path.join(args.out, "icon.icns"), icns(png(256, 256)))


if __name__ == "__main__":
    main()
