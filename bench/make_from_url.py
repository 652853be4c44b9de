#!/usr/bin/python3
"""The make_url row: the bundle tool making an app from a local site's
address alone (page, manifest, a 512-pixel PNG icon), timed as the user waits
for it, against the same app made from --name, --url and --icon, which reads
no site. The sides alternate in one loop. bench/run starts it.

  make_from_url.py --build-dir DIR [--runs N] [--warmup N] [other bench/run options]
"""

import argparse
import http.server
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import threading
import time

SOURCE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
TOOL = os.path.join(SOURCE, "bundletool", "make-bundle")
TARGET_MS = 1000


def site_files(root):
    from PIL import Image
    for size, colour in ((192, "red"), (512, "green")):
        Image.new("RGBA", (size, size), colour).save(os.path.join(root, f"icon-{size}.png"))
    with open(os.path.join(root, "index.html"), "w") as f:
        f.write('<!doctype html><html><head><title>Bench Mail</title>'
                '<link rel="manifest" href="app.webmanifest"></head><body>mail</body></html>')
    with open(os.path.join(root, "app.webmanifest"), "w") as f:
        json.dump({"name": "Bench Mail", "short_name": "BenchMail", "start_url": "/?app",
                   "scope": "/", "icons": [
                       {"src": "icon-192.png", "sizes": "192x192", "type": "image/png"},
                       {"src": "icon-512.png", "sizes": "512x512", "type": "image/png"}]}, f)


def serve(root):
    class Quiet(http.server.SimpleHTTPRequestHandler):
        def __init__(self, *a, **kw):
            super().__init__(*a, directory=root, **kw)

        def log_message(self, *args):
            pass
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Quiet)
    threading.Thread(target=server.serve_forever, args=(0.05,), daemon=True).start()
    return server


def quartiles(values):
    values = sorted(values)
    n = len(values)
    return values[n // 4], statistics.median(values), values[(3 * n - 1) // 4]


def cell(ms):
    low, mid, high = quartiles(ms)
    fmt = lambda v: f"{v:.0f} ms" if v >= 100 else f"{v:.1f} ms"  # noqa: E731
    return f"{fmt(mid)} ({fmt(low)}–{fmt(high)})"


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--build-dir", required=True)
    p.add_argument("--runs", type=int, default=21)
    p.add_argument("--warmup", type=int, default=3)
    args, _ = p.parse_known_args()
    scratch = tempfile.mkdtemp(prefix="velmorant-bench-url.")
    try:
        root, home, out = (os.path.join(scratch, d) for d in ("site", "home", "out"))
        for d in (root, home, out):
            os.makedirs(d)
        site_files(root)
        icon = os.path.join(root, "icon-512.png")
        server = serve(root)
        url = f"http://127.0.0.1:{server.server_port}/"
        env = {k: v for k, v in os.environ.items() if "proxy" not in k.lower()}
        env.update(HOME=home, XDG_DATA_HOME="", XDG_CONFIG_HOME="")
        common = ["/usr/bin/python3", TOOL, "--bin-dir", os.path.join(args.build_dir, "bin"),
                  "--out-dir", out, "--no-desktop-entry", "--force"]
        sides = {"url": common + [url],
                 "given": common + ["--name", "BenchMail", "--url", url, "--icon", icon]}
        times = {side: [] for side in sides}
        print("make_from_url.py: making apps from", url, file=sys.stderr)
        for i in range(args.warmup + args.runs):
            for side, command in sides.items():
                start = time.monotonic()
                subprocess.run(command, env=env, check=True, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)
                if i >= args.warmup:
                    times[side].append((time.monotonic() - start) * 1000)
        server.shutdown()
        mine, given = (statistics.median(times[s]) for s in ("url", "given"))
        print("| benchmark | Velmorant (median) | measured against | its median | ratio | "
              "target | met |\n|---|---:|---|---:|---:|---|---|")
        print(f"| make an app from a local site's address alone (page, manifest, 512-px PNG) | "
              f"{cell(times['url'])} | the same app from --name, --url and --icon (no fetch) | "
              f"{cell(times['given'])} | {mine / given:.2f}× | ≤ {TARGET_MS / 1000:g} s | "
              f"{'yes' if mine <= TARGET_MS else 'no'} |")
        print(f"\n- make_url: `velmorant URL --no-desktop-entry --force` under /usr/bin/python3, "
              f"wall time of the whole process; {args.runs} runs per side after {args.warmup} "
              "warm-up runs, sides alternating.")
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    main()
